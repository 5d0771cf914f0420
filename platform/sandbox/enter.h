// Runs a command inside an already running simulated router.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

// Joins the namespaces and root of the sandbox whose supervisor has `pid`,
// runs `command` there and returns its exit status.
int enter_and_run(int pid, const std::vector<std::string> &command,
                  const std::vector<std::string> &env, const std::string &cwd);

}  // namespace sandbox
