// Path handling for file grants: paths are compared against the grants'
// patterns only in their normal form, so "/etc/openvpn/../shadow" cannot
// pass for a path under /etc/openvpn.
#pragma once

#include <string>

namespace rpcd {

// Absolute path with "." and ".." resolved lexically, repeated and trailing
// slashes removed ("/" stays "/"). False for relative paths and embedded NULs.
bool normalize_path(const std::string &path, std::string *out);

// Shell-style wildcard match of a grant's pattern ("*", "?", "[...]"); a
// "*" also spans slashes, so "/*" covers every path. A text holding a NUL
// byte matches nothing.
bool pattern_matches(const std::string &pattern, const std::string &text);

}  // namespace rpcd
