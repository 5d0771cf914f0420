// Slows down password guessing: failed logins are counted per source (the
// client's address). The first kFreeFailures failures in a row cost
// nothing; after each further one the source must wait twice as long as
// before (1 s, 2 s, 4 s ... at most kMaxWait) until its next login is
// checked at all. Logins within the wait are refused unchecked, so they
// cost no hashing either. A successful login clears the source's count; a
// source without a failure for kForgetAfter starts afresh.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <unordered_map>

namespace rpcd {

class LoginThrottle {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  static constexpr int kFreeFailures = 3;
  static constexpr std::chrono::seconds kMaxWait{60};
  static constexpr std::chrono::seconds kForgetAfter{15 * 60};
  // Sources remembered at once; beyond that the one whose last failure is
  // oldest is forgotten.
  static constexpr size_t kMaxSources = 1024;

  explicit LoginThrottle(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // Whole seconds (rounded up) `source` must still wait; 0 when its login
  // may be checked now.
  int wait_s(const std::string &source);
  // Failures in a row of `source`.
  int failures(const std::string &source);
  void failed(const std::string &source);
  void succeeded(const std::string &source) { sources_.erase(source); }

 private:
  struct Record {
    int failures = 0;
    std::chrono::steady_clock::time_point last_failure;
    std::chrono::steady_clock::time_point next_try;
  };

  // The live record of `source`; null when there is none or it was forgotten.
  Record *record(const std::string &source);
  void make_room();

  Clock clock_;
  std::unordered_map<std::string, Record> sources_;
};

}  // namespace rpcd
