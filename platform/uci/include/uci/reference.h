// "package[.section[.option]][=value]" as the command-line tool and the
// Lua module take it; section may be "@type[N]".
#pragma once

#include <string>

namespace uci {

struct Reference {
  std::string package;
  std::string section;
  std::string option;
  std::string value;
  bool has_value = false;
};

// False when the text has no package part or stray separators.
bool parse_reference(const std::string &text, Reference &ref);

}  // namespace uci
