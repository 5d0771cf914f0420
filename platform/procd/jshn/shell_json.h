// Conversion between JSON documents and the shell variables that jshn.sh
// keeps (see jshn.sh for the variable layout).
#pragma once

#include <json-c/json.h>

#include <functional>
#include <optional>
#include <string>

namespace jshn {

// 'text' as one single-quoted shell word that evaluates back to exactly text.
std::string shell_quote(const std::string &text);

// Shell code that, evaluated after json_init, recreates `doc` (an object or
// an array) as jshn.sh variables. Every value is a single-quoted word.
// Container names start with `prefix` (jshn.sh's namespace).
std::string json_to_shell(json_object *doc, const std::string &prefix = "");

// Looks a variable up by name (the environment for the command-line tool).
using VariableLookup = std::function<std::optional<std::string>(const std::string &name)>;

// Builds the JSON document rooted at jshn.sh's top container (<prefix>J0) from the
// variables; null when the variables hold no document.
json_object *shell_to_json(const VariableLookup &lookup, const std::string &prefix = "");

// A namespace prefix must be usable inside shell variable names.
bool valid_prefix(const std::string &prefix);

}  // namespace jshn
