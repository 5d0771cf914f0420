// router-sandbox: runs the installed router tree at its router paths in
// private namespaces, so the system's files use their real absolute paths
// while the host's own /etc, /var and /tmp are never touched. The router has
// a network of its own; chosen ports of it are forwarded from the host.
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "enter.h"
#include "environment.h"
#include "options.h"
#include "port_forwarder.h"
#include "root_layout.h"
#include "sandbox_process.h"
#include "supervisor.h"
#include "veth_link.h"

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
// all the mounts and the router's network need.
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
    std::fprintf(stderr, "router-sandbox: cannot map the user into its namespace: %s\n",
                 std::strerror(errno));
    return false;
  }
  return true;
}

// Routers that share a user namespace can be linked without root.
bool join_user_namespace_of(int pid) {
  std::string problem;
  if (!sandbox::check_supervisor(pid, &problem)) {
    std::fprintf(stderr, "router-sandbox: --user-ns-of: %s\n", problem.c_str());
    return false;
  }
  std::string path = "/proc/" + std::to_string(pid) + "/ns/user";
  int theirs = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int ours = open("/proc/self/ns/user", O_RDONLY | O_CLOEXEC);
  struct stat a, b;
  bool same = theirs >= 0 && ours >= 0 && fstat(theirs, &a) == 0 && fstat(ours, &b) == 0 &&
              a.st_ino == b.st_ino && a.st_dev == b.st_dev;
  bool ok = theirs >= 0 && (same || setns(theirs, CLONE_NEWUSER) == 0);
  if (!ok)
    std::fprintf(stderr, "router-sandbox: join user namespace of %d: %s\n", pid,
                 std::strerror(errno));
  if (theirs >= 0) close(theirs);
  if (ours >= 0) close(ours);
  return ok;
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
  sandbox::take_root_password(&options.env, argc, argv, &options.root_password);
  std::string cwd = current_dir();

  if (options.enter_pid)
    return sandbox::enter_and_run(options.enter_pid, options.command, options.env, cwd);
  if (!options.link.empty()) return sandbox::link_routers(options.link[0], options.link[1]);

  sandbox::RootLayout layout;
  layout.rootfs = absolute(options.rootfs.empty() ? ROUTER_DEFAULT_ROOTFS : options.rootfs);
  layout.host_binds = {ROUTER_SOURCE_DIR, ROUTER_BINARY_DIR};

  if (options.user_ns_of ? !join_user_namespace_of(options.user_ns_of) : !become_namespace_root())
    return 125;
  // Opened before leaving the host's network, the listening sockets stay in it.
  sandbox::PortForwarder forwarder;
  if (!forwarder.listen(options.forwards)) return 125;
  // The mount namespace is the supervisor's own (see run_supervisor): its
  // pivot_root would otherwise move this process's root as well. This
  // process joins the router's network, where the forwarder connects.
  if (unshare(CLONE_NEWPID | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWNET) != 0) {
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
  signal(SIGPIPE, SIG_IGN);

  if (!options.pid_file.empty()) {
    FILE *file = std::fopen(options.pid_file.c_str(), "w");
    if (file) {
      std::fprintf(file, "%d\n", static_cast<int>(supervisor_pid));
      std::fclose(file);
    }
  }
  // Readable once the supervisor has ended.
  int supervisor_ended = static_cast<int>(syscall(SYS_pidfd_open, supervisor_pid, 0));
  if (supervisor_ended >= 0) {
    forwarder.serve(supervisor_ended);
    close(supervisor_ended);
  } else {
    std::fprintf(stderr, "router-sandbox: pidfd_open: %s; no ports forwarded\n",
                 std::strerror(errno));
  }
  int status = 0;
  while (waitpid(supervisor_pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!options.pid_file.empty()) unlink(options.pid_file.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
