// The environment every process of the simulated router starts with.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

// Router defaults (PATH, HOME, Lua paths), the host's ROUTER_* variables and
// TERM, then the --env entries, later ones winning.
// Call take_root_password first: ROUTER_PASSWORD must not be among them.
std::vector<std::string> router_environment(const std::vector<std::string> &extra);

// Root's password from ROUTER_PASSWORD in the --env entries (the last one
// wins) or else in the host's environment; false when it is unset or empty.
// Only the boot step that sets root's password may see it, so it is removed
// from `extra` and from the environment, and wiped from this process's
// original environment block and command line, which the router would
// otherwise show as /proc/1/environ and /proc/1/cmdline.
bool take_root_password(std::vector<std::string> *extra, int argc, char **argv,
                        std::string *password);

// Replaces the calling process's environment.
void apply_environment(const std::vector<std::string> &env);

}  // namespace sandbox
