/*
 * Reduces a path to one spelling by splitting it at slashes and rebuilding it from the parts it
 * keeps, and matches text against wildcard patterns with fnmatch(3).
 */
#include "path_rules.h"

#include <fnmatch.h>

#include <vector>

namespace rpcd {

bool normalize_path(const std::string &path, std::string *out) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return false;
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(pos, end - pos);
    if (part == "..") {
      // At the root ".." has nothing to drop, so "/../a/./b//" gives "/a/b".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    pos = end + 1;
  }
  std::string result;
  for (const std::string &part : parts) result += "/" + part;
  *out = result.empty() ? "/" : result;
  return true;
}

bool pattern_matches(const std::string &pattern, const std::string &text) {
  if (text.find('\0') != std::string::npos) return false;  // fnmatch would see only a part
  // FNM_NOESCAPE makes a backslash in a pattern an ordinary character.
  return fnmatch(pattern.c_str(), text.c_str(), FNM_NOESCAPE) == 0;
}

}  // namespace rpcd
