/*
 * Starts a real bus daemon in a child process for a test, serves objects from background threads,
 * and tears both down again. The daemon's constructor returns only once a client connection
 * succeeds, so a test that gets past it finds the bus up. A provider registers its object on the
 * calling thread before its serving thread starts, so a refused name throws from the constructor
 * instead of being lost in the thread.
 */
#include "bus_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace ubus_test {

DaemonProcess::DaemonProcess() {
  char tmpl[] = "/tmp/ubus-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
  dir_ = tmpl;
  // A directory below the temporary one: the daemon must create it.
  socket_ = dir_ + "/run/ubus.sock";
  pid_ = fork();
  if (pid_ == 0) {
    execl(UBUSD_PATH, "ubusd", "-s", socket_.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  // Up to 500 tries with 10 ms between them, about 5 seconds in all. The probe connection is
  // dropped at once.
  for (int i = 0; i < 500; i++) {
    if (ubus::connect(socket_)) return;
    usleep(10000);
  }
  throw std::runtime_error("bus daemon did not come up");
}

void DaemonProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Makes a second call return early: the destructor calls stop() again after a test has done so
  // itself.
  pid_ = -1;
  // A daemon that crashed (or, built with sanitizers, found a fault) fails the test.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "bus daemon ended with status " << status;
}

DaemonProcess::~DaemonProcess() {
  stop();
  std::string cmd = "rm -rf '" + dir_ + "'";
  if (system(cmd.c_str()) != 0) {
    // leftovers in /tmp are harmless
  }
}

Provider::Provider(const std::string &socket, const std::string &name,
                   std::vector<ubus::Method> methods) {
  conn_ = ubus::connect(socket);
  if (!conn_) throw std::runtime_error("provider cannot connect");
  ubus::Status s = conn_->add_object(name, std::move(methods));
  if (s != ubus::Status::ok) throw std::runtime_error("provider cannot add " + name);
  thread_ = std::thread([this] { conn_->serve(); });
}

void Provider::stop() {
  if (!thread_.joinable()) return;
  conn_->stop();
  // The thread uses conn_ inside serve(), so it has to end before the connection is destroyed.
  thread_.join();
  conn_.reset();
}

Provider::~Provider() { stop(); }

json_object *json(const char *text) { return json_tokener_parse(text); }

std::string text(json_object *obj) {
  if (!obj) return "(null)";
  return json_object_to_json_string_ext(obj,
                                        JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
}

std::unique_ptr<ubus::Connection> BusTest::connect_or_fail() {
  // Starts as an error, so a connect that never sets the status fails the check below.
  ubus::Status s = ubus::Status::unknown_error;
  auto conn = ubus::connect(daemon_.socket(), &s);
  EXPECT_EQ(s, ubus::Status::ok);
  return conn;
}

}  // namespace ubus_test
