/*
 * Starts child programs and turns what they write into system log records. spawn() forks, prepares
 * descriptors, directory and environment in the child and then execs, so the parent only gets a
 * pid back. log_output() registers a reader on the event loop that lives in the callback itself
 * and carries an unfinished line from one read to the next until end of file.
 */
#include "process.h"

#include "log_sender.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace procd {

pid_t spawn(const std::vector<std::string> &argv, const SpawnOptions &options) {
  // Signals stay blocked until the child has its default handlers: a
  // TERM sent right after the fork must not reach procd's handler there.
  sigset_t all, saved;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &saved);
  pid_t pid = fork();
  if (pid != 0) {
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return pid;
  }

  for (int sig : {SIGCHLD, SIGTERM, SIGINT, SIGPIPE, SIGHUP}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The child becomes leader of a new process group whose id is its pid, so a signal to -pid also
  // reaches the processes it forks.
  if (options.new_session) setsid();
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);

  if (options.null_stdin) {
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) {
      dup2(null_in, 0);
      // When procd itself runs without a stdin, open() can return 0; closing it then would undo
      // the redirection.
      if (null_in > 2) close(null_in);
    }
  }
  // The copy made by dup2 does not inherit close-on-exec, so a pipe end opened with O_CLOEXEC
  // survives the exec as 1 or 2.
  if (options.stdout_fd >= 0) dup2(options.stdout_fd, 1);
  if (options.stderr_fd >= 0) dup2(options.stderr_fd, 2);
  closefrom(3);  // nothing procd holds or inherited belongs to the new program
  for (auto &[name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);

  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // _exit skips exit handlers and stdio buffers copied from procd, which exit would run and flush
  // a second time.
  _exit(127);
}

int open_null() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

namespace {

struct OutputReader {
  int fd;
  std::string tag;
  std::string pid;
  int level;
  std::string log_socket;
  std::string prefix;
  std::string pending;

  void emit(const std::string &line) {
    logd::LogRecord record;
    record.facility = 3;  // daemon
    record.level = level;
    record.tag = tag;
    record.pid = pid;
    record.message = prefix + line;
    logd::send_log(record, log_socket);
  }
};

}  // namespace

void log_output(EventLoop &loop, int fd, const std::string &tag, pid_t pid, int level,
                const std::string &log_socket, const std::string &prefix) {
  auto reader =
      std::make_shared<OutputReader>(OutputReader{fd, tag, std::to_string(pid), level, log_socket, prefix, ""});
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  loop.watch_fd(fd, [&loop, reader]() {
    char buf[4096];
    ssize_t n = read(reader->fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      // A last line without a newline is still logged at end of file.
      if (!reader->pending.empty()) reader->emit(reader->pending);
      loop.unwatch_fd(reader->fd);  // the loop runs a copy of this callback, so reader stays valid
      close(reader->fd);
      return;
    }
    reader->pending.append(buf, static_cast<size_t>(n));
    size_t newline;
    // One read may hold several lines or part of one: "ab\ncd" logs "ab" and keeps "cd" until its
    // newline arrives.
    while ((newline = reader->pending.find('\n')) != std::string::npos) {
      reader->emit(reader->pending.substr(0, newline));
      reader->pending.erase(0, newline + 1);
    }
  });
}

}  // namespace procd
