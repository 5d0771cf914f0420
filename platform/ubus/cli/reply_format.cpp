/*
 * Renders a json-c value as text by recursion: value() writes scalars itself and hands objects and
 * arrays to container(), which calls value() again for each member. All of them append to one
 * output string and share the nesting level, which container() must restore before it returns.
 * format_reply() starts a new Printer each time, so nothing carries over between calls.
 */
#include "reply_format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace ubus {

namespace {

void put_string(std::string *out, const char *s, size_t len) {
  out->push_back('"');
  for (size_t i = 0; i < len; i++) {
    // Unsigned, so UTF-8 bytes from 0x80 up do not compare below 0x20 and pass through unchanged.
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': *out += "\\\""; break;
      case '\\': *out += "\\\\"; break;
      case '\b': *out += "\\b"; break;
      case '\n': *out += "\\n"; break;
      case '\r': *out += "\\r"; break;
      case '\t': *out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          snprintf(buf, sizeof buf, "\\u%04x", c);
          *out += buf;
        } else {
          out->push_back(static_cast<char>(c));
        }
    }
  }
  out->push_back('"');
}

struct Printer {
  bool indent = true;
  int level = 0;
  std::string out;

  void separator() {
    if (!indent) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(level), '\t');
  }

  // json-c represents JSON null as a null pointer, so v may be null and is printed as such.
  void value(json_object *v) {
    char buf[64];
    switch (json_object_get_type(v)) {
      case json_type_null: out += "null"; break;
      case json_type_boolean: out += json_object_get_boolean(v) ? "true" : "false"; break;
      case json_type_int:
        snprintf(buf, sizeof buf, "%" PRId64, json_object_get_int64(v));
        out += buf;
        break;
      case json_type_double:
        snprintf(buf, sizeof buf, "%lf", json_object_get_double(v));
        out += buf;
        break;
      case json_type_string:
        put_string(&out, json_object_get_string(v),
                   static_cast<size_t>(json_object_get_string_len(v)));
        break;
      case json_type_object: container(v, false); break;
      case json_type_array: container(v, true); break;
    }
  }

  void container(json_object *v, bool array) {
    out.push_back(array ? '[' : '{');
    level++;
    // Runs before the members are looked at, so an empty object printed with indentation is "{", a
    // line holding one tab, and "}".
    separator();
    bool first = true;
    // Puts the comma in front of each member but the first, so none trails the last.
    auto next = [&] {
      if (!first) {
        out.push_back(',');
        separator();
      }
      first = false;
    };
    if (array) {
      for (size_t i = 0; i < json_object_array_length(v); i++) {
        next();
        value(json_object_array_get_idx(v, i));
      }
    } else {
      json_object_object_foreach(v, key, member) {
        next();
        put_string(&out, key, strlen(key));
        out += indent ? ": " : ":";
        value(member);
      }
    }
    // Lowered before the line break, so the closing bracket lines up with the line that opened it.
    level--;
    separator();
    out.push_back(array ? ']' : '}');
  }
};

}  // namespace

std::string format_reply(json_object *value, bool indent) {
  Printer p;
  p.indent = indent;
  p.value(value);
  return p.out;
}

const char *arg_type_name(ArgType type) {
  switch (type) {
    case ArgType::boolean: return "Boolean";
    case ArgType::int32: return "Integer";
    case ArgType::string: return "String";
    case ArgType::array: return "Array";
    case ArgType::table: return "Table";
    default: return "(unknown)";
  }
}

}  // namespace ubus
