// Runs one program to its end: given argument vector, environment, working
// directory and standard input, with what it writes on standard output and
// error collected, and a time limit. No shell is involved: argv[0] (or
// `program`) is the path that is executed.
//
// The child runs in a session and process group of its own; when the time
// is up the whole group is killed, so that what the program started goes
// with it. The time limit covers everything: a program that closes its
// output and lingers is killed at the deadline as well.
//
// Safe to call from several threads at once: everything the child needs is
// prepared before the fork. SIGPIPE from a child that does not read its
// input never reaches the caller.
#pragma once

#include <string>
#include <vector>

namespace platform {

struct ChildCommand {
  std::vector<std::string> argv;  // argv[0]: absolute path of the program
  std::string program;            // the file executed when it is not argv[0]
  std::vector<std::string> env;   // "NAME=VALUE"; the child sees only these
  std::string cwd = "/";
  std::string input;       // written to the child's standard input
  int timeout_ms = 30000;  // the child is killed after this long
};

struct ChildResult {
  bool started = false;  // false: fork/exec failed (exec_errno says why)
  int exec_errno = 0;
  bool timed_out = false;  // killed at the deadline (exit_code 128 + 9 then)
  int exit_code = -1;      // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

ChildResult run_child(const ChildCommand &child);

// This process's environment as "NAME=VALUE" entries, for a child that is
// to see what its caller sees.
std::vector<std::string> current_environment();

}  // namespace platform
