/*
 * Keeps the sessions in a list ordered by last use, which owns them, and in a hash map from id to
 * list position. List iterators stay valid while other entries come and go or an entry is moved,
 * so the map needs no update when a session is used; adding or removing one must change both. No
 * timer runs: expired sessions are dropped when create(), find() or all() comes across them. The
 * unauthenticated session is a separate member, so it takes no place in the limit and cannot be
 * closed.
 */
#include "session_store.h"

#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "log.h"
#include "path_rules.h"

namespace rpcd {

bool Session::allows(const std::string &scope, const std::string &object,
                     const std::string &function) const {
  for (const Grant &grant : *grants)
    if (grant.scope == scope && pattern_matches(grant.object, object) &&
        pattern_matches(grant.function, function))
      return true;
  return false;
}

std::vector<std::string> Session::matching_grants(const std::string &scope,
                                                  const std::string &object,
                                                  const std::string &function) const {
  std::vector<std::string> patterns;
  for (const Grant &grant : *grants)
    if (grant.scope == scope && pattern_matches(grant.object, object) &&
        pattern_matches(grant.function, function))
      patterns.push_back(grant.object);
  return patterns;
}

int Session::seconds_left(std::chrono::steady_clock::time_point now) const {
  // For a session that never expires, `expires` holds no meaningful time and must not be used.
  if (timeout_s == 0) return 0;
  // The cast cuts fractions off: 299.9 seconds left are reported as 299.
  auto left = std::chrono::duration_cast<std::chrono::seconds>(expires - now).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

std::vector<Grant> grants_for(const std::vector<AccessGroup> &groups,
                              const std::vector<std::string> &read_patterns,
                              const std::vector<std::string> &write_patterns) {
  // An empty pattern list selects nothing, so a login without write patterns gets no write grants.
  auto selected = [](const std::vector<std::string> &patterns, const std::string &name) {
    for (const std::string &pattern : patterns)
      if (pattern_matches(pattern, name)) return true;
    return false;
  };
  std::vector<Grant> grants;
  for (const AccessGroup &group : groups) {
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

// A limit of 0 is raised to 1, so that a full store has a first entry for create() to close.
SessionStore::SessionStore(std::vector<Grant> unauthenticated, Clock clock, size_t max_sessions)
    : clock_(std::move(clock)), max_sessions_(std::max<size_t>(max_sessions, 1)) {
  unauthenticated_.id = kUnauthenticatedSession;
  unauthenticated_.grants = std::make_shared<const std::vector<Grant>>(std::move(unauthenticated));
}

Session &SessionStore::create(std::vector<Grant> grants, int timeout_s) {
  // Expired sessions go first; otherwise a live one could be closed while dead ones still fill the
  // store.
  drop_expired();
  if (by_use_.size() >= max_sessions_) {
    // Said once each time the store fills up, not at every login then.
    if (!full_)
      log_message(LOG_NOTICE, "session limit of " + std::to_string(max_sessions_) +
                                  " reached: new logins close the sessions idle longest");
    full_ = true;
    erase(by_use_.begin());
  } else {
    full_ = false;
  }
  std::string id;
  do id = random_session_id();
  while (by_id_.count(id) || id == kUnauthenticatedSession);
  Session session;
  session.id = id;
  session.timeout_s = std::min(timeout_s, kMaxSessionTimeout);
  session.expires = clock_() + std::chrono::seconds(session.timeout_s);
  // Looked up before the session joins the list, so the search meets only tables of the sessions
  // already there.
  session.grants = shared_table(std::move(grants));
  by_use_.push_back(std::move(session));
  by_id_.emplace(id, std::prev(by_use_.end()));
  return by_use_.back();
}

Session *SessionStore::find(const std::string &id) {
  if (id == kUnauthenticatedSession) return &unauthenticated_;
  auto found = by_id_.find(id);
  if (found == by_id_.end()) return nullptr;
  UseList::iterator session = found->second;
  auto now = clock_();
  // A session ends at the very moment of `expires`: with a timeout of 300, a use 300 seconds after
  // the last one comes too late.
  if (now >= session->expires) {
    erase(session);
    return nullptr;
  }
  session->expires = now + std::chrono::seconds(session->timeout_s);
  by_use_.splice(by_use_.end(), by_use_, session);  // now the most recently used
  return &*session;
}

bool SessionStore::destroy(const std::string &id) {
  // find() also removes an expired session, so after it succeeds the id is sure to be in the map
  // for at().
  if (id == kUnauthenticatedSession || !find(id)) return false;
  erase(by_id_.at(id));
  return true;
}

std::vector<Session *> SessionStore::all() {
  drop_expired();
  std::vector<Session *> out{&unauthenticated_};
  for (Session &session : by_use_) out.push_back(&session);
  return out;
}

void SessionStore::drop_expired() {
  auto now = clock_();
  // The whole list is walked because its order is by use, not by expiry: a session idle for 400
  // seconds with a timeout of 3600 stands before one idle for 310 with a timeout of 300.
  for (auto it = by_use_.begin(); it != by_use_.end();) {
    auto next = std::next(it);
    if (now >= it->expires) erase(it);
    it = next;
  }
}

void SessionStore::erase(UseList::iterator session) {
  // The map entry goes first, since the id used as its key lives in the list node freed next.
  by_id_.erase(session->id);
  by_use_.erase(session);
}

GrantTable SessionStore::shared_table(std::vector<Grant> grants) const {
  const std::vector<Grant> *compared = nullptr;
  for (const Session &session : by_use_) {
    // Neighbours with the table just compared are skipped, which saves comparing the same grants
    // over and over.
    if (session.grants.get() == compared) continue;  // most share one table
    if (*session.grants == grants) return session.grants;
    compared = session.grants.get();
  }
  return std::make_shared<const std::vector<Grant>>(std::move(grants));
}

std::string random_session_id() {
  unsigned char bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    // getrandom() may deliver fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) throw std::runtime_error("no random source");
    got += static_cast<size_t>(n);
  }
  char text[33];
  // Each byte gives two digits, 10 becoming "0a", and the terminating NUL is overwritten by the
  // next pair; the last one falls on text[32].
  for (size_t i = 0; i < sizeof bytes; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return std::string(text, 32);
}

}  // namespace rpcd
