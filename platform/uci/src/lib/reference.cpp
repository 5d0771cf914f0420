// Parses "package[.section[.option]][=value]".
#include "uci/reference.h"

namespace uci {

// Reads the text from left to right with one position, pos, and refuses an empty package, section
// or option. "a.b.c=d" gives package a, section b, option c and value d. When it returns false,
// ref may hold the parts read so far.
bool parse_reference(const std::string &text, Reference &ref) {
  ref = Reference();
  size_t pos = 0;
  auto take_until = [&](const char *stops) {
    size_t end = text.find_first_of(stops, pos);
    if (end == std::string::npos) end = text.size();
    std::string part = text.substr(pos, end - pos);
    pos = end;
    return part;
  };

  ref.package = take_until(".=");
  if (ref.package.empty()) return false;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    if (pos < text.size() && text[pos] == '@') {
      // "@type[N]": the type may hold dots, so read to the bracket.
      size_t close = text.find(']', pos);
      if (close == std::string::npos) return false;
      ref.section = text.substr(pos, close + 1 - pos);
      pos = close + 1;
    } else {
      ref.section = take_until(".=");
    }
    if (ref.section.empty()) return false;
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      // Only "=" ends the option, so further dots stay in it: "a.b.c.d" gives option "c.d".
      ref.option = take_until("=");
      if (ref.option.empty()) return false;
    }
  }
  if (pos < text.size()) {
    if (text[pos] != '=') return false;
    // Tells "a.b=", whose value is empty, from "a.b", which has none.
    ref.has_value = true;
    ref.value = text.substr(pos + 1);
  }
  return true;
}

}  // namespace uci
