#include "platform/text.h"

#include <cstring>
#include <fstream>
#include <sstream>

namespace platform {

std::string trim(const std::string &text) {
  const char *blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

void trim_in_place(char *text) {
  std::string kept = trim(text);
  memcpy(text, kept.c_str(), kept.size() + 1);
}

std::optional<std::string> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

}  // namespace platform
