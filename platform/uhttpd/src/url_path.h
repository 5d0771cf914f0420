// Request targets: the path a handler works with and the form a path takes
// again in a Location header.
#pragma once

#include <string>

namespace uhttpd {

// Splits a request target (origin form "/a/b?q", or absolute form
// "http://host/a/b?q", whose host is ignored) into its decoded path and
// its query as sent. Runs of slashes become one, so "//x" is the local
// path "/x". False for anything else, and for a path that decodes to a
// NUL byte.
bool split_target(const std::string &target, std::string *path, std::string *query);

// `path` with every byte outside the unreserved and path characters
// percent-encoded (backslashes too, which browsers read as slashes).
std::string encode_path(const std::string &path);

}  // namespace uhttpd
