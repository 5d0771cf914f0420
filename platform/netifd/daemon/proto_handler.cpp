/*
 * Runs the handler scripts to learn which protocols they offer, and turns an interface's text
 * options into the typed JSON such a script is given. ProtoRegistry::scan() fills handlers_ from
 * the built-in protocols, then from each script's output, one line at a time through
 * parse_handler_description(). The option list kept there drives both handler_config(), which
 * converts configured values through typed_value(), and describe(), which reports the types as bus
 * numbers. Until scan() has run, find() gives null and describe() an empty object.
 */
#include "proto_handler.h"

#include "builtin_protos.h"
#include "netifd_log.h"

#include <platform/child_process.h>
#include <platform/json.h>
#include <ubus/client.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <sstream>

namespace netifd {
namespace {

const std::map<std::string, OptionType> type_names = {
    {"string", OptionType::string},
    {"int", OptionType::integer},
    {"boolean", OptionType::boolean},
    {"array", OptionType::array},
};

ubus::ArgType bus_type(OptionType type) {
  switch (type) {
    case OptionType::integer: return ubus::ArgType::int32;
    case OptionType::boolean: return ubus::ArgType::boolean;
    case OptionType::array: return ubus::ArgType::array;
    case OptionType::string: break;
  }
  return ubus::ArgType::string;
}

// False means a member of the wrong type, not a flag that is off. An absent key returns true and
// leaves *value alone, so the caller's default stands; a text such as "1" is refused, not
// converted.
bool boolean_member(json_object *object, const char *key, bool *value) {
  json_object *member;
  if (!json_object_object_get_ex(object, key, &member)) return true;  // absent: false
  if (!json_object_is_type(member, json_type_boolean)) return false;
  *value = json_object_get_boolean(member);
  return true;
}

bool parse_integer(const std::string &text, int64_t *value) {
  if (text.empty()) return false;
  // strtoll() reports overflow through errno and does not clear it on success, so a stale value
  // would make a good number fail.
  errno = 0;
  char *end = nullptr;
  long long n = std::strtoll(text.c_str(), &end, 10);
  // For "12abc" end stops at the 'a', which refuses it. strtoll() skips leading blanks by itself,
  // so " 42" would pass that check; the search for blanks refuses it.
  if (errno != 0 || *end != '\0' || text.find_first_of(" \t\n") != std::string::npos) return false;
  *value = n;
  return true;
}

// The caller owns the new object. Null stands for text that does not fit the declared type, which
// handler_config() takes as "leave this option out".
json_object *typed_value(const InterfaceConfig &config, const ProtoOption &option) {
  switch (option.type) {
    case OptionType::string: return json_object_new_string(config.get(option.name).c_str());
    case OptionType::integer: {
      int64_t n;
      return parse_integer(config.get(option.name), &n) ? json_object_new_int64(n) : nullptr;
    }
    case OptionType::boolean: {
      bool value;
      return parse_config_bool(config.get(option.name), &value) ? json_object_new_boolean(value)
                                                                : nullptr;
    }
    case OptionType::array: {
      // An option without words gives an empty array, not null, so it still appears in the result.
      json_object *array = json_object_new_array();
      for (const std::string &word : config.words(option.name))
        json_object_array_add(array, json_object_new_string(word.c_str()));
      return array;
    }
  }
  return nullptr;
}

std::vector<std::string> handler_scripts(const std::string &dir) {
  std::vector<std::string> scripts;
  DIR *d = opendir(dir.c_str());
  if (!d) return scripts;
  while (dirent *entry = readdir(d)) {
    std::string name = entry->d_name;
    // The length test keeps a file named just ".sh" from counting as a script.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".sh") == 0)
      scripts.push_back(dir + "/" + name);
  }
  closedir(d);
  // readdir() returns entries in no fixed order. Sorting makes it predictable which script wins
  // when two describe the same protocol.
  std::sort(scripts.begin(), scripts.end());
  return scripts;
}

}  // namespace

bool parse_handler_description(const std::string &line, const std::string &script,
                               ProtoHandler *handler, std::string *error) {
  platform::JsonPtr parsed(json_tokener_parse(line.c_str()));
  json_object *object = parsed.get();
  auto fail = [&](const std::string &why) {
    *error = why;
    return false;
  };
  if (!object || !json_object_is_type(object, json_type_object)) return fail("not a JSON object");

  // Filled as a local and moved out at the end, so a failure halfway leaves *handler untouched and
  // a success replaces whatever an earlier call left in it.
  ProtoHandler h;
  h.script = script;
  json_object *name, *config;
  if (!json_object_object_get_ex(object, "name", &name) ||
      !json_object_is_type(name, json_type_string) || json_object_get_string_len(name) == 0)
    return fail("no protocol name");
  h.name = json_object_get_string(name);
  if (!boolean_member(object, "available", &h.available) ||
      !boolean_member(object, "no_device", &h.no_device))
    return fail("flags must be booleans");
  if (json_object_object_get_ex(object, "config", &config)) {
    if (!json_object_is_type(config, json_type_array)) return fail("config is not an array");
    for (size_t i = 0; i < json_object_array_length(config); ++i) {
      json_object *pair = json_object_array_get_idx(config, i);
      json_object *option_name = json_object_array_get_idx(pair, 0);
      json_object *option_type = json_object_array_get_idx(pair, 1);
      if (!json_object_is_type(pair, json_type_array) || json_object_array_length(pair) != 2 ||
          !json_object_is_type(option_name, json_type_string) ||
          !json_object_is_type(option_type, json_type_string) ||
          json_object_get_string_len(option_name) == 0)
        return fail("config entries must be [NAME, TYPE]");
      // The match is exact: "int" is known, "integer" is not, and one unknown type rejects the
      // whole description.
      auto type = type_names.find(json_object_get_string(option_type));
      if (type == type_names.end())
        return fail(std::string("unknown option type \"") + json_object_get_string(option_type) +
                    "\"");
      h.options.push_back({json_object_get_string(option_name), type->second});
    }
  }
  *handler = std::move(h);
  return true;
}

// The caller owns the returned object, which is empty but never null when no option applies.
json_object *handler_config(const InterfaceConfig &config, const ProtoHandler &handler) {
  json_object *out = json_object_new_object();
  for (const ProtoOption &option : handler.options) {
    // Asks whether the option is set at all, so that an unset one is left out while one set to an
    // empty text still goes through typed_value().
    if (!config.find(option.name)) continue;
    // Adding the value hands its reference to `out`, so it is not released here.
    if (json_object *value = typed_value(config, option))
      json_object_object_add(out, option.name.c_str(), value);
  }
  return out;
}

void ProtoRegistry::scan(const std::string &dir, double timeout) {
  handlers_.clear();
  // emplace() builds the key before the value, so the name is copied before the move empties the
  // handler. Built-ins go in first, which lets them win over a script's protocol of the same name.
  for (ProtoHandler &builtin : builtin_protos())
    handlers_.emplace(builtin.name, std::move(builtin));
  for (const std::string &script : handler_scripts(dir)) {
    platform::ChildCommand dump;
    // The empty argument takes the place of the protocol name, so the command stays the second
    // argument here as it is for setup and teardown.
    dump.argv = {"/bin/sh", script, "", "dump"};
    dump.env = platform::current_environment();
    dump.cwd = dir;
    // Fractions of a second count: 2.5 becomes 2500 ms, though the log message below shows it as 2
    // s.
    dump.timeout_ms = static_cast<int>(timeout * 1000);
    platform::ChildResult run = platform::run_child(dump);
    // What the handler says on standard error goes where ours goes: the log.
    fputs(run.err.c_str(), stderr);
    if (!run.started || run.timed_out) {
      log_message(3, script + ": no description within " +
                         std::to_string(static_cast<int>(timeout)) + " s");
      continue;
    }
    std::istringstream lines(run.out);
    std::string line;
    // One script may describe several protocols. A bad line is logged and skipped by itself; the
    // script's other lines still count.
    while (std::getline(lines, line)) {
      if (line.empty()) continue;
      ProtoHandler handler;
      std::string error;
      if (!parse_handler_description(line, script, &handler, &error)) {
        log_message(3, script + ": " + error + ": " + line);
        continue;
      }
      // emplace() does not overwrite: if a.sh and b.sh both describe "p", the one from a.sh stays
      // and the other is only logged.
      if (!handlers_.emplace(handler.name, handler).second)
        log_message(4, script + ": protocol " + handler.name + " is already provided");
    }
  }
}

// The pointer leads into handlers_ and is valid only until the next scan(), which clears the map.
const ProtoHandler *ProtoRegistry::find(const std::string &name) const {
  auto it = handlers_.find(name);
  return it == handlers_.end() ? nullptr : &it->second;
}

// The caller owns the reply. Each inner object passes to its parent when added, so releasing the
// reply releases the whole tree.
json_object *ProtoRegistry::describe() const {
  json_object *reply = json_object_new_object();
  for (const auto &[name, handler] : handlers_) {
    json_object *entry = json_object_new_object();
    json_object_object_add(entry, "available", json_object_new_boolean(handler.available));
    json_object_object_add(entry, "no_device", json_object_new_boolean(handler.no_device));
    json_object *config = json_object_new_array();
    for (const ProtoOption &option : handler.options) {
      json_object *pair = json_object_new_array();
      json_object_array_add(pair, json_object_new_string(option.name.c_str()));
      // The type goes out as a number, so an "int" option named "delay" becomes ["delay", 5].
      json_object_array_add(pair, json_object_new_int(static_cast<int>(bus_type(option.type))));
      json_object_array_add(config, pair);
    }
    json_object_object_add(entry, "config", config);
    json_object_object_add(reply, name.c_str(), entry);
  }
  return reply;
}

}  // namespace netifd
