// Small readers for the text files procd looks at.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace procd {

std::vector<std::string> read_lines(const std::string &path);

// NAME='value' / NAME="value" / NAME=value lines (as /etc/openwrt_release).
std::map<std::string, std::string> read_shell_assignments(const std::string &path);

// Option `option` of the first section of type `type` in a UCI file; "" when absent.
std::string first_section_option(const std::string &uci_file, const std::string &type,
                                 const std::string &option);

}  // namespace procd
