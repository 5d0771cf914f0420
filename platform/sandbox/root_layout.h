// Builds the simulated router's file system in the current (private) mount
// namespace and makes it the root.
#pragma once

#include <string>
#include <vector>

namespace sandbox {

struct RootLayout {
  std::string rootfs;                   // the installed router tree
  std::vector<std::string> host_binds;  // host directories visible at the same path (read-write)
};

// Mounts everything and pivots into the new root. Must run as pid 1 of a new
// PID namespace (for /proc) with private mounts. Returns false after printing
// what failed.
bool enter_new_root(const RootLayout &layout);

}  // namespace sandbox
