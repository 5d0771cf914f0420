// Starting child processes, and copying their output into the system log.
#pragma once

#include "event_loop.h"

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace procd {

struct SpawnOptions {
  std::map<std::string, std::string> env;  // added to procd's environment
  int stdout_fd = -1;                      // -1: keep procd's
  int stderr_fd = -1;
  bool null_stdin = true;
  bool new_session = false;  // own session and process group (instances)
  std::string cwd;
};

// Forks and execs argv[0] (looked up in PATH); -1 when fork fails. A
// command that cannot be executed ends with status 127.
pid_t spawn(const std::vector<std::string> &argv, const SpawnOptions &options);

// Opens /dev/null for writing (output nobody asked for).
int open_null();

// Reads lines from `fd` (the read end of a pipe) until end of file and
// sends each, after `prefix`, to the system log under tag[pid]; closes the
// descriptor.
void log_output(EventLoop &loop, int fd, const std::string &tag, pid_t pid, int level,
                const std::string &log_socket, const std::string &prefix = "");

}  // namespace procd
