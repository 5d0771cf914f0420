/*
 * Runs commands in forked shells that share one exec path: start_job leaves its child for
 * reap_jobs to collect, while run_job_now waits for its own.
 */
#include "jobs.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace cron {
namespace {

[[noreturn]] void exec_shell(const std::string &command) {
  // Signal dispositions survive exec: give the job the defaults back.
  signal(SIGCHLD, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  signal(SIGHUP, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  // The blocked-signal mask survives exec as well.
  sigprocmask(SIG_SETMASK, &none, nullptr);
  const char *home = std::getenv("HOME");
  if (!home || chdir(home) != 0) {
    if (chdir("/") != 0) _exit(127);
  }
  execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
  // Reached only if execl fails; _exit keeps the child from flushing stdio buffers copied from the
  // parent.
  _exit(127);
}

}  // namespace

void prepare_job_environment() {
  setenv("HOME", "/root", 0);
  setenv("SHELL", "/bin/sh", 0);
  setenv("LOGNAME", "root", 0);
  setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 0);
}

pid_t start_job(const std::string &command) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    exec_shell(command);
  }
  return pid;
}

int run_job_now(const std::string &command) {
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) exec_shell(command);
  int status = 0;
  // A signal handler can interrupt the wait, which is then simply repeated.
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 127;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A job ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

void reap_jobs() {
  // Zero means children are still running, -1 that none are left; both end the loop.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

}  // namespace cron
