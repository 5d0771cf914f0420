/*
 * Turns a decoded request path into a file, a redirect or an error page, and sends files with
 * cache validators. resolve_static works on the file system and reports a StaticTarget;
 * serve_static acts on its kind and opens a file only for kFile. The document root check compares
 * paths that realpath has resolved, so ".." and links in the request path are already followed by
 * then. A body is read whole into memory, but only after the validators have ruled out a 304.
 */
#include "static_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

#include "mime_types.h"
#include "url_path.h"

namespace uhttpd {
namespace {

// The order is the order of preference: index.html hides a default.htm beside it. A directory with
// none of these ends as kForbidden, since no listing is made.
const char *const kIndexFiles[] = {"index.html", "index.htm", "default.html", "default.htm"};

// realpath needs an existing path, so a missing file, like any other failure, comes back as an
// empty string, which resolve_static reports as kNotFound.
std::string real_path(const std::string &path) {
  char buffer[PATH_MAX];
  return realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Both paths must come from real_path. The slash test keeps the match to whole components: with
// root "/www", "/www/a.css" passes, while "/www2/a.css" shares the first four characters and fails
// on the '2'.
bool inside(const std::string &root, const std::string &path) {
  return path == root || (path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

std::string etag_of(const struct stat &st) {
  // Three 64-bit values take at most 16 hexadecimal digits each; with two dashes, two quotes and
  // the ending NUL that is 53 bytes, within the 80.
  char text[80];
  std::snprintf(text, sizeof text, "\"%llx-%llx-%llx\"", static_cast<unsigned long long>(st.st_ino),
                static_cast<unsigned long long>(st.st_size),
                static_cast<unsigned long long>(st.st_mtime));
  return text;
}

// True when the browser's copy (If-None-Match, else If-Modified-Since) is current.
bool not_modified(const Request &req, const std::string &etag, time_t mtime) {
  // If-None-Match decides alone when present: a mismatch returns false without a look at the date,
  // which would not show a change of size within the same second.
  if (req.has_header("If-None-Match")) {
    std::string tags = req.header("If-None-Match");
    if (tags.find('*') != std::string::npos) return true;
    std::stringstream list(tags);
    std::string tag;
    while (std::getline(list, tag, ',')) {
      // Items after a comma usually start with a blank, which would spoil the exact comparison. An
      // item of blanks only gives npos and is skipped.
      size_t begin = tag.find_first_not_of(" \t");
      size_t end = tag.find_last_not_of(" \t");
      if (begin != std::string::npos && tag.substr(begin, end - begin + 1) == etag) return true;
    }
    return false;
  }
  time_t since;
  return req.has_header("If-Modified-Since") &&
         parse_http_date(req.header("If-Modified-Since"), &since) && mtime <= since;
}

}  // namespace

StaticTarget resolve_static(const std::string &docroot, const std::string &url_path) {
  StaticTarget target;
  std::string root = real_path(docroot);
  if (root.empty() || url_path.empty() || url_path[0] != '/') return target;
  std::string path = real_path(root + url_path);
  if (path.empty()) return target;
  if (!inside(root, path)) {
    target.kind = StaticTarget::kForbidden;
    return target;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return target;
  if (S_ISDIR(st.st_mode)) {
    // Without the slash a browser would resolve the index page's relative links against the
    // parent: "a.css" on "/docs" would become "/a.css" instead of "/docs/a.css".
    if (url_path.back() != '/') {
      target.kind = StaticTarget::kRedirect;
      target.location = url_path + "/";
      return target;
    }
    for (const char *index : kIndexFiles) {
      std::string candidate = path + "/" + index;
      if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        target.kind = StaticTarget::kFile;
        target.file = candidate;
        return target;
      }
    }
    target.kind = StaticTarget::kForbidden;
    return target;
  }
  // Devices, sockets and FIFOs are refused: opening a FIFO for reading can block until a writer
  // comes, and st_size does not give the length of what they deliver.
  if (!S_ISREG(st.st_mode)) {
    target.kind = StaticTarget::kForbidden;
    return target;
  }
  target.kind = StaticTarget::kFile;
  target.file = path;
  return target;
}

void serve_static(const std::string &docroot, const Request &req, Response &res) {
  StaticTarget target = resolve_static(docroot, req.path);
  switch (target.kind) {
    case StaticTarget::kRedirect: {
      // Encoded and built from the collapsed path, so the browser stays on
      // this host: "//name/" (or "/\name/", which browsers read
      // the same) would name another one.
      std::string location = encode_path(target.location);
      if (!req.query.empty()) location += "?" + req.query;
      res.status = 302;
      res.set_header("Location", location);
      return;
    }
    case StaticTarget::kForbidden:
      error_page(res, 403, "Forbidden", "Access to this resource is forbidden.");
      return;
    case StaticTarget::kNotFound:
      error_page(res, 404, "Not Found", "The requested URL was not found on this server.");
      return;
    case StaticTarget::kFile: break;
  }
  // Close-on-exec: CGI programs start while files are being served. The
  // validators come from the file that was opened, not from its name.
  int fd = open(target.file.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    error_page(res, 403, "Forbidden", "Access to this resource is forbidden.");
    return;
  }
  std::string etag = etag_of(st);
  // Both validators are set before the comparison, so that a 304 carries them as well as a full
  // answer.
  res.set_header("ETag", etag);
  res.set_header("Last-Modified", http_date(st.st_mtime));
  if (not_modified(req, etag, st.st_mtime)) {
    close(fd);
    res.status = 304;
    return;
  }
  // read may return less than asked for, so the loop goes on from got. If the file shrank after
  // fstat, read returns 0 early and the resize cuts off the zero bytes that were not filled.
  std::string body(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < body.size()) {
    ssize_t n = read(fd, &body[got], body.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  body.resize(got);
  res.set_content(std::move(body), content_type_for(target.file));
}

}  // namespace uhttpd
