/*
 * Sends and receives length-prefixed JSON objects over a descriptor. The sending half is frame(),
 * which builds the bytes, and write_all(), which pushes them out. The receiving half is
 * read_message(), which reads the header, sizes the body from it and hands the text to parse(). No
 * state is kept between calls, so after a failed read the stream may stand in the middle of a
 * message.
 */
#include "wire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace ubus::wire {

std::string frame(json_object *msg) {
  size_t len = 0;
  const char *text = json_object_to_json_string_length(
      msg, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE, &len);
  // The text belongs to msg, so it is copied behind the header; a length of 300 gives the header
  // bytes 0, 0, 1, 44.
  std::string out;
  out.reserve(header_size + len);
  out.push_back(static_cast<char>((len >> 24) & 0xff));
  out.push_back(static_cast<char>((len >> 16) & 0xff));
  out.push_back(static_cast<char>((len >> 8) & 0xff));
  out.push_back(static_cast<char>(len & 0xff));
  out.append(text, len);
  return out;
}

uint32_t frame_length(const unsigned char *header) {
  return (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) |
         uint32_t(header[3]);
}

platform::JsonPtr parse(const char *data, size_t len) {
  if (len == 0 || len > max_delivered) return nullptr;
  json_tokener *tok = json_tokener_new_ex(64);
  if (!tok) return nullptr;
  platform::JsonPtr obj(json_tokener_parse_ex(tok, data, static_cast<int>(len)));
  // The parse end must equal len, so "{}x" is refused: parsing stops at 2 of 3 bytes.
  bool whole = json_tokener_get_error(tok) == json_tokener_success &&
               static_cast<size_t>(json_tokener_get_parse_end(tok)) == len;
  json_tokener_free(tok);
  if (!whole || !json_object_is_type(obj.get(), json_type_object)) obj.reset();
  return obj;
}

// 1: all read; 0: end of stream before the first byte; -1: error or short read.
static int read_exact(int fd, char *buf, size_t len) {
  size_t done = 0;
  while (done < len) {
    ssize_t n = read(fd, buf + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) return done == 0 ? 0 : -1;
    done += static_cast<size_t>(n);
  }
  return 1;
}

int read_message(int fd, platform::JsonPtr *msg) {
  unsigned char header[header_size];
  int r = read_exact(fd, reinterpret_cast<char *>(header), header_size);
  if (r <= 0) return r;
  uint32_t len = frame_length(header);
  // Checked before the body is allocated, since a header can announce almost 4 GiB.
  if (len == 0 || len > max_delivered) return -1;
  std::string body(len, '\0');
  // A stream that ends right after the header makes read_exact() return 0, which is an error here
  // because a message was promised.
  if (read_exact(fd, &body[0], len) != 1) return -1;
  *msg = parse(body.data(), body.size());
  return *msg ? 1 : -1;
}

bool write_all(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool get_int(json_object *obj, const char *key, int64_t *out) {
  json_object *v = nullptr;
  if (!json_object_object_get_ex(obj, key, &v) || !json_object_is_type(v, json_type_int))
    return false;
  *out = json_object_get_int64(v);
  return true;
}

bool get_optional_object(json_object *obj, const char *key, json_object **out) {
  json_object *v = nullptr;
  *out = nullptr;
  // json-c represents a JSON null as a null pointer, so an explicit null counts as absent. A found
  // object is borrowed from obj and must not be released separately.
  if (!json_object_object_get_ex(obj, key, &v) || v == nullptr) return true;
  if (!json_object_is_type(v, json_type_object)) return false;
  *out = v;
  return true;
}

}  // namespace ubus::wire
