// router-sandbox: runs the installed router tree at its router paths in
// private namespaces, so the system's files use their real absolute paths
// while the host's own /etc, /var and /tmp are never touched.
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "enter.h"
#include "options.h"
#include "root_layout.h"
#include "supervisor.h"

namespace {

pid_t supervisor_pid = 0;

void forward_signal(int sig) {
  if (supervisor_pid > 0) kill(supervisor_pid, sig == SIGINT ? SIGINT : SIGTERM);
}

bool write_file(const std::string &path, const std::string &text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Without root, a user namespace maps the caller to root inside, which is
// all the mounts need.
bool become_namespace_root() {
  if (geteuid() == 0) return true;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER) != 0) {
    std::fprintf(stderr,
                 "router-sandbox: needs root, or a kernel that allows unprivileged user namespaces "
                 "(unshare: %s)\n",
                 std::strerror(errno));
    return false;
  }
  if (!write_file("/proc/self/setgroups", "deny") ||
      !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    std::fprintf(stderr, "router-sandbox: cannot map the user into its namespace: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

std::string absolute(const std::string &path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : path;
}

std::string current_dir() {
  char buffer[PATH_MAX];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace

int main(int argc, char **argv) {
  sandbox::Options options;
  if (!sandbox::parse_options(argc, argv, &options)) return 2;
  std::string cwd = current_dir();

  if (options.enter_pid) return sandbox::enter_and_run(options.enter_pid, options.command, options.env, cwd);

  sandbox::RootLayout layout;
  layout.rootfs = absolute(options.rootfs.empty() ? ROUTER_DEFAULT_ROOTFS : options.rootfs);
  layout.host_binds = {ROUTER_SOURCE_DIR, ROUTER_BINARY_DIR};

  if (!become_namespace_root()) return 125;
  // The mount namespace is the supervisor's own (see run_supervisor): its
  // pivot_root would otherwise move this process's root as well.
  int flags = CLONE_NEWPID | CLONE_NEWUTS | CLONE_NEWIPC;
  if (options.isolated_net) flags |= CLONE_NEWNET;
  if (unshare(flags) != 0) {
    std::fprintf(stderr, "router-sandbox: unshare: %s\n", std::strerror(errno));
    return 125;
  }

  supervisor_pid = fork();
  if (supervisor_pid < 0) {
    std::fprintf(stderr, "router-sandbox: fork: %s\n", std::strerror(errno));
    return 125;
  }
  if (supervisor_pid == 0) _exit(sandbox::run_supervisor(options, layout, cwd));

  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = forward_signal;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);

  if (!options.pid_file.empty()) {
    FILE *file = std::fopen(options.pid_file.c_str(), "w");
    if (file) {
      std::fprintf(file, "%d\n", static_cast<int>(supervisor_pid));
      std::fclose(file);
    }
  }
  int status = 0;
  while (waitpid(supervisor_pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!options.pid_file.empty()) unlink(options.pid_file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
