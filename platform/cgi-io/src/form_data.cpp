/*
 * Decodes the two request body formats. The urlencoded path cuts the text at "&" and "=" and
 * unescapes both halves. The multipart path takes the boundary from the Content-Type, walks the
 * body from delimiter to delimiter and hands the text between two of them to a part parser.
 * Results go to the caller's containers as parsing proceeds, so entries found before a failure
 * stay there.
 */
#include "form_data.h"

#include <cctype>
#include <string>
#include <strings.h>

namespace cgi_io {
namespace {

bool url_decode(const std::string &in, std::string *out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      *out += ' ';
    } else if (in[i] == '%') {
      // The digits are tested first because stoi throws on text like "zz" and accepts a sign or
      // leading blank. "%4a" passes and yields byte 74, "J"; "%4" is too short and fails.
      if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
          !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
        return false;
      *out += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      *out += in[i];
    }
  }
  return true;
}

// The value of parameter `key` in a header value ('form-data; name="x"').
std::string header_parameter(const std::string &value, const std::string &key) {
  size_t pos = 0;
  while ((pos = value.find(';', pos)) != std::string::npos) {
    ++pos;
    while (pos < value.size() && value[pos] == ' ') ++pos;
    // Matching starts right after ";" and blanks, so "name" does not hit inside "filename". The
    // "=" test rejects longer names, and runs only after a match, when its offset is known to lie
    // within the value.
    if (strncasecmp(value.c_str() + pos, key.c_str(), key.size()) != 0 ||
        value.compare(pos + key.size(), 1, "=") != 0)
      continue;
    pos += key.size() + 1;
    if (pos < value.size() && value[pos] == '"') {
      size_t end = value.find('"', pos + 1);
      return end == std::string::npos ? "" : value.substr(pos + 1, end - pos - 1);
    }
    size_t end = value.find(';', pos);
    return value.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  }
  return "";
}

bool parse_part(const std::string &text, FormPart *part, std::string *error) {
  size_t head_end = text.find("\r\n\r\n");
  if (head_end == std::string::npos) {
    *error = "a part without a header";
    return false;
  }
  size_t pos = 0;
  while (pos < head_end) {
    size_t eol = text.find("\r\n", pos);
    // The blank line that ends the header supplies a line end at head_end at the latest, so eol is
    // always found.
    std::string line = text.substr(pos, eol - pos);
    pos = eol + 2;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (colon != 19 || strncasecmp(line.c_str(), "Content-Disposition", colon) != 0) continue;
    std::string value = line.substr(colon + 1);
    part->name = header_parameter(value, "name");
    // Set even for filename="", so an empty file name still marks a file part.
    part->is_file = value.find("filename=") != std::string::npos;
    part->filename = header_parameter(value, "filename");
  }
  if (part->name.empty()) {
    *error = "a part without a name";
    return false;
  }
  part->data = text.substr(head_end + 4);
  return true;
}

}  // namespace

bool parse_urlencoded(const std::string &text, std::map<std::string, std::string> *fields) {
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t amp = text.find('&', pos);
    // After a trailing "&", pos equals the text size; substr then gives an empty pair, which is
    // skipped.
    std::string pair = text.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos);
    if (!pair.empty()) {
      size_t eq = pair.find('=');
      std::string name, value;
      if (!url_decode(pair.substr(0, eq), &name) ||
          !url_decode(eq == std::string::npos ? "" : pair.substr(eq + 1), &value))
        return false;
      fields->emplace(name, value);
    }
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return true;
}

std::string multipart_boundary(const std::string &content_type) {
  if (strncasecmp(content_type.c_str(), "multipart/form-data", 19) != 0) return "";
  return header_parameter(content_type, "boundary");
}

bool parse_multipart(const std::string &body, const std::string &boundary,
                     std::vector<FormPart> *parts, std::string *error) {
  const std::string delimiter = "--" + boundary;
  if (boundary.empty() || body.compare(0, delimiter.size(), delimiter) != 0) {
    *error = "the body does not start with the boundary";
    return false;
  }
  size_t pos = delimiter.size();
  for (;;) {
    if (body.compare(pos, 2, "--") == 0) return true;  // the closing delimiter
    if (body.compare(pos, 2, "\r\n") != 0) {
      *error = "a boundary not followed by a line end";
      return false;
    }
    pos += 2;
    // The line end before a delimiter belongs to the delimiter, not to the data. With boundary "B"
    // the search is for "\r\n--B", and pos later moves past those five bytes.
    size_t next = body.find("\r\n" + delimiter, pos);
    if (next == std::string::npos) {
      *error = "no closing boundary";
      return false;
    }
    FormPart part;
    if (!parse_part(body.substr(pos, next - pos), &part, error)) return false;
    parts->push_back(std::move(part));
    pos = next + 2 + delimiter.size();
  }
}

}  // namespace cgi_io
