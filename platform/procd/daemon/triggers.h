// Service triggers: rules a start script registers with its service, e.g.
//   ["config.change", ["if", ["eq", "package", "network"],
//                            ["run_script", "/etc/init.d/x", "reload"]], 1000]
// An event of the rule's type (a type ending in "*" matches every type that
// begins with the rest) whose data satisfy the condition yields the rule's
// command, to be run after the rule's delay (milliseconds).
#pragma once

#include <platform/json.h>

#include <string>
#include <vector>

namespace procd {

struct Trigger {
  std::string event_type;
  platform::JsonPtr rule;
  int delay_ms = 0;
};

// Reads the "triggers" array of a service; malformed entries are skipped.
std::vector<Trigger> parse_triggers(json_object *array);

// Commands that `trigger` yields for an event (type, data).
std::vector<std::vector<std::string>> evaluate_trigger(const Trigger &trigger,
                                                       const std::string &event_type,
                                                       json_object *data);

}  // namespace procd
