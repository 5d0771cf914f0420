/*
 * Decides what the sender of a bus call may do, from the session id in its arguments. Both checks
 * start with caller_session(), which separates three cases: no id means no restriction, a live id
 * means the session's grants decide, and any other id is refused everything.
 */
#include "caller_access.h"

#include <platform/json.h>

namespace rpcd {
namespace {

// The caller's session; *restricted false for a call without one.
Session *caller_session(SessionStore &store, json_object *args, bool *restricted) {
  json_object *sid = nullptr;
  *restricted = args && json_object_object_get_ex(args, "ubus_rpc_session", &sid);
  // An id that is present but not a string leaves *restricted true with no session, so the caller
  // is refused, not treated as local.
  if (!*restricted || !json_object_is_type(sid, json_type_string)) return nullptr;
  return store.find(json_object_get_string(sid));
}

}  // namespace

bool caller_may(SessionStore &store, json_object *args, const std::string &scope,
                const std::string &object, const std::string &function) {
  bool restricted;
  Session *session = caller_session(store, args, &restricted);
  return !restricted || (session && session->allows(scope, object, function));
}

// No value means "do not check"; a value whose session is null refuses every path. Callers must
// keep the two apart.
std::optional<PathRights> caller_file_rights(SessionStore &store, json_object *args,
                                             const std::string &right,
                                             const std::string &line_suffix) {
  bool restricted;
  Session *session = caller_session(store, args, &restricted);
  if (!restricted) return std::nullopt;
  PathRights rights;
  // The strings are copied but the session is a plain pointer into the store, so the rights must
  // not be used after that session is gone.
  rights.allows = [session, right, line_suffix](const std::string &path) {
    return session &&
           (session->allows("file", path, right) ||
            (!line_suffix.empty() && session->allows("file", path + line_suffix, right)));
  };
  rights.covering = [session, right, line_suffix](const std::string &path) {
    std::vector<std::string> patterns;
    if (!session) return patterns;
    patterns = session->matching_grants("file", path, right);
    // Both candidates contribute, so a pattern that matches the path with and without the suffix
    // can appear twice.
    if (!line_suffix.empty())
      for (std::string &pattern : session->matching_grants("file", path + line_suffix, right))
        patterns.push_back(std::move(pattern));
    return patterns;
  };
  return rights;
}

}  // namespace rpcd
