// Executable plug-ins (/usr/libexec/rpcd/NAME): each becomes the bus object
// NAME. `NAME list` prints a JSON object whose members are the method names
// (each with its argument signature); `NAME call METHOD` reads the call's
// JSON arguments on standard input and prints the JSON reply.
#pragma once

#include <string>
#include <vector>

#include "ubus/client.h"

namespace rpcd {

struct ExecPlugin {
  std::string name;
  std::string path;
  std::vector<std::string> methods;
  // Declared arguments of each method, from the sample values of the
  // list: text -> string, whole number -> int32, true/false -> boolean,
  // object -> table, array -> array, fraction -> double.
  std::vector<std::vector<std::pair<std::string, ubus::ArgType>>> signatures;
};

// Every executable regular file of `dir` that answers `list` with a JSON
// object; the others are described in *problems.
std::vector<ExecPlugin> discover_plugins(const std::string &dir, int timeout_s,
                                         std::vector<std::string> *problems);

// Runs `PATH call METHOD` with `args` on standard input. A reply that is not
// a JSON object gives Status::no_data (empty) or Status::unknown_error.
ubus::Status call_plugin(const ExecPlugin &plugin, const std::string &method, json_object *args,
                         json_object **reply, int timeout_s);

}  // namespace rpcd
