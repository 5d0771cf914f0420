#include "process.h"

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char **environ;

std::string run_program(const std::vector<std::string> &command, std::string *error_output) {
  std::vector<char *> argv;
  for (const std::string &a : command) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (error_output) {
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
      return std::string("cannot make a pipe: ") + std::strerror(errno);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
  }
  pid_t pid;
  const int spawn_error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error_output) {
    close(pipe_fds[1]);
    if (spawn_error == 0) {
      char buffer[4096];
      ssize_t n;
      while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) error_output->append(buffer, size_t(n));
    }
    close(pipe_fds[0]);
  }
  if (spawn_error != 0) return "cannot run '" + command[0] + "': " + std::strerror(spawn_error);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return "lost the process of '" + command[0] + "'";
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "'" + command[0] + "' failed";
  return {};
}
