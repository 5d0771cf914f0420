// Owning json-c references, and the member lookups the stand-ins repeat.
//
// One rule for ownership: a reference that a piece of code must put is held
// in a JsonPtr from the moment it is made (json_object_new_*, parsing, a
// reply received, json_object_get) until it is handed on with release() to
// whoever puts it then (json_object_object_add, a reply the caller puts).
// Borrowed pointers (members, array items, arguments) stay plain.
//
// Header only, so that the bus and store libraries can use it without
// anything of it reaching the programs that link them.
#pragma once

#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

namespace platform {

struct JsonPut {
  void operator()(json_object *object) const { json_object_put(object); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

// A reference of its own to a borrowed `object` (null stays null).
inline JsonPtr json_ref(json_object *object) { return JsonPtr(json_object_get(object)); }

// The member `key` of `object` when it has type `type`; null otherwise
// (also for a null `object`).
inline json_object *get_typed(json_object *object, const char *key, json_type type) {
  json_object *value = nullptr;
  if (!object || !json_object_object_get_ex(object, key, &value) ||
      !json_object_is_type(value, type))
    return nullptr;
  return value;
}

// The member `key` of `object` when it is a string, whole (NUL bytes
// included: users of the text that need C strings refuse those).
inline bool get_string(json_object *object, const char *key, std::string *out) {
  json_object *value = get_typed(object, key, json_type_string);
  if (!value) return false;
  out->assign(json_object_get_string(value),
              static_cast<size_t>(json_object_get_string_len(value)));
  return true;
}

// The same as a value: "" when the member is missing or no string.
inline std::string string_member(json_object *object, const char *key) {
  std::string text;
  get_string(object, key, &text);
  return text;
}

// `text` as one JSON value followed by nothing but JSON white space; null
// when it is not.
inline JsonPtr parse_json_text(const std::string &text) {
  json_tokener *tokener = json_tokener_new();
  JsonPtr value(json_tokener_parse_ex(tokener, text.data(), static_cast<int>(text.size())));
  bool whole =
      value && json_tokener_get_error(tokener) == json_tokener_success &&
      text.find_first_not_of(" \t\r\n", json_tokener_get_parse_end(tokener)) == std::string::npos;
  json_tokener_free(tokener);
  if (!whole) value.reset();
  return value;
}

// A new array of strings; the caller owns it.
inline json_object *string_array(const std::vector<std::string> &items) {
  json_object *array = json_object_new_array();
  for (const std::string &item : items)
    json_object_array_add(array, json_object_new_string(item.c_str()));
  return array;
}

}  // namespace platform
