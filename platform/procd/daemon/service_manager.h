// The services that start scripts declare (bus object `service`): their
// instances, supervised with respawn, and their triggers.
#pragma once

#include <platform/event_loop.h>
#include "instance_config.h"
#include "triggers.h"

#include <json-c/json.h>
#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace procd {

// Bus statuses the handlers return (the bus's numbering).
enum class Result { ok = 0, invalid_argument = 2, not_found = 4 };

class ServiceManager {
 public:
  explicit ServiceManager(platform::EventLoop &loop) : loop_(loop) {}

  // `set` replaces the service's instance list, `add` only adds and updates.
  Result set(json_object *args, bool add);
  // {"name": S[, "instance": I]}
  Result remove(json_object *args);
  // {"name": S}: that service only; {"verbose": true} adds the triggers.
  json_object *list(json_object *args) const;
  // {"type": T, "data": {...}}: runs the commands of matching triggers.
  Result event(json_object *args);

  // Stops every instance (TERM, then KILL after the grace period).
  void stop_all();

  static constexpr double stop_grace_seconds = 5;

 private:
  struct Instance {
    std::string service;
    std::string name;
    InstanceConfig config;
    pid_t pid = 0;
    double started = 0;
    int failures = 0;
    int restart_timer = 0;
    std::string label() const { return service + "::" + name; }
  };
  struct Service {
    std::string name;
    std::string script;
    std::map<std::string, std::unique_ptr<Instance>> instances;
    std::vector<Trigger> triggers;
  };

  void start(Instance &instance);
  void stop(const std::vector<Instance *> &instances);
  void on_exit(Instance &instance, int status);
  void queue_trigger_command(const std::string &key, const std::vector<std::string> &command,
                             int delay_ms);
  void run_next_trigger_command();

  platform::EventLoop &loop_;
  std::map<std::string, Service> services_;
  std::map<std::string, int> pending_triggers_;  // command key -> timer
  std::deque<std::vector<std::string>> trigger_queue_;
  bool trigger_running_ = false;
};

}  // namespace procd
