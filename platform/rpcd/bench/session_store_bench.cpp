// `make bench`: the session store under a flood of logins. Prints the rate
// of new sessions at the start and at the end of 50,000 logins (the store
// stays at its limit, so the two should match), and of lookups in a full
// store.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "access_groups.h"
#include "log.h"
#include "session_store.h"

namespace {

using Clock = std::chrono::steady_clock;

double per_second(int count, Clock::duration spent) {
  return count / std::chrono::duration<double>(spent).count();
}

}  // namespace

int main() {
  rpcd::set_log_sink([](int, const std::string &) {});
  // Grants about the size of the shipped login's.
  std::vector<rpcd::Grant> grants;
  for (int i = 0; i < 60; ++i)
    grants.push_back({"ubus", "object-" + std::to_string(i), "method-" + std::to_string(i)});

  rpcd::SessionStore store({});
  const int kLogins = 50000, kWindow = 1000;
  std::vector<std::string> ids;
  Clock::duration first{}, last{};
  for (int i = 0; i < kLogins; ++i) {
    auto start = Clock::now();
    ids.push_back(store.create(grants, rpcd::kMaxSessionTimeout).id);
    auto spent = Clock::now() - start;
    if (i < kWindow) first += spent;
    if (i >= kLogins - kWindow) last += spent;
  }
  std::printf(
      "rpcd: %d logins into the session store: %.0f/s for the first %d, %.0f/s for the last %d, "
      "%zu sessions live\n",
      kLogins, per_second(kWindow, first), kWindow, per_second(kWindow, last), kWindow,
      store.size());

  const int kLookups = 1000000;
  auto start = Clock::now();
  size_t found = 0;
  for (int i = 0; i < kLookups; ++i)
    found += store.find(ids[ids.size() - 1 - i % rpcd::kMaxSessions]) != nullptr;
  std::printf("rpcd: session lookups in a full store: %.0f/s (%zu found)\n",
              per_second(kLookups, Clock::now() - start), found);
  return 0;
}
