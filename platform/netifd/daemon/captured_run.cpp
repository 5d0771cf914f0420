#include "captured_run.h"

#include "event_loop.h"
#include "process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace netifd {

CapturedRun run_captured(const std::vector<std::string> &argv, const std::string &cwd, double timeout) {
  CapturedRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  procd::SpawnOptions options;
  options.new_session = true;
  options.cwd = cwd;
  options.stdout_fd = out[1];
  pid_t pid = procd::spawn(argv, options);
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return run;
  }

  double deadline = procd::EventLoop::now() + timeout;
  bool timed_out = false;
  for (;;) {
    int left_ms = static_cast<int>((deadline - procd::EventLoop::now()) * 1000);
    if (left_ms <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    int n = poll(&p, 1, left_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) continue;  // the deadline check above ends it
    char buf[4096];
    ssize_t got = read(out[0], buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end of output: the program is done or closed it
    run.output.append(buf, static_cast<size_t>(got));
  }
  close(out[0]);
  if (timed_out) kill(-pid, SIGKILL);
  // Output closed but the program lingers: give it the rest of the time.
  while (!timed_out && waitpid(pid, &run.wait_status, WNOHANG) == 0) {
    if (procd::EventLoop::now() > deadline) {
      timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    usleep(10000);
  }
  if (timed_out) waitpid(pid, &run.wait_status, 0);
  run.finished = !timed_out;
  return run;
}

}  // namespace netifd
