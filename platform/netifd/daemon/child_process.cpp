/*
 * Runs one program at a time in its own process group, sends its output to the log and reports its
 * end through a callback. start() spawns it and hands it to the event loop, stop() sends SIGTERM
 * and arms a timer for SIGKILL, and ended() clears the state before the callback runs. A pid_
 * above zero means that a program is running.
 */
#include "child_process.h"

#include "netifd_log.h"

#include <platform/spawn.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace netifd {

ChildProcess::ChildProcess(platform::EventLoop &loop, std::string log_prefix)
    : loop_(loop), log_prefix_(std::move(log_prefix)) {}

ChildProcess::~ChildProcess() {
  loop_.cancel_timer(kill_timer_);
  if (pid_ > 0) {
    // Taken off the loop first: the child is reaped right here, and its callback must not reach a
    // destroyed object.
    loop_.forget_child(pid_);
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::start(const std::vector<std::string> &argv, const std::string &cwd,
                         ExitCallback on_exit) {
  if (pid_ > 0 || argv.empty()) return false;
  int out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
  platform::SpawnOptions options;
  options.new_session = true;
  options.cwd = cwd;
  // If a pipe cannot be made, the program still starts, and that stream is not read for the log.
  if (pipe2(out_pipe, O_CLOEXEC) == 0) options.stdout_fd = out_pipe[1];
  if (pipe2(err_pipe, O_CLOEXEC) == 0) options.stderr_fd = err_pipe[1];
  pid_t pid = platform::spawn(argv, options);
  // Our copies of the write ends must go, or the readers would not see the end of the output.
  for (int fd : {out_pipe[1], err_pipe[1]})
    if (fd >= 0) close(fd);
  if (pid < 0) {
    for (int fd : {out_pipe[0], err_pipe[0]})
      if (fd >= 0) close(fd);
    return false;
  }
  if (out_pipe[0] >= 0)
    platform::log_output(loop_, out_pipe[0], log_tag, pid, 6, platform::own_log_socket(),
                         log_prefix_);
  if (err_pipe[0] >= 0)
    platform::log_output(loop_, err_pipe[0], log_tag, pid, 3, platform::own_log_socket(),
                         log_prefix_);
  pid_ = pid;
  stopping_ = false;
  on_exit_ = std::move(on_exit);
  loop_.watch_child(pid, [this](int status) { ended(status); });
  return true;
}

void ChildProcess::signal(int signo) {
  if (pid_ <= 0) return;
  // Right after the fork the child may not lead its own group yet.
  if (kill(-pid_, signo) != 0) kill(pid_, signo);
}

void ChildProcess::stop(double grace) {
  // A second stop() does not extend the grace period.
  if (pid_ <= 0 || stopping_) return;
  stopping_ = true;
  signal(SIGTERM);
  kill_timer_ = loop_.add_timer(grace, [this]() {
    kill_timer_ = 0;
    signal(SIGKILL);
  });
}

void ChildProcess::ended(int wait_status) {
  loop_.cancel_timer(kill_timer_);
  kill_timer_ = 0;
  // What it started and left behind goes with it when we asked it to stop.
  if (stopping_) kill(-pid_, SIGKILL);
  pid_ = 0;
  stopping_ = false;
  // Moved out first, so the callback may call start() again without its new callback being
  // cleared.
  ExitCallback callback = std::move(on_exit_);
  on_exit_ = nullptr;
  if (callback) callback(wait_status);
}

}  // namespace netifd
