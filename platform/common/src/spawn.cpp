#include "platform/spawn.h"

#include "platform/system_log.h"

#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

extern char **environ;

namespace platform {
namespace {

// The caller's environment with `added` set on top, as "NAME=VALUE" entries.
std::vector<std::string> environment_with(const std::map<std::string, std::string> &added) {
  std::vector<std::string> env;
  for (char **entry = environ; entry && *entry; ++entry) {
    const char *equals = strchr(*entry, '=');
    std::string name =
        equals ? std::string(*entry, static_cast<size_t>(equals - *entry)) : std::string(*entry);
    if (!added.count(name)) env.emplace_back(*entry);
  }
  for (const auto &[name, value] : added) env.push_back(name + "=" + value);
  return env;
}

std::vector<char *> c_strings(const std::vector<std::string> &strings) {
  std::vector<char *> out;
  for (const std::string &s : strings) out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

}  // namespace

pid_t spawn(const std::vector<std::string> &argv, const SpawnOptions &options) {
  // Everything the child needs is made before the fork: after it, the child
  // may only make async-signal-safe calls.
  if (argv.empty()) return -1;
  std::vector<std::string> env = environment_with(options.env);
  std::vector<char *> envp = c_strings(env);
  std::vector<char *> args = c_strings(argv);
  // Signals stay blocked until the child has its default handlers: a
  // TERM sent right after the fork must not reach the caller's handler there.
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
  if (options.new_session) setsid();
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);

  if (options.null_stdin) {
    int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) {
      dup2(null_in, 0);
      if (null_in > 2) close(null_in);
    }
  }
  if (options.stdout_fd >= 0) dup2(options.stdout_fd, 1);
  if (options.stderr_fd >= 0) dup2(options.stderr_fd, 2);
  closefrom(3);           // nothing the caller holds or inherited belongs to the new program
  environ = envp.data();  // so that PATH is looked up in the child's own environment
  execvp(args[0], args.data());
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
    LogRecord record;
    record.facility = 3;  // daemon
    record.level = level;
    record.tag = tag;
    record.pid = pid;
    record.message = prefix + line;
    send_log(record, log_socket);
  }
};

}  // namespace

void log_output(EventLoop &loop, int fd, const std::string &tag, pid_t pid, int level,
                const std::string &log_socket, const std::string &prefix) {
  auto reader = std::make_shared<OutputReader>(
      OutputReader{fd, tag, std::to_string(pid), level, log_socket, prefix, ""});
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  loop.watch_fd(fd, [&loop, reader]() {
    char buf[4096];
    ssize_t n = read(reader->fd, buf, sizeof buf);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
      if (!reader->pending.empty()) reader->emit(reader->pending);
      loop.unwatch_fd(reader->fd);  // the loop runs a copy of this callback, so reader stays valid
      close(reader->fd);
      return;
    }
    reader->pending.append(buf, static_cast<size_t>(n));
    size_t newline;
    while ((newline = reader->pending.find('\n')) != std::string::npos) {
      reader->emit(reader->pending.substr(0, newline));
      reader->pending.erase(0, newline + 1);
    }
  });
}

std::string exit_text(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit code " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) return "signal " + std::to_string(WTERMSIG(wait_status));
  return "status " + std::to_string(wait_status);
}

}  // namespace platform
