// Pid 1 of the simulated router: builds the root, optionally boots the
// service manager, runs the command and tears everything down after it.
#pragma once

#include "options.h"
#include "root_layout.h"

namespace sandbox {

// Runs inside the new namespaces; returns the exit status for the sandbox.
int run_supervisor(const Options &options, const RootLayout &layout, const std::string &cwd);

}  // namespace sandbox
