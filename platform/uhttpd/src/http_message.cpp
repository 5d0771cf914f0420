/*
 * Implements the header look-ups and edits, which compare names without regard to case, and the
 * error page and date text used in answers.
 */
#include "http_message.h"

#include <strings.h>

namespace uhttpd {
namespace {

// The result points into the list and is valid only until the list changes.
const std::pair<std::string, std::string> *find_header(const HeaderList &headers,
                                                       const char *name) {
  for (const auto &header : headers)
    if (strcasecmp(header.first.c_str(), name) == 0) return &header;
  return nullptr;
}

}  // namespace

bool Request::has_header(const char *name) const { return find_header(headers, name) != nullptr; }

std::string Request::header(const char *name) const {
  const auto *found = find_header(headers, name);
  return found ? found->second : std::string();
}

void Response::set_header(const std::string &name, const std::string &value) {
  // erase returns the element after the removed one, so the iterator advances in just one of the
  // two cases.
  for (auto it = headers.begin(); it != headers.end();)
    it = strcasecmp(it->first.c_str(), name.c_str()) == 0 ? headers.erase(it) : it + 1;
  headers.emplace_back(name, value);
}

std::string Response::header(const char *name) const {
  const auto *found = find_header(headers, name);
  return found ? found->second : std::string();
}

void Response::set_content(std::string content, const std::string &type) {
  body = std::move(content);
  set_header("Content-Type", type);
}

// Replaces status, body and Content-Type; other headers already in the response stay.
void error_page(Response &res, int status, const char *title, const char *text) {
  res.status = status;
  res.set_content(std::string("<h1>") + title + "</h1>" + text + "\n", "text/html");
}

std::string http_date(time_t t) {
  char text[64];
  struct tm tm;
  gmtime_r(&t, &tm);
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return text;
}

bool parse_http_date(const std::string &text, time_t *out) {
  // Zeroed first, because strptime sets only the fields its format names.
  struct tm tm {};
  const char *end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
  // On text that does not match, *out is left untouched.
  if (!end) return false;
  *out = timegm(&tm);
  return true;
}

}  // namespace uhttpd
