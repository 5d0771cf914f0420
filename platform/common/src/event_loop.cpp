#include "platform/event_loop.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int signo) {
  int saved = errno;
  unsigned char byte = static_cast<unsigned char>(signo);
  if (write(signal_pipe[1], &byte, 1) < 0) {
    // pipe full: a wake-up is already pending
  }
  errno = saved;
}

}  // namespace

EventLoop::EventLoop() {
  if (pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) signal_pipe[0] = signal_pipe[1] = -1;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGCHLD, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

EventLoop::~EventLoop() { signal(SIGCHLD, SIG_DFL); }

double EventLoop::now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

int EventLoop::add_timer(double seconds, Callback callback) {
  int id = next_timer_++;
  timers_[id] = Timer{now() + seconds, std::move(callback)};
  return id;
}

void EventLoop::cancel_timer(int id) { timers_.erase(id); }

void EventLoop::watch_fd(int fd, Callback on_readable) { fds_[fd] = std::move(on_readable); }

void EventLoop::unwatch_fd(int fd) { fds_.erase(fd); }

void EventLoop::watch_child(pid_t pid, ChildCallback callback) {
  children_[pid] = std::move(callback);
}

void EventLoop::forget_child(pid_t pid) { children_.erase(pid); }

void EventLoop::reap_children() {
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    auto it = children_.find(pid);
    if (it == children_.end()) continue;  // an orphan we inherited, or already handled
    ChildCallback callback = std::move(it->second);
    children_.erase(it);
    callback(status);
  }
}

void EventLoop::handle_signals() {
  unsigned char bytes[64];
  bool terminate = false;
  ssize_t n;
  while ((n = read(signal_pipe[0], bytes, sizeof bytes)) > 0)
    for (ssize_t i = 0; i < n; ++i)
      if (bytes[i] == SIGTERM || bytes[i] == SIGINT) terminate = true;
  reap_children();
  if (terminate && on_terminate_) {
    Callback callback = std::move(on_terminate_);
    on_terminate_ = nullptr;
    callback();
  }
}

void EventLoop::run_due_timers() {
  double t = now();
  std::vector<int> due;
  for (auto &[id, timer] : timers_)
    if (timer.due <= t) due.push_back(id);
  for (int id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // cancelled by an earlier one
    Callback callback = std::move(it->second.callback);
    timers_.erase(it);
    callback();
  }
}

void EventLoop::run() {
  running_ = true;
  reap_children();  // children that ended before the loop started
  while (running_) {
    std::vector<pollfd> fds;
    fds.push_back({signal_pipe[0], POLLIN, 0});
    for (auto &entry : fds_) fds.push_back({entry.first, POLLIN, 0});

    int timeout_ms = -1;
    if (!timers_.empty()) {
      double earliest = timers_.begin()->second.due;
      for (auto &entry : timers_) earliest = std::min(earliest, entry.second.due);
      double wait = earliest - now();
      timeout_ms = wait <= 0 ? 0 : static_cast<int>(wait * 1000) + 1;
    }
    int n = poll(fds.data(), fds.size(), timeout_ms);
    if (n < 0 && errno != EINTR) break;
    if (n > 0) {
      if (fds[0].revents) handle_signals();
      for (size_t i = 1; i < fds.size() && running_; ++i) {
        if (!fds[i].revents) continue;
        auto it = fds_.find(fds[i].fd);
        if (it == fds_.end()) continue;  // unwatched by an earlier callback
        Callback callback = it->second;  // the callback may unwatch itself
        callback();
      }
    }
    run_due_timers();
  }
}

}  // namespace platform
