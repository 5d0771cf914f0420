/*
 * Gives background and foreground runs the same shell, so they differ only in the session they get
 * and in who waits. The foreground run collects its own child by pid, while background children
 * stay zombies until a reap.
 */
#include "jobs.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>

#include <platform/spawn.h>

namespace cron {
namespace {

// Through /bin/sh -c, in HOME (or / when HOME is no directory), with the
// default signal handlers and the caller's standard input.
pid_t start_shell(const std::string &command, bool new_session) {
  platform::SpawnOptions options;
  const char *home = std::getenv("HOME");
  struct stat st;
  options.cwd = home && stat(home, &st) == 0 && S_ISDIR(st.st_mode) ? home : "/";
  options.null_stdin = false;
  options.new_session = new_session;
  return platform::spawn({"/bin/sh", "-c", command}, options);
}

}  // namespace

void prepare_job_environment() {
  setenv("HOME", "/root", 0);
  setenv("SHELL", "/bin/sh", 0);
  setenv("LOGNAME", "root", 0);
  setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 0);
}

pid_t start_job(const std::string &command) { return start_shell(command, true); }

int run_job_now(const std::string &command) {
  pid_t pid = start_shell(command, false);
  if (pid < 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

void reap_jobs() {
  // WNOHANG gives 0 while the remaining jobs still run and -1 when there are no children. Both end
  // the loop, so the caller's minute loop is not held up.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace cron
