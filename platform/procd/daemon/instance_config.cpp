/*
 * Turns a service's JSON declaration into an InstanceConfig that can be compared with an earlier
 * one. parse_instance() insists on a command and reads the other members leniently through the
 * small readers above it. Watched files are stored with a digest, so a change of content makes two
 * otherwise equal declarations differ.
 */
#include "instance_config.h"

#include <platform/text.h>

#include <cstdio>
#include <cstdlib>

namespace procd {
namespace {

// Respawn values arrive as strings from the shell helpers, or as numbers.
bool read_int(json_object *value, int *out) {
  if (json_object_is_type(value, json_type_int)) {
    *out = json_object_get_int(value);
    return true;
  }
  if (json_object_is_type(value, json_type_string)) {
    const char *text = json_object_get_string(value);
    char *end = nullptr;
    long n = strtol(text, &end, 10);
    // The text must be a number to its end: "5s" and "" are refused and leave *out as it was.
    if (*text && !*end) {
      *out = static_cast<int>(n);
      return true;
    }
  }
  return false;
}

// Only "1" and "true" count as true among texts, so "yes" is false. Other types follow json-c's
// conversion, where a nonzero number is true and null is false.
bool read_bool(json_object *value) {
  if (json_object_is_type(value, json_type_string)) {
    std::string text = json_object_get_string(value);
    return text == "1" || text == "true";
  }
  return json_object_get_boolean(value);
}

std::vector<std::string> read_strings(json_object *array) {
  std::vector<std::string> out;
  // Anything but an array yields no strings, so a command given as one text ends in "no command".
  if (!json_object_is_type(array, json_type_array)) return out;
  for (size_t i = 0; i < json_object_array_length(array); ++i) {
    json_object *item = json_object_array_get_idx(array, i);
    // Null items are dropped; a number is taken as its text, 80 as "80".
    if (item) out.emplace_back(json_object_get_string(item));
  }
  return out;
}

}  // namespace

std::string file_digest(const std::string &path) {
  std::optional<std::string> content = platform::read_file(path);
  // Cannot equal a real digest, which has a colon, so a file that appears or vanishes counts as
  // changed.
  if (!content) return "-";
  // FNV-1a over the content plus its length: collisions would need a
  // deliberate effort, and a false "unchanged" only skips one restart.
  uint64_t hash = 1469598103934665603ULL;
  for (unsigned char c : *content) hash = (hash ^ c) * 1099511628211ULL;
  // Needs at most 16 hex digits, a colon, 20 digits and the terminator: 38 bytes.
  char buf[48];
  snprintf(buf, sizeof buf, "%016llx:%zu", static_cast<unsigned long long>(hash), content->size());
  return buf;
}

std::optional<InstanceConfig> parse_instance(json_object *declaration, std::string *error) {
  InstanceConfig config;
  json_object *value;
  if (json_object_object_get_ex(declaration, "command", &value))
    config.command = read_strings(value);
  if (config.command.empty() || config.command[0].empty()) {
    *error = "no command";
    return std::nullopt;
  }
  // A null value becomes an empty string, and an "env" that is no object is ignored.
  if (json_object_object_get_ex(declaration, "env", &value) &&
      json_object_is_type(value, json_type_object)) {
    json_object_object_foreach(value, key, item) config.env[key] =
        item ? json_object_get_string(item) : "";
  }
  // The member's presence alone turns respawning on, even as an empty array. Values are taken by
  // position as threshold, delay and retry, and one that is missing or unreadable keeps its
  // default: ["60"] gives 60, 5, 5.
  if (json_object_object_get_ex(declaration, "respawn", &value)) {
    RespawnSettings respawn;
    if (json_object_is_type(value, json_type_array)) {
      size_t n = json_object_array_length(value);
      int *fields[] = {&respawn.threshold, &respawn.delay, &respawn.retry};
      for (size_t i = 0; i < n && i < 3; ++i)
        read_int(json_object_array_get_idx(value, i), fields[i]);
    }
    config.respawn = respawn;
  }
  if (json_object_object_get_ex(declaration, "stdout", &value))
    config.log_stdout = read_bool(value);
  if (json_object_object_get_ex(declaration, "stderr", &value))
    config.log_stderr = read_bool(value);
  // The digest is taken now, at declaration, so a later declaration compares against the content
  // as it is at this moment.
  if (json_object_object_get_ex(declaration, "file", &value))
    for (const std::string &path : read_strings(value))
      config.files.push_back({path, file_digest(path)});
  if (json_object_object_get_ex(declaration, "pidfile", &value))
    config.pidfile = json_object_get_string(value);
  return config;
}

}  // namespace procd
