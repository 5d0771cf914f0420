// The boot: first-boot scripts of /etc/uci-defaults (each deleted when it
// exits 0), then the start links of /etc/rc.d with "boot", one at a time
// while procd keeps serving the bus (the scripts call it).
#pragma once

#include <platform/event_loop.h>

#include <functional>
#include <string>
#include <vector>

namespace procd {

class BootSequence {
 public:
  explicit BootSequence(platform::EventLoop &loop) : loop_(loop) {}

  // Runs the sequence, then `done`.
  void run(std::function<void()> done);

 private:
  struct Step {
    std::vector<std::string> argv;
    std::string cwd;
    std::string delete_on_success;  // first-boot script to remove after exit 0
  };
  void next();

  platform::EventLoop &loop_;
  std::vector<Step> steps_;
  size_t position_ = 0;
  std::function<void()> done_;
};

}  // namespace procd
