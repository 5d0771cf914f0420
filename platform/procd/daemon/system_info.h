// Replies of the bus object `system`.
#pragma once

#include <json-c/json.h>

namespace procd {

// hostname, system, model, board_name, kernel, release {...}
json_object *system_board();
// localtime, uptime, load, memory {...}
json_object *system_info();

// Router paths that the early boot writes and `board` reads.
constexpr const char *board_name_file = "/tmp/sysinfo/board_name";
constexpr const char *model_file = "/tmp/sysinfo/model";
constexpr const char *release_file = "/etc/openwrt_release";

}  // namespace procd
