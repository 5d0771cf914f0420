// The order in which the boot runs its scripts.
#pragma once

#include <string>
#include <vector>

namespace procd {

// First-boot scripts: by file name.
std::vector<std::string> uci_defaults_order(std::vector<std::string> names);

// Start links "S<number><name>": ascending number, equal numbers by file
// name; entries that are not start links are left out.
std::vector<std::string> start_link_order(const std::vector<std::string> &names);

// The file names in a directory ("" entries and dot files left out).
std::vector<std::string> directory_entries(const std::string &dir);

}  // namespace procd
