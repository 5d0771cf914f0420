// The environment every process of the simulated router starts with.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

// Router defaults (PATH, HOME, Lua paths), the host's ROUTER_* variables and
// TERM, then the --env entries, later ones winning.
std::vector<std::string> router_environment(const std::vector<std::string> &extra);

// Replaces the calling process's environment.
void apply_environment(const std::vector<std::string> &env);

}  // namespace sandbox
