// A request as the handlers see it and the response they answer with,
// independent of the HTTP library that reads and writes them.
#pragma once

#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace uhttpd {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Endpoint {
  std::string address;
  unsigned short port = 0;
};

struct Request {
  std::string method;   // "GET", "POST", ...
  std::string target;   // as sent: path and query
  std::string path;     // decoded, runs of slashes made one
  std::string query;    // what follows '?', as sent
  std::string version;  // "HTTP/1.1"
  HeaderList headers;   // as sent, in order
  std::string body;
  Endpoint remote, local;

  // Header look-ups ignore the case of the name; the first one counts.
  bool has_header(const char *name) const;
  std::string header(const char *name) const;
};

struct Response {
  int status = 200;
  HeaderList headers;
  std::string body;

  // Replaces every header of that name.
  void set_header(const std::string &name, const std::string &value);
  std::string header(const char *name) const;
  void set_content(std::string content, const std::string &type);
};

// The small HTML page of an error status.
void error_page(Response &res, int status, const char *title, const char *text);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string http_date(time_t t);
bool parse_http_date(const std::string &text, time_t *out);

}  // namespace uhttpd
