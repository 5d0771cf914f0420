// Sessions of the RPC server: a random id, the grants of the login's access
// groups, free-form data, and an idle timeout after which the session is
// gone. Every use of a session restarts its timeout.
//
// The store is bounded: a timeout is at most kMaxSessionTimeout, and once
// kMaxSessions sessions are live a new login closes the one that has been
// idle longest, so neither piled-up logins nor huge timeouts can grow the
// server without limit. Lookups are hashed; sessions with the same grants
// share one grant table.
#pragma once

#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <platform/json.h>

#include "access_groups.h"

namespace rpcd {

// The session every request without a login has; it never expires.
constexpr const char *kUnauthenticatedSession = "00000000000000000000000000000000";
constexpr int kDefaultSessionTimeout = 300;
constexpr int kMaxSessionTimeout = 24 * 3600;
constexpr size_t kMaxSessions = 128;

using GrantTable = std::shared_ptr<const std::vector<Grant>>;

struct Session {
  std::string id;
  int timeout_s = 0;  // 0: never expires
  std::chrono::steady_clock::time_point expires;
  GrantTable grants = std::make_shared<const std::vector<Grant>>();
  platform::JsonPtr data{json_object_new_object()};

  bool allows(const std::string &scope, const std::string &object,
              const std::string &function) const;
  // Object patterns of the grants for (scope, object, function).
  std::vector<std::string> matching_grants(const std::string &scope, const std::string &object,
                                           const std::string &function) const;
  // Seconds left before the session expires (its timeout when it never does).
  int seconds_left(std::chrono::steady_clock::time_point now) const;
};

// Grants a login's read and write group patterns select from `groups`,
// plus ("access-group", GROUP, "read"|"write") for each selected side.
std::vector<Grant> grants_for(const std::vector<AccessGroup> &groups,
                              const std::vector<std::string> &read_patterns,
                              const std::vector<std::string> &write_patterns);

class SessionStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `unauthenticated` are the grants of the session without a login.
  explicit SessionStore(std::vector<Grant> unauthenticated,
                        Clock clock = std::chrono::steady_clock::now,
                        size_t max_sessions = kMaxSessions);

  // A new session; `timeout_s` (> 0) is cut to kMaxSessionTimeout. When the
  // store is full, the session idle longest is closed first.
  Session &create(std::vector<Grant> grants, int timeout_s);
  // The live session `id`, its timeout restarted; null when unknown or
  // expired (an expired session is removed).
  Session *find(const std::string &id);
  // False for unknown ids and for the unauthenticated session.
  bool destroy(const std::string &id);
  // Every live session, the unauthenticated one first.
  std::vector<Session *> all();
  // Live sessions other than the unauthenticated one.
  size_t size() const { return by_use_.size(); }

  std::chrono::steady_clock::time_point now() const { return clock_(); }

 private:
  using UseList = std::list<Session>;  // least recently used first

  void drop_expired();
  void erase(UseList::iterator session);
  GrantTable shared_table(std::vector<Grant> grants) const;

  Clock clock_;
  size_t max_sessions_;
  bool full_ = false;  // the limit was reached and not left since
  Session unauthenticated_;
  UseList by_use_;
  std::unordered_map<std::string, UseList::iterator> by_id_;
};

// 32 random hexadecimal digits from the kernel's random source.
std::string random_session_id();

}  // namespace rpcd
