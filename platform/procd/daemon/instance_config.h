// What a start script declares for one instance (the "instances" members of
// `service` `set`), and how two declarations compare.
#pragma once

#include <json-c/json.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace procd {

struct RespawnSettings {
  int threshold = 3600;  // an exit sooner than this after the start is a failure
  int delay = 5;         // seconds before a restart
  int retry = 5;         // restarts after consecutive failures; 0: no limit
  bool operator==(const RespawnSettings &o) const {
    return threshold == o.threshold && delay == o.delay && retry == o.retry;
  }
};

struct WatchedFile {
  std::string path;
  std::string digest;  // of the content when the instance was declared
  bool operator==(const WatchedFile &o) const { return path == o.path && digest == o.digest; }
};

struct InstanceConfig {
  std::vector<std::string> command;
  std::map<std::string, std::string> env;
  std::optional<RespawnSettings> respawn;
  bool log_stdout = false;
  bool log_stderr = false;
  std::vector<WatchedFile> files;
  std::string pidfile;

  bool operator==(const InstanceConfig &o) const {
    return command == o.command && env == o.env && respawn == o.respawn &&
           log_stdout == o.log_stdout && log_stderr == o.log_stderr && files == o.files &&
           pidfile == o.pidfile;
  }
  bool operator!=(const InstanceConfig &o) const { return !(*this == o); }
};

// Digest of a file's content ("-" when it cannot be read).
std::string file_digest(const std::string &path);

// Reads one instance declaration; nullopt (with *error set) when it has no
// usable command. Members it does not know (netdev, data, ...) are ignored.
std::optional<InstanceConfig> parse_instance(json_object *declaration, std::string *error);

}  // namespace procd
