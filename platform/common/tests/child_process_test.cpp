// Programs run to their end: what they are given, what they leave, and the
// time limit, which holds for the whole process group and for a program
// that closes its output and lingers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/child_process.h"

namespace {

using platform::ChildCommand;
using platform::ChildResult;
using platform::run_child;

ChildCommand shell(const std::string &script, int timeout_ms = 10000) {
  ChildCommand child;
  child.argv = {"/bin/sh", "-c", script};
  child.timeout_ms = timeout_ms;
  return child;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Running, as opposed to gone or a zombie that nobody has reaped yet.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] != 'Z';
}

TEST(ChildProcess, GetsArgumentsEnvironmentDirectoryAndInput) {
  ChildCommand child = shell(
      "printf '%s|%s|%s|%s|' \"$0\" \"$1\" \"$GREETING\" \"${HOME-no home}\"; pwd; cat; echo oops "
      ">&2; exit 3");
  child.argv.insert(child.argv.end(), {"zero", "first word"});
  child.env = {"GREETING=hello there"};
  child.cwd = "/tmp";
  child.input = "from stdin\n";
  ChildResult result = run_child(child);
  ASSERT_TRUE(result.started);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 3);
  // The child sees only the environment it is given: no HOME of ours.
  EXPECT_EQ(result.out, "zero|first word|hello there|no home|/tmp\nfrom stdin\n");
  EXPECT_EQ(result.err, "oops\n");
}

TEST(ChildProcess, ReportsWhyItCouldNotStart) {
  struct Case {
    const char *what;
    ChildCommand child;
    int exec_errno;
  };
  ChildCommand missing;
  missing.argv = {"/nonexistent/program"};
  ChildCommand no_dir = shell("true");
  no_dir.cwd = "/nonexistent";
  ChildCommand not_executable;
  not_executable.argv = {"/etc/passwd"};
  for (const Case &c :
       {Case{"missing program", missing, ENOENT}, Case{"missing directory", no_dir, ENOENT},
        Case{"not executable", not_executable, EACCES}, Case{"no argv", ChildCommand{}, EINVAL}}) {
    ChildResult result = run_child(c.child);
    EXPECT_FALSE(result.started) << c.what;
    EXPECT_EQ(result.exec_errno, c.exec_errno) << c.what;
  }
}

TEST(ChildProcess, ASignalEndsWith128PlusItsNumber) {
  ChildResult result = run_child(shell("kill -TERM $$"));
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 128 + SIGTERM);
  EXPECT_FALSE(result.timed_out);
}

TEST(ChildProcess, TheDeadlineKillsTheWholeGroup) {
  // The background child keeps the output open: both go at the deadline.
  auto start = std::chrono::steady_clock::now();
  ChildResult result = run_child(shell("sleep 30 & echo $!; wait", 300));
  EXPECT_LT(seconds_since(start), 10);
  ASSERT_TRUE(result.started);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.exit_code, 128 + SIGKILL);
  pid_t background = static_cast<pid_t>(std::atoi(result.out.c_str()));
  ASSERT_GT(background, 0);
  for (int i = 0; i < 100 && alive(background); ++i) usleep(10000);
  EXPECT_FALSE(alive(background)) << "the background process outlived the deadline";
}

TEST(ChildProcess, TheDeadlineHoldsForAProgramThatClosedItsOutput) {
  auto start = std::chrono::steady_clock::now();
  ChildResult result = run_child(shell("echo before; exec >&- 2>&-; sleep 30", 300));
  EXPECT_LT(seconds_since(start), 10);
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.out, "before\n");
}

}  // namespace
