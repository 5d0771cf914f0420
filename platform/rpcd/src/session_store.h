// Sessions of the RPC server: a random id, the grants of the login's access
// groups, free-form data, and an idle timeout after which the session is
// gone. Every use of a session restarts its timeout.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "access_groups.h"
#include "json_util.h"

namespace rpcd {

// The session every request without a login has; it never expires.
constexpr const char *kUnauthenticatedSession = "00000000000000000000000000000000";
constexpr int kDefaultSessionTimeout = 300;

struct Session {
  std::string id;
  int timeout_s = 0;  // 0: never expires
  std::chrono::steady_clock::time_point expires;
  std::vector<Grant> grants;
  JsonPtr data{json_object_new_object()};

  bool allows(const std::string &scope, const std::string &object,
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
                        Clock clock = std::chrono::steady_clock::now);

  Session &create(std::vector<Grant> grants, int timeout_s);
  // The live session `id`, its timeout restarted; null when unknown or
  // expired (an expired session is removed).
  Session *find(const std::string &id);
  // False for unknown ids and for the unauthenticated session.
  bool destroy(const std::string &id);
  // Every live session.
  std::vector<Session *> all();

  std::chrono::steady_clock::time_point now() const { return clock_(); }

 private:
  void drop_expired();

  Clock clock_;
  std::map<std::string, Session> sessions_;
};

// 32 random hexadecimal digits from the kernel's random source.
std::string random_session_id();

}  // namespace rpcd
