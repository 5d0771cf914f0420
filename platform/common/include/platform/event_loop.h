// Single-threaded event loop of the platform's daemons (procd, netifd):
// readable descriptors, timers, child exits and termination signals, all
// dispatched from one poll().
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <vector>

namespace platform {

class EventLoop {
 public:
  using Callback = std::function<void()>;
  using ChildCallback = std::function<void(int wait_status)>;

  EventLoop();
  ~EventLoop();

  // Runs `callback` once, `seconds` from now; returns an id for cancel_timer.
  int add_timer(double seconds, Callback callback);
  void cancel_timer(int id);

  void watch_fd(int fd, Callback on_readable);
  void unwatch_fd(int fd);

  // `callback` runs when the child ends (status as from waitpid).
  void watch_child(pid_t pid, ChildCallback callback);
  void forget_child(pid_t pid);

  // Called once on SIGTERM or SIGINT (from the loop, not the handler).
  void on_terminate(Callback callback) { on_terminate_ = std::move(callback); }

  void run();
  void stop() { running_ = false; }

  // Seconds on the monotonic clock.
  static double now();

 private:
  void reap_children();
  void handle_signals();
  void run_due_timers();

  struct Timer {
    double due;
    Callback callback;
  };
  std::map<int, Timer> timers_;
  int next_timer_ = 1;
  std::map<int, Callback> fds_;
  std::map<pid_t, ChildCallback> children_;
  Callback on_terminate_;
  bool running_ = false;
};

}  // namespace platform
