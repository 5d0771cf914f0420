// Framing of the bus protocol, shared by the daemon and the clients.
//
// Every message is a JSON object, sent as a 4-byte big-endian length followed
// by that many bytes of JSON text.
#pragma once

#include <platform/json.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ubus::wire {

// Largest JSON text the daemon accepts; a client that announces more is dropped.
constexpr size_t max_message = 4 * 1024 * 1024;
constexpr size_t header_size = 4;
// What a client accepts from the daemon: a forwarded message plus the
// daemon's own envelope members.
constexpr size_t max_delivered = max_message + 64 * 1024;

// Header plus compact JSON text of `msg`.
std::string frame(json_object *msg);

// Length announced by a header (header_size bytes).
uint32_t frame_length(const unsigned char *header);

// Parses one message body; null unless it is exactly one JSON object.
platform::JsonPtr parse(const char *data, size_t len);

// Blocking read of one whole message. 1: *msg set; 0: orderly end of stream;
// -1: read error, oversized or malformed message.
int read_message(int fd, platform::JsonPtr *msg);

// Blocking write of all of `data` (no SIGPIPE); false on error.
bool write_all(int fd, const std::string &data);

// Typed member access; false when the member is missing or of another type
// (strings: platform::get_string).
bool get_int(json_object *obj, const char *key, int64_t *out);
// Member that must be an object when present: *out is null when absent.
bool get_optional_object(json_object *obj, const char *key, json_object **out);

}  // namespace ubus::wire
