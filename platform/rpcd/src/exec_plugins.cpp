/*
 * Finds executable plug-ins and passes calls on to them, with a new process for every request.
 * discover_plugins() runs each candidate with "list" and turns the printed object into method
 * names and argument types; call_plugin() uses that result to refuse unknown methods before it
 * starts anything. Both go through run_plugin(), so listing and calling share the same environment
 * and time limit handling. A plug-in's exit code is not looked at: what counts is whether it
 * started, finished in time and printed a JSON object.
 */
#include "exec_plugins.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <platform/child_process.h>
#include <platform/json.h>

namespace rpcd {
namespace {

// Plug-ins get a plain environment of their own, not the server's.
const std::vector<std::string> kPluginEnv = {
    "PATH=/sbin:/bin:/usr/sbin:/usr/bin", "HOME=/root", "LANG=C.UTF-8",
    "LUA_PATH=/usr/lib/lua/?.lua;/usr/lib/lua/?/init.lua;;", "LUA_CPATH=/usr/lib/lua/?.so;;"};

// The path becomes argv[0] and the tail follows, so a call of "status" runs PATH with the
// arguments "call" and "status". The limit arrives in seconds and is handed on in milliseconds.
platform::ChildResult run_plugin(const std::string &path, std::vector<std::string> argv_tail,
                                 std::string input, int timeout_s) {
  platform::ChildCommand child;
  child.argv = {path};
  child.argv.insert(child.argv.end(), argv_tail.begin(), argv_tail.end());
  child.env = kPluginEnv;
  child.input = std::move(input);
  child.timeout_ms = timeout_s * 1000;
  return platform::run_child(child);
}

// Only the type of each sample matters, not its value: {"id":0,"up":true} gives id as int32 and up
// as boolean. A signature that is not an object means no declared arguments.
std::vector<std::pair<std::string, ubus::ArgType>> argument_types(json_object *signature) {
  std::vector<std::pair<std::string, ubus::ArgType>> args;
  if (!json_object_is_type(signature, json_type_object)) return args;
  json_object_object_foreach(signature, name, sample) {
    ubus::ArgType type = ubus::ArgType::string;
    switch (json_object_get_type(sample)) {
      case json_type_int: type = ubus::ArgType::int32; break;
      case json_type_double: type = ubus::ArgType::double_value; break;
      case json_type_boolean: type = ubus::ArgType::boolean; break;
      case json_type_object: type = ubus::ArgType::table; break;
      case json_type_array: type = ubus::ArgType::array; break;
      // Strings, and null samples too, keep the default type string.
      default: break;
    }
    args.emplace_back(name, type);
  }
  return args;
}

}  // namespace

std::vector<ExecPlugin> discover_plugins(const std::string &dir, int timeout_s,
                                         std::vector<std::string> *problems) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    // Skips "." and ".." along with hidden files.
    while (dirent *entry = readdir(d))
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    closedir(d);
  }
  // Fixes the order in which plug-ins are run and returned, as readdir() promises none.
  std::sort(names.begin(), names.end());
  std::vector<ExecPlugin> plugins;
  for (const std::string &name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    // stat() follows symbolic links, so a link to an executable file counts as a plug-in. Other
    // entries are skipped without a problem report.
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(path.c_str(), X_OK) != 0)
      continue;
    platform::ChildResult result = run_plugin(path, {"list"}, "", timeout_s);
    // Output cut short by the time limit is not parsed. A null listing then takes the same path as
    // invalid JSON.
    platform::JsonPtr listing(
        result.started && !result.timed_out ? json_tokener_parse(result.out.c_str()) : nullptr);
    if (!listing || !json_object_is_type(listing.get(), json_type_object)) {
      if (problems) problems->push_back(path + ": no method list");
      continue;
    }
    ExecPlugin plugin{name, path, {}, {}};
    json_object_object_foreach(listing.get(), method, signature) {
      // The two lists are filled together: signatures[i] belongs to methods[i].
      plugin.methods.push_back(method);
      plugin.signatures.push_back(argument_types(signature));
    }
    plugins.push_back(std::move(plugin));
  }
  return plugins;
}

ubus::Status call_plugin(const ExecPlugin &plugin, const std::string &method, json_object *args,
                         json_object **reply, int timeout_s) {
  if (std::find(plugin.methods.begin(), plugin.methods.end(), method) == plugin.methods.end())
    return ubus::Status::method_not_found;
  // A call without arguments still gets an empty object, so the plug-in can always parse its
  // input.
  const char *input = args ? json_object_to_json_string_ext(args, JSON_C_TO_STRING_PLAIN) : "{}";
  platform::ChildResult result = run_plugin(plugin.path, {"call", method}, input, timeout_s);
  if (!result.started) return ubus::Status::unknown_error;
  // Tested before the output, so that a partial reply is reported as a timeout and not as bad
  // JSON.
  if (result.timed_out) return ubus::Status::timeout;
  if (result.out.find_first_not_of(" \t\r\n") == std::string::npos) return ubus::Status::no_data;
  platform::JsonPtr parsed(json_tokener_parse(result.out.c_str()));
  if (!parsed || !json_object_is_type(parsed.get(), json_type_object))
    return ubus::Status::unknown_error;
  *reply = parsed.release();
  // The caller now owns *reply and must release it. On every other status *reply is left
  // untouched.
  return ubus::Status::ok;
}

}  // namespace rpcd
