// Name rules and the generated names of anonymous sections.
#include <cstdio>

#include "uci/format.h"

namespace uci {

namespace {
bool is_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
}  // namespace

bool valid_name(const std::string &name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!is_word_char(c)) return false;
  return true;
}

bool valid_type(const std::string &type) {
  if (type.empty()) return false;
  for (unsigned char c : type)
    if (c < 33 || c > 126) return false;
  return true;
}

bool valid_package_name(const std::string &name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!is_word_char(c) && c != '-') return false;
  return true;
}

std::string anonymous_name(unsigned ordinal, const std::string &type) {
  // The type's hash keeps names of different types apart; the ordinal
  // keeps them unique inside the package.
  unsigned hash = ~0u;
  for (unsigned char c : type) hash = ((hash << 5) + hash) + c;
  char buf[16];
  std::snprintf(buf, sizeof buf, "cfg%02x%04x", ordinal, hash & 0xffffu);
  return buf;
}

}  // namespace uci
