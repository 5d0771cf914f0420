// One program the network manager runs for an interface: a handler action
// (setup, teardown) or the protocol's own command (proto_run_command). Each
// runs in its own session and process group, so that stopping it also stops
// whatever it started, and its output goes to the system log line by line.
#pragma once

#include <platform/event_loop.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace netifd {

class ChildProcess {
 public:
  using ExitCallback = std::function<void(int wait_status)>;

  // `log_prefix` starts every line of output in the log ("wan: ").
  ChildProcess(platform::EventLoop &loop, std::string log_prefix);
  // A process still running gets SIGKILL, with its group.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  // Starts argv[0] (looked up in PATH) in `cwd`; `on_exit` runs from the
  // loop when it ends. False when the fork fails, or one is still running.
  bool start(const std::vector<std::string> &argv, const std::string &cwd, ExitCallback on_exit);

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Sends `signo` to the whole process group.
  void signal(int signo);

  // SIGTERM to the group now, SIGKILL after `grace` seconds if the process
  // has not ended; once it ends, what is left of its group gets SIGKILL.
  void stop(double grace);

 private:
  void ended(int wait_status);

  platform::EventLoop &loop_;
  std::string log_prefix_;
  pid_t pid_ = 0;
  bool stopping_ = false;
  int kill_timer_ = 0;
  ExitCallback on_exit_;
};

}  // namespace netifd
