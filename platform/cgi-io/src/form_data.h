// The two encodings of an HTML form that the transfer requests use:
// application/x-www-form-urlencoded and multipart/form-data.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace cgi_io {

// "a=1&b=x%20y" -> {a: "1", b: "x y"} ("+" is a blank); a repeated name
// keeps its first value. False for a malformed escape.
bool parse_urlencoded(const std::string &text, std::map<std::string, std::string> *fields);

struct FormPart {
  std::string name;
  std::string filename;  // empty unless the part is a file
  bool is_file = false;
  std::string data;
};

// The boundary named by a multipart/form-data Content-Type, "" when there
// is none.
std::string multipart_boundary(const std::string &content_type);

// The parts of a multipart/form-data body in their order. False, with the
// reason in *error, for a body that does not follow the boundary framing.
bool parse_multipart(const std::string &body, const std::string &boundary,
                     std::vector<FormPart> *parts, std::string *error);

}  // namespace cgi_io
