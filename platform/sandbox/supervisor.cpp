#include "supervisor.h"

#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "environment.h"

namespace sandbox {
namespace {

volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int) { stop_requested = 1; }

// Pid 1 gets no default signal actions, so Ctrl-C and SIGTERM need handlers.
void install_signal_handlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_stop_signal;
  // sa_flags stays 0, so there is no SA_RESTART: a signal interrupts waitpid, nanosleep and pause,
  // and their loops get to see stop_requested.
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

// Ignored signals and the blocked mask survive exec, so the child resets both before it runs the
// program.
void restore_default_signals() {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

// `env`: the child's whole environment instead of this process's.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<std::string> *env = nullptr) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  restore_default_signals();
  if (env) apply_environment(*env);
  std::vector<char *> args;
  for (const std::string &arg : argv) args.push_back(const_cast<char *>(arg.c_str()));
  args.push_back(nullptr);
  // The router's processes start with the standard three descriptors only.
  close_range(3, ~0U, 0);
  execvp(args[0], args.data());
  std::fprintf(stderr, "router-sandbox: cannot run %s: %s\n", args[0], std::strerror(errno));
  _exit(127);
}

bool file_exists(const char *path) {
  struct stat st;
  return stat(path, &st) == 0;
}

// 1500 ms becomes 1 s and 500000000 ns. A signal cuts the sleep short.
void sleep_ms(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

void bring_up_loopback() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  struct ifreq request;
  std::memset(&request, 0, sizeof request);
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // Reading the flags first keeps the ones already set. Failure is not fatal.
  if (ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    if (ioctl(fd, SIOCSIFFLAGS, &request) != 0)
      std::fprintf(stderr, "router-sandbox: loopback: %s\n", std::strerror(errno));
  }
  close(fd);
}

// Reaps every ended child; returns true when `watched` was among them and
// stores its exit status.
bool reap(pid_t watched, int *status, bool block) {
  bool seen = false;
  for (;;) {
    int st = 0;
    // Blocks only until the watched child is seen, then drains other ended children without
    // waiting.
    pid_t pid = waitpid(-1, &st, block && !seen ? 0 : WNOHANG);
    if (pid <= 0) {
      // An interrupted wait is retried unless a stop was requested; then false lets the caller act
      // on it.
      if (pid < 0 && errno == EINTR && !stop_requested) continue;
      return seen;
    }
    // A child killed by SIGTERM (15) is reported as 128 + 15 = 143.
    if (pid == watched) {
      seen = true;
      *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
  }
}

// Ends every process of the sandbox: TERM, a grace period, then KILL.
void shut_down() {
  kill(-1, SIGTERM);
  // 50 rounds of 100 ms give about 5 s of grace.
  for (int i = 0; i < 50; ++i) {
    int st;
    // Zombies still count as existing processes, so they are reaped before the kill probe looks
    // for ESRCH.
    while (waitpid(-1, &st, WNOHANG) > 0) {
    }
    if (kill(-1, 0) != 0 && errno == ESRCH) return;
    sleep_ms(100);
  }
  kill(-1, SIGKILL);
  while (waitpid(-1, nullptr, 0) > 0) {
  }
}

// Sets root's password before anything of the router runs; the password
// reaches this one program only.
bool set_root_password(const std::string &password) {
  const std::vector<std::string> env = {"PATH=/sbin:/bin:/usr/sbin:/usr/bin",
                                        "ROUTER_PASSWORD=" + password};
  pid_t pid = spawn({"/usr/sbin/set-root-password"}, &env);
  int status = 0;
  while (!reap(pid, &status, true))
    if (stop_requested) return false;
  if (status == 0) return true;
  std::fprintf(stderr, "router-sandbox: root's password could not be set (status %d)\n", status);
  return false;
}

// Starts the service manager and waits until it says the boot is done.
bool boot(pid_t *procd) {
  *procd = spawn({"/sbin/procd", "--boot"});
  for (int waited = 0; waited < 120000; waited += 50) {
    if (file_exists("/var/run/boot.done")) {
      std::fprintf(stderr, "router-sandbox: ready\n");
      return true;
    }
    int status = 0;
    if (reap(*procd, &status, false)) {
      std::fprintf(stderr, "router-sandbox: the service manager ended during boot (status %d)\n",
                   status);
      return false;
    }
    if (stop_requested) return false;
    sleep_ms(50);
  }
  std::fprintf(stderr, "router-sandbox: boot did not finish within 120 s\n");
  return false;
}

}  // namespace

int run_supervisor(const Options &options, const RootLayout &layout, const std::string &cwd) {
  install_signal_handlers();
  // A host-side process killed outright (SIGKILL from a test runner's
  // timeout) cannot stop the router: its end does. Set after the handlers,
  // since pid 1 ignores signals it has none for.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (unshare(CLONE_NEWNS) != 0) {
    std::fprintf(stderr, "router-sandbox: unshare mounts: %s\n", std::strerror(errno));
    return 125;
  }
  if (!enter_new_root(layout)) return 125;
  if (sethostname(options.hostname.c_str(), options.hostname.size()) != 0)
    std::fprintf(stderr, "router-sandbox: sethostname: %s\n", std::strerror(errno));
  bring_up_loopback();
  apply_environment(router_environment(options.env));
  if (cwd.empty() || chdir(cwd.c_str()) != 0) {
    if (chdir("/") != 0) return 125;
  }

  pid_t procd = 0;
  if (options.boot &&
      ((!options.root_password.empty() && !set_root_password(options.root_password)) ||
       !boot(&procd))) {
    shut_down();
    return 125;
  }

  int status = 0;
  if (!options.command.empty() || !options.boot) {
    std::vector<std::string> command = options.command;
    if (command.empty()) command = {"/bin/sh"};
    pid_t child = spawn(command);
    while (!reap(child, &status, true)) {
      if (stop_requested) {
        kill(child, SIGTERM);
        stop_requested = 0;
      }
    }
  } else {
    // Booted router without a command: run until told to stop.
    while (!stop_requested) {
      if (waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) pause();
    }
  }
  shut_down();
  return status;
}

}  // namespace sandbox
