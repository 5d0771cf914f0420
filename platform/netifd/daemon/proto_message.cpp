/*
 * Checks a handler's JSON message and copies it into a ProtoMessage. parse_proto_message() resets
 * the output, picks the branch for the action and leaves the larger shapes to parse_update() and
 * string_items(). Strings are copied, so the result does not depend on the JSON object afterwards.
 * After a false return the output may be partly filled and only *error is meaningful.
 */
#include "proto_message.h"

#include <platform/json.h>

namespace netifd {
namespace {

// A mask length as a number or as digits: 0 to 32, else -1.
int mask_length(json_object *mask) {
  if (json_object_is_type(mask, json_type_int)) {
    // The range is tested on the 64-bit value, before narrowing: 4294967320 cast to a 32-bit int
    // would otherwise pass as 24.
    int64_t n = json_object_get_int64(mask);
    return n >= 0 && n <= 32 ? static_cast<int>(n) : -1;
  }
  if (!json_object_is_type(mask, json_type_string)) return -1;
  return prefix_length(json_object_get_string(mask));
}

// Every item of array member `key` as a non-empty string.
bool string_items(json_object *message, const char *key, std::vector<std::string> *out,
                  std::string *error) {
  json_object *array = platform::get_typed(message, key, json_type_array);
  if (!array || json_object_array_length(array) == 0) {
    *error = std::string("\"") + key + "\" must be a non-empty array";
    return false;
  }
  // Items are appended as they are checked, so a bad third item leaves the first two in *out. The
  // vector starts empty because parse_proto_message() has just reset the message.
  for (size_t i = 0; i < json_object_array_length(array); ++i) {
    json_object *item = json_object_array_get_idx(array, i);
    if (!json_object_is_type(item, json_type_string) || json_object_get_string_len(item) == 0) {
      *error = std::string("\"") + key + "\" must hold non-empty texts";
      return false;
    }
    out->push_back(json_object_get_string(item));
  }
  return true;
}

bool parse_update(json_object *message, ProtoMessage *out, std::string *error) {
  // The test is on the pointer, not on the flag: "up":false is present and accepted, a missing
  // "up" is an error.
  json_object *up = platform::get_typed(message, "up", json_type_boolean);
  if (!up) {
    *error = "\"up\" must be a boolean";
    return false;
  }
  out->up = json_object_get_boolean(up);
  if (json_object *ifname = platform::get_typed(message, "ifname", json_type_string))
    out->link.l3_device = json_object_get_string(ifname);
  json_object *addresses;
  // An update without addresses is valid and leaves the list empty.
  if (!json_object_object_get_ex(message, "ipv4-address", &addresses)) return true;
  if (!json_object_is_type(addresses, json_type_array)) {
    *error = "\"ipv4-address\" must be an array";
    return false;
  }
  for (size_t i = 0; i < json_object_array_length(addresses); ++i) {
    json_object *entry = json_object_array_get_idx(addresses, i);
    json_object *address = platform::get_typed(entry, "address", json_type_string), *mask;
    Ipv4Address parsed;
    if (address) parsed.address = json_object_get_string(address);
    // Without a mask the prefix keeps the default of Ipv4Address. A mask that is present but
    // invalid sets -1, which the check below refuses.
    if (json_object_object_get_ex(entry, "mask", &mask)) parsed.prefix = mask_length(mask);
    // One bad entry fails the whole message, even if the entries before it were good.
    if (!address || !is_ipv4(parsed.address) || parsed.prefix < 0) {
      *error = "invalid IPv4 address or mask";
      return false;
    }
    out->link.ipv4.push_back(parsed);
  }
  return true;
}

}  // namespace

bool parse_proto_message(json_object *message, ProtoMessage *out, std::string *error) {
  *out = ProtoMessage{};
  json_object *action = platform::get_typed(message, "action", json_type_string);
  // An action that is missing or not a string becomes the empty name, which matches no branch and
  // ends in "no action" at the bottom.
  std::string name = action ? json_object_get_string(action) : "";
  if (name == "update") {
    out->action = ProtoMessage::Action::update;
    return parse_update(message, out, error);
  }
  if (name == "run") {
    out->action = ProtoMessage::Action::run;
    return string_items(message, "command", &out->command, error);
  }
  if (name == "kill") {
    out->action = ProtoMessage::Action::kill;
    json_object *signal;
    // Without the member the default of 15 stands.
    if (!json_object_object_get_ex(message, "signal", &signal)) return true;
    // A signal of another type, such as the text "9", becomes 0 and so fails the same range check
    // as a bad number.
    int64_t n = json_object_is_type(signal, json_type_int) ? json_object_get_int64(signal) : 0;
    if (n < 1 || n > 64) {
      *error = "\"signal\" must be a signal number";
      return false;
    }
    out->signal = static_cast<int>(n);
    return true;
  }
  if (name == "error") {
    out->action = ProtoMessage::Action::error;
    return string_items(message, "codes", &out->codes, error);
  }
  if (name == "block_restart") {
    out->action = ProtoMessage::Action::block_restart;
    return true;
  }
  if (name == "available") {
    out->action = ProtoMessage::Action::available;
    json_object *available = platform::get_typed(message, "available", json_type_boolean);
    if (!available) {
      *error = "\"available\" must be a boolean";
      return false;
    }
    out->available = json_object_get_boolean(available);
    return true;
  }
  *error = action ? "unknown action \"" + name + "\"" : "no action";
  return false;
}

}  // namespace netifd
