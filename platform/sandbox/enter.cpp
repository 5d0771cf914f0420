/*
 * Runs a command in a live sandbox by joining its supervisor's namespaces, moving into its root
 * and forking. Whatever is looked up through the host's /proc has to be opened before the mount
 * namespace changes. The parent then only waits and passes on the child's result; 125 reports a
 * failed setup and 127 a command that could not be executed.
 */
#include "enter.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "environment.h"
#include "sandbox_process.h"

namespace sandbox {
namespace {

// A namespace is identified by inode and device together; a failed stat counts as different.
bool same_namespace(const std::string &a, const std::string &b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_ino == sb.st_ino &&
         sa.st_dev == sb.st_dev;
}

bool join(int pid, const char *kind) {
  std::string theirs = "/proc/" + std::to_string(pid) + "/ns/" + kind;
  std::string ours = std::string("/proc/self/ns/") + kind;
  // setns refuses a user namespace the process is already in, so a shared one is skipped.
  if (same_namespace(theirs, ours)) return true;
  int fd = open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || setns(fd, 0) != 0) {
    std::fprintf(stderr, "router-sandbox: join %s namespace of %d: %s\n", kind, pid,
                 std::strerror(errno));
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

}  // namespace

int enter_and_run(int pid, const std::vector<std::string> &command,
                  const std::vector<std::string> &env, const std::string &cwd) {
  std::string problem;
  if (!check_supervisor(pid, &problem)) {
    std::fprintf(stderr, "router-sandbox: --enter: %s\n", problem.c_str());
    return 125;
  }
  std::string root_path = "/proc/" + std::to_string(pid) + "/root";
  int root = open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) {
    std::fprintf(stderr, "router-sandbox: enter the root of %d: %s\n", pid, std::strerror(errno));
    return 125;
  }
  // user comes first because it grants the capabilities the other joins need, and mnt last because
  // each join still opens a host /proc path.
  for (const char *kind : {"user", "ipc", "uts", "net", "pid", "mnt"})
    if (!join(pid, kind)) return 125;
  if (fchdir(root) != 0 || chroot(".") != 0) {
    std::fprintf(stderr, "router-sandbox: enter root: %s\n", std::strerror(errno));
    return 125;
  }
  close(root);
  if (cwd.empty() || chdir(cwd.c_str()) != 0) {
    if (chdir("/") != 0) return 125;
  }
  apply_environment(router_environment(env));

  // A new pid namespace applies to children only.
  pid_t child = fork();
  if (child == 0) {
    std::vector<char *> args;
    for (const std::string &arg : command) args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    // The router's processes start with the standard three descriptors only.
    close_range(3, ~0U, 0);
    execvp(args[0], args.data());
    std::fprintf(stderr, "router-sandbox: cannot run %s: %s\n", args[0], std::strerror(errno));
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A command killed by signal 9 gives 137, as in a shell.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace sandbox
