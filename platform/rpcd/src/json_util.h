// Small helpers over json-c for reading call arguments and building replies.
#pragma once

#include <json-c/json.h>

#include <memory>
#include <string>
#include <vector>

namespace rpcd {

struct JsonDeleter {
  void operator()(json_object *o) const { json_object_put(o); }
};
using JsonPtr = std::unique_ptr<json_object, JsonDeleter>;

// The member `key` of `obj` when it is a string, whole (NUL bytes included:
// users of the text that need C strings refuse those).
inline bool get_string(json_object *obj, const char *key, std::string *out) {
  json_object *value = nullptr;
  if (!obj || !json_object_object_get_ex(obj, key, &value) ||
      !json_object_is_type(value, json_type_string))
    return false;
  out->assign(json_object_get_string(value), static_cast<size_t>(json_object_get_string_len(value)));
  return true;
}

// The member `key` of `obj` when it has type `type`; null otherwise.
inline json_object *get_typed(json_object *obj, const char *key, json_type type) {
  json_object *value = nullptr;
  if (!obj || !json_object_object_get_ex(obj, key, &value) || !json_object_is_type(value, type))
    return nullptr;
  return value;
}

inline json_object *string_array(const std::vector<std::string> &items) {
  json_object *array = json_object_new_array();
  for (const std::string &item : items) json_object_array_add(array, json_object_new_string(item.c_str()));
  return array;
}

}  // namespace rpcd
