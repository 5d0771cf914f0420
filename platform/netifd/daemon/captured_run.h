// Runs a short program to its end and keeps what it prints: how the manager
// asks each handler script for its description. A program that takes too
// long is killed with its process group.
#pragma once

#include <string>
#include <vector>

namespace netifd {

struct CapturedRun {
  bool finished = false;  // ended on its own within the time
  int wait_status = 0;
  std::string output;     // standard output; standard error goes to ours
};

// Blocks for at most `timeout` seconds (plus the moment a kill takes).
CapturedRun run_captured(const std::vector<std::string> &argv, const std::string &cwd, double timeout);

}  // namespace netifd
