// The three transfer requests of the web interface, each a CGI request
// (POST) answered on standard output:
//   cgi-upload    multipart fields sessionid, filename (the path to write),
//                 filemode (octal, default 600), filedata (the file);
//                 replies {"size", "checksum" (MD5), "sha256sum"}
//   cgi-download  fields sessionid, path, filename (the name the browser
//                 saves it under), mimetype; replies the file
//   cgi-backup    field sessionid; replies the settings archive that
//                 `sysupgrade --create-backup -` makes
// A session needs the grant ("cgi-io", "upload", "write"), ("cgi-io",
// "download", "read") or ("cgi-io", "backup", "read"), and for a file the
// "write" or "read" right on its path, also on the path its links lead to.
#pragma once

#include <string>

namespace cgi_io {

struct Request {
  std::string method;
  std::string content_type;
  std::string body;
};

int upload(const Request &request);
int download(const Request &request);
int backup(const Request &request);

}  // namespace cgi_io
