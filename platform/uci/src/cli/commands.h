// The verbs of the `uci` command-line tool.
#pragma once

#include <string>
#include <vector>

#include "uci/cursor.h"

namespace uci_cli {

struct Session {
  uci::Cursor cursor;
  bool quiet = false;
  bool name_anonymous = false;  // -n: export anonymous sections with their names
};

// Exit status of the tool: 0 done, 1 failed, 255 bad usage.
enum Status { ok = 0, failed = 1, usage = 255 };

// Runs one command (args[0] is the verb); `in_batch` forbids nesting.
Status run_command(Session &session, const std::vector<std::string> &args, bool in_batch);

void print_usage();

}  // namespace uci_cli
