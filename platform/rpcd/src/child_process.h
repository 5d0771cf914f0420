// Runs one program with a given argument vector and environment, feeds it
// its standard input and collects what it writes, with a time limit.
// No shell is involved: argv[0] is the path that is executed.
#pragma once

#include <string>
#include <vector>

namespace router {

struct ChildCommand {
  std::vector<std::string> argv;  // argv[0]: absolute path of the program
  std::string program;            // the file executed when it is not argv[0]
  std::vector<std::string> env;   // "NAME=VALUE"; the child sees only these
  std::string cwd = "/";
  std::string input;              // written to the child's standard input
  int timeout_ms = 30000;         // the child is killed after this long
};

struct ChildResult {
  bool started = false;    // false: fork/exec failed (exec_errno says why)
  int exec_errno = 0;
  bool timed_out = false;
  int exit_code = -1;      // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

ChildResult run_child(const ChildCommand &child);

}  // namespace router
