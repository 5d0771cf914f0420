#include "shell_json.h"

namespace jshn {

std::string shell_quote(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";  // close, escaped quote, reopen
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

}  // namespace jshn
