// What the router sets up before any service: the board identity files
// under /tmp/sysinfo and the host name.
#pragma once

namespace procd {

// The simulated board's device-tree values that the kernel would expose.
constexpr const char *board_description_dir = "/usr/share/procd/device-tree";

void write_board_identity();
void apply_hostname();

}  // namespace procd
