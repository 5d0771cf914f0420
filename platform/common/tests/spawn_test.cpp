// Long-running children as the daemons start them: the caller's environment
// with the additions on top, none of the caller's descriptors, status 127
// for a command that cannot be executed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/spawn.h"

namespace {

// Runs argv through spawn with its output on a pipe; returns the output and
// the wait status.
std::string spawned_output(const std::vector<std::string> &argv, platform::SpawnOptions options,
                           int *status) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return "";
  options.stdout_fd = out[1];
  pid_t pid = platform::spawn(argv, options);
  close(out[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, status, 0);
  return text;
}

TEST(Spawn, AddsToTheEnvironmentAndPassesNoOtherDescriptor) {
  setenv("SPAWN_TEST_KEPT", "kept", 1);
  setenv("SPAWN_TEST_REPLACED", "old", 1);
  int stray = open("/dev/null", O_RDONLY);  // not close-on-exec: must still not reach the child
  ASSERT_GE(stray, 3);
  platform::SpawnOptions options;
  options.env = {{"SPAWN_TEST_REPLACED", "new"}, {"SPAWN_TEST_ADDED", "added"}};
  options.cwd = "/tmp";
  int status = 0;
  std::string out = spawned_output(
      {"sh", "-c",
       "echo \"$SPAWN_TEST_KEPT $SPAWN_TEST_REPLACED $SPAWN_TEST_ADDED $(pwd)\"; ls /proc/self/fd"},
      options, &status);
  close(stray);
  EXPECT_EQ(platform::exit_text(status), "exit code 0");
  // ls itself holds one more descriptor for the directory it lists.
  EXPECT_EQ(out, "kept new added /tmp\n0\n1\n2\n3\n");
}

TEST(Spawn, ACommandThatCannotRunEndsWith127) {
  int status = 0;
  spawned_output({"/nonexistent/program"}, {}, &status);
  EXPECT_EQ(platform::exit_text(status), "exit code 127");
  EXPECT_EQ(platform::spawn({}, {}), -1);
}

}  // namespace
