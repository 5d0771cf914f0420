#include "login_throttle.h"

#include <algorithm>

namespace rpcd {

LoginThrottle::Record *LoginThrottle::record(const std::string &source) {
  auto found = sources_.find(source);
  if (found == sources_.end()) return nullptr;
  if (clock_() - found->second.last_failure >= kForgetAfter) {
    sources_.erase(found);
    return nullptr;
  }
  return &found->second;
}

int LoginThrottle::wait_s(const std::string &source) {
  Record *r = record(source);
  if (!r) return 0;
  auto left = r->next_try - clock_();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

int LoginThrottle::failures(const std::string &source) {
  Record *r = record(source);
  return r ? r->failures : 0;
}

void LoginThrottle::failed(const std::string &source) {
  Record *r = record(source);
  if (!r) {
    make_room();
    r = &sources_[source];
  }
  auto now = clock_();
  r->failures = std::min(r->failures + 1, 1000);
  r->last_failure = now;
  r->next_try = now;
  int beyond = r->failures - kFreeFailures;
  if (beyond > 0) {
    // 1 s after the first failure beyond the free ones, doubling.
    std::chrono::seconds wait = beyond > 7 ? kMaxWait : std::chrono::seconds(1 << (beyond - 1));
    r->next_try = now + std::min(wait, kMaxWait);
  }
}

void LoginThrottle::make_room() {
  if (sources_.size() < kMaxSources) return;
  auto now = clock_();
  for (auto it = sources_.begin(); it != sources_.end();)
    it = now - it->second.last_failure >= kForgetAfter ? sources_.erase(it) : std::next(it);
  if (sources_.size() < kMaxSources) return;
  auto oldest = std::min_element(
      sources_.begin(), sources_.end(),
      [](const auto &a, const auto &b) { return a.second.last_failure < b.second.last_failure; });
  sources_.erase(oldest);
}

}  // namespace rpcd
