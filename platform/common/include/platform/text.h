// Small text and file helpers the stand-ins share.
#pragma once

#include <optional>
#include <string>

namespace platform {

// `text` without the blanks (space, tab, CR, LF) at either end.
std::string trim(const std::string &text);

// The same in place, for a NUL-terminated buffer.
void trim_in_place(char *text);

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> read_file(const std::string &path);

}  // namespace platform
