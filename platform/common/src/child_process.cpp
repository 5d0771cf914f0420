#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char **environ;

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
  int fd[2] = {-1, -1};
  bool open() { return pipe2(fd, O_CLOEXEC) == 0; }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
};

std::vector<char *> c_strings(const std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (const std::string &s : strings) out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

int milliseconds_until(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what is there on a readable end; closes it at end of file.
void drain(const pollfd &polled, Pipe &pipe, std::string &sink) {
  if (!(polled.revents & (POLLIN | POLLHUP | POLLERR))) return;
  char buffer[65536];
  ssize_t got = read(pipe.fd[0], buffer, sizeof buffer);
  if (got > 0)
    sink.append(buffer, static_cast<size_t>(got));
  else if (got == 0 || errno != EINTR)
    pipe.close_end(0);
}

// Waits for the child until the deadline; kills its group when that passes.
// Returns the wait status.
int reap(pid_t pid, Clock::time_point deadline, bool *timed_out) {
  int wstatus = 0;
  for (;;) {
    pid_t done = waitpid(pid, &wstatus, *timed_out ? 0 : WNOHANG);
    if (done == pid) return wstatus;
    if (done < 0 && errno != EINTR) return wstatus;
    if (done == 0) {
      if (Clock::now() >= deadline) {
        *timed_out = true;
        kill(-pid, SIGKILL);
      } else {
        usleep(5000);
      }
    }
  }
}

}  // namespace

ChildResult run_child(const ChildCommand &child) {
  ChildResult result;
  if (child.argv.empty()) {
    result.exec_errno = EINVAL;
    return result;
  }
  Pipe in, out, err, status;
  if (!in.open() || !out.open() || !err.open() || !status.open()) {
    result.exec_errno = errno;
    return result;
  }
  // Everything the child needs is prepared before fork: the parent may have
  // other threads, so the child may only make async-signal-safe calls.
  std::vector<char *> argv = c_strings(child.argv);
  std::vector<char *> envp = c_strings(child.env);
  const char *cwd = child.cwd.c_str();
  const char *program = child.program.empty() ? argv[0] : child.program.c_str();

  pid_t pid = fork();
  if (pid < 0) {
    result.exec_errno = errno;
    return result;
  }
  if (pid == 0) {
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    dup2(in.fd[0], 0);
    dup2(out.fd[1], 1);
    dup2(err.fd[1], 2);
    if (chdir(cwd) == 0) execve(program, argv.data(), envp.data());
    int code = errno;
    (void)!write(status.fd[1], &code, sizeof code);
    _exit(127);
  }
  auto deadline = Clock::now() + std::chrono::milliseconds(child.timeout_ms);
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  status.close_end(1);

  // The status pipe closes on a successful exec and carries errno otherwise.
  int code = 0;
  ssize_t n;
  do n = read(status.fd[0], &code, sizeof code);
  while (n < 0 && errno == EINTR);
  if (n == sizeof code) {
    result.exec_errno = code;
    waitpid(pid, nullptr, 0);
    return result;
  }
  result.started = true;

  // A child that exits without reading its input must not raise SIGPIPE
  // here: the write then fails with EPIPE, and the signal is taken back.
  sigset_t pipe_signal, old_mask;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &old_mask);
  fcntl(in.fd[1], F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (child.input.empty()) in.close_end(1);
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    pollfd fds[3];
    int count = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out.fd[0] >= 0) fds[out_i = count++] = {out.fd[0], POLLIN, 0};
    if (err.fd[0] >= 0) fds[err_i = count++] = {err.fd[0], POLLIN, 0};
    if (in.fd[1] >= 0) fds[in_i = count++] = {in.fd[1], POLLOUT, 0};
    int left = milliseconds_until(deadline);
    if (left == 0) {
      result.timed_out = true;
      kill(-pid, SIGKILL);
      break;
    }
    int ready = poll(fds, count, left);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (out_i >= 0) drain(fds[out_i], out, result.out);
    if (err_i >= 0) drain(fds[err_i], err, result.err);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(in.fd[1], child.input.data() + written, child.input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // A child that stops reading gets no more input; that is its choice.
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == child.input.size())
        in.close_end(1);
    }
  }
  in.close_end(1);
  const timespec no_wait = {0, 0};
  while (sigtimedwait(&pipe_signal, nullptr, &no_wait) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

  int wstatus = reap(pid, deadline, &result.timed_out);
  if (WIFEXITED(wstatus))
    result.exit_code = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    result.exit_code = 128 + WTERMSIG(wstatus);
  return result;
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char **entry = environ; entry && *entry; ++entry) env.emplace_back(*entry);
  return env;
}

}  // namespace platform
