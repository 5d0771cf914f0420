// Whether an instance that ended is started again.
#pragma once

#include "instance_config.h"

namespace procd {

struct RespawnDecision {
  bool restart;
  int failures;  // consecutive failures including this exit
};

// `runtime` is how long the instance ran; `failures` the consecutive
// failures before this exit.
RespawnDecision decide_respawn(const RespawnSettings &settings, double runtime, int failures);

}  // namespace procd
