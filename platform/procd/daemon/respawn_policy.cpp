#include "respawn_policy.h"

namespace procd {

RespawnDecision decide_respawn(const RespawnSettings &settings, double runtime, int failures) {
  // A run that lasted the threshold ends the failure streak.
  int streak = runtime < settings.threshold ? failures + 1 : 0;
  bool restart = settings.retry <= 0 || streak <= settings.retry;
  return {restart, streak};
}

}  // namespace procd
