// JSON -> jshn.sh variables. Containers are numbered J0 (the top), J1, ...
// in document order; object members whose key is not a plain shell name
// part get a generated name "_N" and keep their key in N_<container>_<name>.
#include "shell_json.h"

#include <cinttypes>
#include <cstdio>

namespace jshn {
namespace {

// A leading underscore is refused because generated names start with one: a key "_3" gets a
// generated name itself and can't collide with another member's. A leading digit is fine, since
// the name always follows a container name and "_".
bool is_plain_name(const std::string &key) {
  if (key.empty() || key[0] == '_') return false;
  for (char c : key) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

// These words are the ones build_container and build_scalar compare against when reading back, so
// both sides must change together. JSON null is a null pointer in json-c, and its type query
// answers json_type_null for it.
const char *type_name(json_object *value) {
  switch (json_object_get_type(value)) {
    case json_type_null: return "null";
    case json_type_boolean: return "boolean";
    case json_type_double: return "double";
    case json_type_int: return "int";
    case json_type_object: return "object";
    case json_type_array: return "array";
    case json_type_string: return "string";
  }
  return "null";
}

// Booleans become "1" and "0", which build_scalar reads back. Strings are copied by length, so an
// embedded zero byte does not cut them short.
std::string scalar_text(json_object *value) {
  switch (json_object_get_type(value)) {
    case json_type_null: return "";
    case json_type_boolean: return json_object_get_boolean(value) ? "1" : "0";
    case json_type_int: {
      char buf[32];
      snprintf(buf, sizeof buf, "%" PRId64, json_object_get_int64(value));
      return buf;
    }
    case json_type_double: return json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN);
    case json_type_string:
      return std::string(json_object_get_string(value), json_object_get_string_len(value));
    default: return "";
  }
}

// Walks one document depth first and appends shell lines to out_. Child containers and generated
// names draw on the same counter, so numbers may skip but never repeat: {"a-b": {"c": 1}} gives
// the key the name "_1" and its object the name J2.
class Emitter {
 public:
  explicit Emitter(std::string prefix) : prefix_(std::move(prefix)) {}

  std::string run(json_object *doc) {
    emit_container(doc, prefix_ + "J0", "");
    // Written after the walk, because only then does seq_ hold the last number handed out.
    out_ += "JSON_SEQ=" + std::to_string(seq_) + "\n";
    out_ += "JSON_CUR=" + prefix_ + "J0\n";
    return out_;
  }

 private:
  // Exported variables reach a child process, and jshn -w finds them with getenv. The T_, V_, K_
  // and N_ variables that shell_to_json looks up must therefore go through here, while C_ and P_
  // can stay plain.
  void exported(const std::string &name, const std::string &value) {
    out_ += "export " + shell_quote(name + "=" + value) + "\n";
  }
  void plain(const std::string &name, const std::string &value) {
    out_ += name + "=" + shell_quote(value) + "\n";
  }

  void emit_member(const std::string &cid, const std::string &name, const std::string *key,
                   json_object *value, std::string *names) {
    if (!names->empty()) *names += ' ';
    *names += name;
    std::string var = cid + "_" + name;
    // Only generated names carry their key; for the others the reader falls back to the name.
    if (key) exported("N_" + var, *key);
    exported("T_" + var, type_name(value));
    json_type t = json_object_get_type(value);
    if (t == json_type_object || t == json_type_array) {
      // The number is taken before descending, so a parent is numbered ahead of its children. V_
      // then holds the child's name instead of a value.
      std::string child = prefix_ + "J" + std::to_string(++seq_);
      exported("V_" + var, child);
      emit_container(value, child, cid);
    } else {
      exported("V_" + var, scalar_text(value));
    }
  }

  void emit_container(json_object *container, const std::string &cid, const std::string &parent) {
    std::string names;
    int count = 0;
    if (json_object_get_type(container) == json_type_array) {
      exported("T_" + cid, "array");
      size_t n = json_object_array_length(container);
      for (size_t i = 0; i < n; ++i)
        emit_member(cid, std::to_string(++count), nullptr, json_object_array_get_idx(container, i),
                    &names);
    } else {
      exported("T_" + cid, "object");
      json_object_object_foreach(container, key, value) {
        std::string k = key;
        ++count;
        if (is_plain_name(k))
          emit_member(cid, k, nullptr, value, &names);
        else
          emit_member(cid, "_" + std::to_string(++seq_), &k, value, &names);
      }
    }
    // The list is complete only after the loop, so K_ and C_ come after the lines of all nested
    // containers.
    exported("K_" + cid, names);
    plain("C_" + cid, std::to_string(count));
    // Only the top container is given an empty parent, so it alone has no P_ line.
    if (!parent.empty()) plain("P_" + cid, parent);
  }

  std::string prefix_;
  std::string out_;
  int seq_ = 0;
};

}  // namespace

std::string json_to_shell(json_object *doc, const std::string &prefix) {
  return Emitter(prefix).run(doc);
}

// is_plain_name refuses a lone underscore, hence the separate test. An empty prefix passes and
// means no namespace.
bool valid_prefix(const std::string &prefix) {
  for (char c : prefix)
    if (!is_plain_name(std::string(1, c)) && c != '_') return false;
  return true;
}

}  // namespace jshn
