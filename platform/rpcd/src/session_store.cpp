/*
 * Keeps the sessions in a map by id and decides what each may do. grants_for flattens the selected
 * access groups into a grant list, create stores it in a new session, and Session::allows later
 * matches requests against it. Expiry has no timer: find checks the session it is asked for, and
 * create and all sweep the whole map.
 */
#include "session_store.h"

#include <sys/random.h>

#include <cstdio>
#include <stdexcept>

#include "path_rules.h"

namespace rpcd {

bool Session::allows(const std::string &scope, const std::string &object,
                     const std::string &function) const {
  for (const Grant &grant : grants)
    if (grant.scope == scope && pattern_matches(grant.object, object) &&
        pattern_matches(grant.function, function))
      return true;
  return false;
}

int Session::seconds_left(std::chrono::steady_clock::time_point now) const {
  if (timeout_s == 0) return 0;
  auto left = std::chrono::duration_cast<std::chrono::seconds>(expires - now).count();
  // Fractions are cut off, so 1.9 seconds left are reported as 1.
  return left < 0 ? 0 : static_cast<int>(left);
}

std::vector<Grant> grants_for(const std::vector<AccessGroup> &groups,
                              const std::vector<std::string> &read_patterns,
                              const std::vector<std::string> &write_patterns) {
  auto selected = [](const std::vector<std::string> &patterns, const std::string &name) {
    for (const std::string &pattern : patterns)
      if (pattern_matches(pattern, name)) return true;
    return false;
  };
  std::vector<Grant> grants;
  for (const AccessGroup &group : groups) {
    // The two sides are independent: a login with read "*" and no write patterns gets only the
    // read grants of each group.
    if (selected(read_patterns, group.name)) {
      grants.insert(grants.end(), group.read.begin(), group.read.end());
      grants.push_back({"access-group", group.name, "read"});
    }
    if (selected(write_patterns, group.name)) {
      grants.insert(grants.end(), group.write.begin(), group.write.end());
      grants.push_back({"access-group", group.name, "write"});
    }
  }
  return grants;
}

SessionStore::SessionStore(std::vector<Grant> unauthenticated, Clock clock)
    : clock_(std::move(clock)) {
  // timeout_s stays 0 here, which exempts this session from expiry in find and drop_expired.
  Session &session = sessions_[kUnauthenticatedSession];
  session.id = kUnauthenticatedSession;
  session.grants = std::move(unauthenticated);
}

// The reference stays valid while other sessions come and go, because map entries do not move; it
// ends when this session is erased.
Session &SessionStore::create(std::vector<Grant> grants, int timeout_s) {
  drop_expired();
  std::string id;
  do id = random_session_id();
  while (sessions_.count(id) || id == kUnauthenticatedSession);
  Session &session = sessions_[id];
  session.id = id;
  session.timeout_s = timeout_s;
  session.expires = clock_() + std::chrono::seconds(timeout_s);
  session.grants = std::move(grants);
  return session;
}

Session *SessionStore::find(const std::string &id) {
  auto found = sessions_.find(id);
  if (found == sessions_.end()) return nullptr;
  Session &session = found->second;
  if (session.timeout_s == 0) return &session;
  auto now = clock_();
  // With a timeout of 300 and the last use at second 1000, a call at 1299 extends the session to
  // 1599, but one at 1300 finds it gone.
  if (now >= session.expires) {
    sessions_.erase(found);
    return nullptr;
  }
  session.expires = now + std::chrono::seconds(session.timeout_s);
  return &session;
}

bool SessionStore::destroy(const std::string &id) {
  // find removes an expired session first, so destroying one reports false.
  if (id == kUnauthenticatedSession || !find(id)) return false;
  sessions_.erase(id);
  return true;
}

std::vector<Session *> SessionStore::all() {
  drop_expired();
  std::vector<Session *> out;
  for (auto &entry : sessions_) out.push_back(&entry.second);
  return out;
}

void SessionStore::drop_expired() {
  auto now = clock_();
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    if (it->second.timeout_s != 0 && now >= it->second.expires)
      it = sessions_.erase(it);
    else
      ++it;
  }
}

std::string random_session_id() {
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so the loop requests the rest.
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random source");
    got += static_cast<size_t>(n);
  }
  char text[33];
  // Each byte gives two digits and a terminator that the next one overwrites; the last terminator
  // needs the 33rd character.
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return std::string(text, 32);
}

}  // namespace rpcd
