/*
 * Looks up a Content-Type by the text after the last dot in a path's last component, in a fixed
 * table with lowercase keys.
 */
#include "mime_types.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace uhttpd {

std::string content_type_for(const std::string &path) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html"},
      {"htm", "text/html"},
      {"css", "text/css"},
      {"js", "application/javascript"},
      {"json", "application/json"},
      {"txt", "text/plain"},
      {"xml", "text/xml"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"ico", "image/x-icon"},
      {"webp", "image/webp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"eot", "application/vnd.ms-fontobject"},
      {"pdf", "application/pdf"},
      {"gz", "application/x-gzip"},
      {"tar", "application/x-tar"},
      {"zip", "application/zip"},
      {"bin", "application/octet-stream"},
  };
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "/www/v1.2/readme" has its last dot at
  // index 7 and its last slash at 9, so the file counts as having no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return "application/octet-stream";
  std::string extension = path.substr(dot + 1);
  // "LOGO.PNG" is thus looked up as "png". The lambda takes unsigned char because std::tolower is
  // undefined for negative values other than EOF.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto found = types.find(extension);
  return found == types.end() ? "application/octet-stream" : found->second;
}

}  // namespace uhttpd
