// jshn: the JSON helper behind jshn.sh.
//   jshn -r JSON     print shell code that loads JSON into jshn.sh variables
//   jshn -R FILE     the same for the content of FILE
//   jshn [-i] -w     print the JSON held in the (exported) jshn.sh variables
//   -p PREFIX        (before -r, -R or -w) the jshn.sh namespace to use
#include "shell_json.h"

#include <platform/json.h>
#include <platform/text.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <unistd.h>

namespace {

int usage() {
  fprintf(stderr, "Usage: jshn [-p PREFIX] [-i] -r JSON | -R FILE | -w\n");
  return 2;
}

// A whole text as one JSON object or array; trailing garbage fails.
platform::JsonPtr parse_document(const std::string &text) {
  platform::JsonPtr doc = platform::parse_json_text(text);
  if (doc && !json_object_is_type(doc.get(), json_type_object) &&
      !json_object_is_type(doc.get(), json_type_array))
    doc.reset();
  return doc;
}

std::string prefix;

int read_json(const std::string &text) {
  platform::JsonPtr doc = parse_document(text);
  if (!doc) {
    fprintf(stderr, "Failed to parse message data\n");
    return 1;
  }
  fputs(jshn::json_to_shell(doc.get(), prefix).c_str(), stdout);
  return 0;
}

int write_json(bool indent) {
  platform::JsonPtr doc(jshn::shell_to_json(
      [](const std::string &name) -> std::optional<std::string> {
        const char *value = getenv(name.c_str());
        if (!value) return std::nullopt;
        return std::string(value);
      },
      prefix));
  if (!doc) doc.reset(json_object_new_object());
  int flags =
      JSON_C_TO_STRING_NOSLASHESCAPE | (indent ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_SPACED);
  printf("%s\n", json_object_to_json_string_ext(doc.get(), flags));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  bool indent = false;
  int opt;
  while ((opt = getopt(argc, argv, "ip:r:R:w")) != -1) {
    switch (opt) {
      case 'p':
        prefix = optarg;
        if (!jshn::valid_prefix(prefix)) return usage();
        break;
      case 'i': indent = true; break;
      case 'r': return read_json(optarg);
      case 'R': {
        std::optional<std::string> content = platform::read_file(optarg);
        if (!content) {
          fprintf(stderr, "Error opening %s\n", optarg);
          return 1;
        }
        return read_json(*content);
      }
      case 'w': return write_json(indent);
      default: return usage();
    }
  }
  return usage();
}
