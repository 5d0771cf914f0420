// The status text read from a command: cut at the limit, long lines whole,
// nothing when the command prints nothing or is missing, and the end of
// the process when no command can be started.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "command_output.h"

namespace {

// A command printing COUNT characters in lines of LINE characters each
// (the line feed included).
std::string printing(size_t count, size_t line) {
  return "awk 'BEGIN { for (i = 1; i <= " + std::to_string(count) + "; i++) printf(\"%s\", i % " +
         std::to_string(line) + " ? \"x\" : \"\\n\") }'";
}

std::string expected_text(size_t count, size_t line) {
  std::string text;
  for (size_t i = 1; i <= count; i++) text += i % line ? 'x' : '\n';
  return text;
}

TEST(CommandOutput, KeepsWhatFitsAndCutsTheRest) {
  struct Case {
    size_t printed, line, limit;
  } cases[] = {
      {0, 80, 4023},
      {4023, 80, 4023},
      {4024, 80, 4023},
      {4095, 80, 4095},
      {4096, 80, 4095},
      {20000, 80, 4023},
      // lines longer than one piece are read whole, cut pieces included
      {4023, 1000, 4023},
      {600, 128, 4095},
      {4096, 4097, 4095},
  };
  for (const Case &c : cases) {
    std::string text = command_output(printing(c.printed, c.line).c_str(), c.limit);
    EXPECT_EQ(expected_text(std::min(c.printed, c.limit), c.line), text)
        << c.printed << " characters in lines of " << c.line << ", limit " << c.limit;
  }
}

TEST(CommandOutput, WaitsForASlowCommandToFinish) {
  EXPECT_EQ("one\ntwo\nthree\n",
            command_output("echo one; sleep 0.3; echo two; sleep 0.3; echo three", 4023));
}

TEST(CommandOutput, AMissingCommandGivesTheEmptyText) {
  EXPECT_EQ("", command_output("no-such-command-anywhere status 2>/dev/null", 4023));
}

TEST(CommandOutput, EndsTheProcessWhenNoCommandCanBeStarted) {
  int err[2];
  ASSERT_EQ(0, pipe(err));
  pid_t pid = fork();
  if (pid == 0) {
    dup2(err[1], 2);
    close(err[0]);
    close(err[1]);
    // No descriptor is left for the command's pipe.
    int lowest_free = dup(0);
    close(lowest_free);
    rlimit limit = {static_cast<rlim_t>(lowest_free), static_cast<rlim_t>(lowest_free)};
    setrlimit(RLIMIT_NOFILE, &limit);
    command_output("echo never", 4023);
    _exit(0);
  }
  close(err[1]);
  std::string said;
  char buffer[256];
  ssize_t n;
  while ((n = read(err[0], buffer, sizeof buffer)) > 0) said.append(buffer, n);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(1, WEXITSTATUS(status));
  EXPECT_EQ("popen: Too many open files\n", said);
}

}  // namespace
