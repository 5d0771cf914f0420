// jshn.sh variables -> JSON, starting at the top container J0.
#include "shell_json.h"

#include <cstdlib>
#include <sstream>

namespace jshn {
namespace {

constexpr int max_depth = 64;  // containers refer to each other by name: guard against loops

// Numbers are read leniently: "12abc" as an int gives 12, and text without a leading number gives
// 0.
json_object *build_scalar(const std::string &type, const std::string &value) {
  if (type == "string")
    return json_object_new_string_len(value.data(), static_cast<int>(value.size()));
  if (type == "int") return json_object_new_int64(strtoll(value.c_str(), nullptr, 10));
  if (type == "double") return json_object_new_double(strtod(value.c_str(), nullptr));
  if (type == "boolean") {
    bool truth = !value.empty() && value != "0" && value != "false";
    return json_object_new_boolean(truth);
  }
  return nullptr;  // null, or an unknown type
}

// Without a T_ variable the container is taken as an object, and without K_ it stays empty. The
// root has depth 0, so a container that lists itself nests until depth 65, where an empty one ends
// the recursion.
json_object *build_container(const VariableLookup &lookup, const std::string &cid, int depth) {
  auto type = lookup("T_" + cid);
  bool is_array = type && *type == "array";
  json_object *container = is_array ? json_object_new_array() : json_object_new_object();
  auto names = lookup("K_" + cid);
  if (!names || depth > max_depth) return container;

  std::istringstream words(*names);
  std::string name;
  while (words >> name) {
    std::string var = cid + "_" + name;
    // A listed member with neither variable set becomes an empty string rather than being skipped.
    std::string member_type = lookup("T_" + var).value_or("string");
    std::string value = lookup("V_" + var).value_or("");
    json_object *member;
    // For a container member, V_ holds the child's name, which becomes the cid of the next call.
    if (member_type == "object" || member_type == "array")
      member = build_container(lookup, value, depth + 1);
    else
      member = build_scalar(member_type, value);
    // Adding hands the member's reference to the container, so releasing the root frees the whole
    // tree.
    if (is_array)
      json_object_array_add(container, member);
    else
      json_object_object_add(container, lookup("N_" + var).value_or(name).c_str(), member);
  }
  return container;
}

}  // namespace

// The caller owns the result. Either T_ or K_ of the root is enough to count as a document.
json_object *shell_to_json(const VariableLookup &lookup, const std::string &prefix) {
  std::string root = prefix + "J0";
  if (!lookup("T_" + root) && !lookup("K_" + root)) return nullptr;
  return build_container(lookup, root, 0);
}

}  // namespace jshn
