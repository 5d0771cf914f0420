/*
 * Converts request targets to decoded paths and paths back to their encoded form. split_target
 * drops scheme and host, cuts off the query, decodes the rest once and then collapses slashes, in
 * that order. encode_path is the way back for a path that goes into a header.
 */
#include "url_path.h"

#include <cctype>
#include <cstring>

namespace uhttpd {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes; a '%' not followed by two hexadecimal digits stays.
std::string decode(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    int high = -1, low = -1;
    // Both digits must lie within the text, so a final "%4" is copied as it is, while "%2F" gives
    // 2 * 16 + 15 = 47, a slash. Decoded bytes are not looked at again: "%252F" becomes "%2F".
    if (text[i] == '%' && i + 2 < text.size() && (high = hex_value(text[i + 1])) >= 0 &&
        (low = hex_value(text[i + 2])) >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

bool split_target(const std::string &target, std::string *path, std::string *query) {
  size_t begin = 0;
  if (target.compare(0, 7, "http://") == 0 || target.compare(0, 8, "https://") == 0) {
    size_t host = target.find("//") + 2;
    begin = target.find_first_of("/?", host);
    if (begin == std::string::npos) begin = target.size();
  } else if (target.empty() || target[0] != '/') {
    return false;
  }
  // The query is cut off before decoding, so "/a%3Fb?x=1" has the path "/a?b" and the query "x=1".
  size_t question = target.find('?', begin);
  std::string raw =
      target.substr(begin, question == std::string::npos ? std::string::npos : question - begin);
  *query = question == std::string::npos ? std::string() : target.substr(question + 1);
  std::string decoded = decode(raw.empty() ? "/" : raw);
  if (decoded.find('\0') != std::string::npos || decoded[0] != '/') return false;
  path->clear();
  // Running after decode, this also joins slashes sent as "%2F": "/%2Fname" becomes "/name".
  for (char c : decoded)
    if (c != '/' || path->empty() || path->back() != '/') *path += c;
  return true;
}

std::string encode_path(const std::string &path) {
  static const char kKept[] = "-._~/!$&'()*+,;=:@";
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    // strchr also finds the string's ending NUL, so without the test of c a zero byte would be
    // kept unencoded.
    if (std::isalnum(c) || (c && std::strchr(kKept, c))) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace uhttpd
