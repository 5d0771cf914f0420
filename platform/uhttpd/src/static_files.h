// Static files under the document root, with the validators a browser
// caches by: ETag (inode, size and modification time) and Last-Modified,
// answered with 304 when the browser's copy is current.
#pragma once

#include <string>

#include "http_message.h"

namespace uhttpd {

// A file of the document root as a request path names it.
struct StaticTarget {
  enum Kind { kFile, kRedirect, kForbidden, kNotFound } kind = kNotFound;
  std::string file;      // kFile: absolute path
  std::string location;  // kRedirect: the directory's path with a slash
};

// Resolves `url_path` (decoded) under `docroot`: directories serve their
// index file and are first redirected to the path with a trailing slash;
// nothing outside the document root is reachable, links included.
StaticTarget resolve_static(const std::string &docroot, const std::string &url_path);

void serve_static(const std::string &docroot, const Request &req, Response &res);

}  // namespace uhttpd
