// The bus daemon killed and started again under a running web server: every
// worker's bus connection is dead then, and the first /ubus call each makes
// afterwards must still succeed.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ubus/client.h"
#include "uhttpd_process.h"

namespace {

using namespace std::chrono_literals;

// The value does not matter to the outcome, since Provider's access method grants without reading
// its arguments.
const std::string kSession = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

pid_t start_ubusd(const std::string &socket) {
  const char *argv[] = {UBUSD, "-s", socket.c_str(), nullptr};
  pid_t pid = -1;
  posix_spawn(&pid, UBUSD, nullptr, nullptr, const_cast<char **>(argv), nullptr);
  // The spawn returns before the daemon listens, so this tries to connect up to 200 times, 25 ms
  // apart, about 5 s in all. The pid is returned even if no attempt succeeded.
  for (int i = 0; i < 200 && !ubus::connect(socket); ++i) std::this_thread::sleep_for(25ms);
  return pid;
}

// Provides `session` (granting everything) and `demo` `wait` (answers after
// 300 ms, so concurrent calls occupy every worker), and registers them
// again whenever the bus comes back.
class Provider {
 public:
  explicit Provider(std::string socket) : socket_(std::move(socket)), thread_([this] { run(); }) {}
  ~Provider() {
    // Set before stop(), so that run() leaves its loop once serve() returns instead of connecting
    // again.
    stopping_ = true;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (connection_) connection_->stop();
    }
    thread_.join();
  }

 private:
  void run() {
    while (!stopping_) {
      auto connection = ubus::connect(socket_);
      if (!connection) {
        std::this_thread::sleep_for(20ms);
        continue;
      }
      connection->add_object(
          "session", {{"access", [](const std::string &, json_object *, json_object **reply) {
                         *reply = json_object_new_object();
                         json_object_object_add(*reply, "access", json_object_new_boolean(1));
                         return ubus::Status::ok;
                       }}});
      connection->add_object("demo",
                             {{"wait", [](const std::string &, json_object *, json_object **reply) {
                                 std::this_thread::sleep_for(300ms);
                                 *reply = json_object_new_object();
                                 json_object_object_add(*reply, "done", json_object_new_boolean(1));
                                 return ubus::Status::ok;
                               }}});
      {
        std::lock_guard<std::mutex> lock(mutex_);
        connection_ = connection.get();
      }
      // The destructor may have run its locked part before connection_ was set, found null and
      // stopped nothing. Reading the flag again keeps this thread from serving with nobody left to
      // stop it.
      if (!stopping_) connection->serve();
      // The pointer is cleared under the lock while the connection still exists. The lock,
      // declared later, is released first and the connection destroyed after it, so the destructor
      // cannot call stop() on a dead object.
      std::lock_guard<std::mutex> lock(mutex_);
      connection_ = nullptr;
    }
  }

  std::string socket_;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  ubus::Connection *connection_ = nullptr;
  // Declared last because members are initialised in this order: the thread starts run() at once,
  // which uses all the others.
  std::thread thread_;
};

// Results of `count` calls of demo.wait made at once.
std::vector<std::string> calls_at_once(int port, int count) {
  // Sized up front, so each thread writes an element of its own and needs no lock; the joins come
  // before anyone reads them.
  std::vector<std::string> bodies(count);
  std::vector<std::thread> clients;
  for (int i = 0; i < count; ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    clients.emplace_back([&, i] {
      httplib::Client client("127.0.0.1", port);
      client.set_read_timeout(10, 0);
      auto res = client.Post("/ubus",
                             R"({"jsonrpc":"2.0","id":1,"method":"call","params":[")" + kSession +
                                 R"(","demo","wait",{}]})",
                             "application/json");
      // A failed request leaves a text that no reply equals, so the comparison in the test reports
      // it.
      bodies[i] = res ? res->body : "no answer";
    });
  }
  for (auto &client : clients) client.join();
  return bodies;
}

TEST(BusRestart, FirstCallOfEveryWorkerAfterABusRestartSucceeds) {
  std::string root = router_test::make_scratch_dir("uhttpd-bus");
  std::string socket = root + "/ubus.sock";
  mkdir((root + "/www").c_str(), 0755);
  pid_t ubusd = start_ubusd(socket);
  // The gateway writes plain JSON without blanks and keeps this member order, so bodies can be
  // compared as text. The 0 is the bus's ok status.
  const std::string ok = R"({"jsonrpc":"2.0","id":1,"result":[0,{"done":true}]})";
  {
    Provider provider(socket);
    uhttpd_test::UhttpdProcess server;
    server.start(root + "/www", socket);
    // More calls at once than there are workers: each opens its connection.
    for (const auto &body : calls_at_once(server.port(), 8)) EXPECT_EQ(body, ok);

    // SIGKILL leaves the daemon no chance to shut down in order. It is reaped before its successor
    // starts on the same socket path.
    kill(ubusd, SIGKILL);
    waitpid(ubusd, nullptr, 0);
    ubusd = start_ubusd(socket);
    uint32_t id;
    // A daemon that accepts connections is not enough: Provider must also have registered again,
    // or the calls would fail for want of an object. It adds "demo" after "session", so finding
    // "demo" means both are there.
    auto probe = ubus::connect(socket);
    for (int i = 0; i < 200 && probe && probe->lookup("demo", &id) != ubus::Status::ok; ++i)
      std::this_thread::sleep_for(25ms);

    // The same server process answers again, now with connections left over from the first round
    // that lead to the killed daemon.
    for (const auto &body : calls_at_once(server.port(), 8)) EXPECT_EQ(body, ok);
    server.stop();
  }
  // The block above has ended, so the server is stopped and Provider joined before the bus goes
  // away and the directory with its socket is removed.
  kill(ubusd, SIGTERM);
  waitpid(ubusd, nullptr, 0);
  router_test::remove_tree(root);
}

}  // namespace
