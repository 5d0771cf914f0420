/*
 * Starts a program found through PATH with the caller's environment and blocks until it ends,
 * turning the outcome into a message.
 */
#include "process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

extern char** environ;

std::string run_program(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int spawn_error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (spawn_error != 0) return "cannot run '" + command[0] + "': " + std::strerror(spawn_error);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return "lost the process of '" + command[0] + "'";
  // Death by a signal counts as failure, just like a non-zero exit status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "'" + command[0] + "' failed";
  return {};
}
