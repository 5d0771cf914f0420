// Fixtures shared by the RPC server's tests: scratch directories and files
// (tests/lib), and JSON in and out of the objects' methods.
#pragma once

#include <json-c/json.h>

#include <string>

#include "test_files.h"

namespace rpcd_test {

using router_test::read_file;
using router_test::ScratchDir;
using router_test::write_file;

// Parses JSON text written in a test; the caller puts the result.
inline json_object *json(const std::string &text) { return json_tokener_parse(text.c_str()); }

inline std::string text_of(json_object *o) {
  return o ? json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN) : "null";
}

inline json_object *member(json_object *o, const char *key) {
  json_object *value = nullptr;
  json_object_object_get_ex(o, key, &value);
  return value;
}

}  // namespace rpcd_test
