// Round-trip time of a bus call: a private daemon, a provider thread
// answering {"message": ...}, and a caller timing each call, first through
// the client library, then through the command-line client.
// Usage: ubus_bench UBUSD UBUS_CLI [CALLS]
#include "ubus/client.h"

#include <platform/json.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// args[0] must be a path, since execv() does not search PATH. The result is the child's pid, or -1
// if fork() failed; a failed exec shows up later as exit status 127.
pid_t spawn(const std::vector<std::string> &args, bool quiet) {
  fflush(stdout);  // or the child would print our buffered lines again
  pid_t pid = fork();
  if (pid == 0) {
    // Only stdout is silenced; the child's error messages still reach the terminal.
    if (quiet && !freopen("/dev/null", "w", stdout)) _exit(127);
    std::vector<char *> argv;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // _exit() keeps the child from running the parent's exit handlers and flushing its copied
    // buffers.
    _exit(127);
  }
  return pid;
}

// Sorts its own copy, which must not be empty. With 200 samples the median is us[100] and p99 is
// us[198].
void report(const char *what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  double median = us[us.size() / 2];
  double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  printf("%-28s %6zu calls  median %8.1f us  p99 %8.1f us\n", what, us.size(), median, p99);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "Usage: %s UBUSD UBUS_CLI [CALLS]\n", argv[0]);
    return 1;
  }
  const int calls = argc > 3 ? atoi(argv[3]) : 5000;
  // Each of these calls costs a whole process, so there are fewer: 5000 calls give 200 here, and
  // there is at least one.
  const int cli_calls = std::max(1, calls / 25);

  char tmpl[] = "/tmp/ubus-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  const std::string socket = dir + "/ubus.sock";
  pid_t daemon = spawn({argv[1], "-s", socket}, false);

  std::unique_ptr<ubus::Connection> provider;
  // Tries up to 500 times, 10 ms apart, which gives the daemon about five seconds to open its
  // socket.
  for (int i = 0; i < 500 && !provider; i++) {
    provider = ubus::connect(socket);
    if (!provider) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!provider) {
    fprintf(stderr, "bus daemon did not come up\n");
    return 1;
  }
  provider->add_object("bench",
                       {{"status", [](const std::string &, json_object *, json_object **reply) {
                           *reply = json_object_new_object();
                           json_object_object_add(*reply, "message",
                                                  json_object_new_string("[{\"imei\":\"0\"}]"));
                           return ubus::Status::ok;
                         }}});
  std::thread serving([&] { provider->serve(); });

  auto caller = ubus::connect(socket);
  std::vector<double> us;
  // The 100 extra rounds are not recorded, which leaves exactly `calls` samples.
  for (int i = 0; i < calls + 100; i++) {
    json_object *reply = nullptr;
    auto start = Clock::now();
    ubus::Status s = caller->invoke("bench", "status", nullptr, &reply);
    auto took = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    // Takes over the reply after the clock was read, so that freeing it is not timed.
    platform::JsonPtr owned(reply);
    if (s != ubus::Status::ok) {
      fprintf(stderr, "call failed: %s\n", ubus::status_text(s));
      return 1;
    }
    if (i >= 100) us.push_back(took);  // the first calls warm up caches
  }
  report("C++ client invoke()", us);

  us.clear();
  for (int i = 0; i < cli_calls; i++) {
    // This span covers fork, exec, connecting, the call and the exit of the client.
    auto start = Clock::now();
    pid_t pid = spawn({argv[2], "-s", socket, "call", "bench", "status"}, true);
    int st = 0;
    waitpid(pid, &st, 0);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
      fprintf(stderr, "ubus call failed\n");
      return 1;
    }
  }
  report("ubus call (process + call)", us);

  // join() waits for serve() to return, so the provider has to be told to stop first.
  provider->stop();
  serving.join();
  kill(daemon, SIGTERM);
  waitpid(daemon, nullptr, 0);
  // rmdir() removes only an empty directory, so it waits until the daemon, whose socket lives
  // there, has ended.
  rmdir(dir.c_str());
  return 0;
}
