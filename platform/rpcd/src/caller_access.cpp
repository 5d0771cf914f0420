/*
 * Lets a call without a session id pass; an id that is not a string or matches no session is
 * refused, otherwise the session's grants decide.
 */
#include "caller_access.h"

#include "json_util.h"

namespace rpcd {

bool caller_may(SessionStore &store, json_object *args, const std::string &scope,
                const std::string &object, const std::string &function) {
  json_object *sid = nullptr;
  if (!args || !json_object_object_get_ex(args, "ubus_rpc_session", &sid)) return true;
  if (!json_object_is_type(sid, json_type_string)) return false;
  Session *session = store.find(json_object_get_string(sid));
  return session && session->allows(scope, object, function);
}

}  // namespace rpcd
