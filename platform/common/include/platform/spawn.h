// Starting the long-running children of a daemon (procd's instances and
// boot steps, netifd's handlers), copying their output into the system log,
// and saying how they ended.
#pragma once

#include "platform/event_loop.h"

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace platform {

struct SpawnOptions {
  std::map<std::string, std::string> env;  // added to the caller's environment
  int stdout_fd = -1;                      // -1: keep the caller's
  int stderr_fd = -1;
  bool null_stdin = true;
  bool new_session = false;  // own session and process group
  std::string cwd;
};

// Forks and execs argv[0] (looked up in PATH); -1 when fork fails. A
// command that cannot be executed ends with status 127. The child gets the
// default signal handlers and none of the caller's other descriptors.
pid_t spawn(const std::vector<std::string> &argv, const SpawnOptions &options);

// Opens /dev/null for writing (output nobody asked for).
int open_null();

// Reads lines from `fd` (the read end of a pipe) until end of file and
// sends each, after `prefix`, to the system log under tag[pid]; closes the
// descriptor.
void log_output(EventLoop &loop, int fd, const std::string &tag, pid_t pid, int level,
                const std::string &log_socket, const std::string &prefix = "");

// "exit code 1", "signal 9": how a process ended, from its wait status.
std::string exit_text(int wait_status);

}  // namespace platform
