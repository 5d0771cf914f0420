#include "session_access.h"

#include <ubus/client.h>

namespace cgi_io {

bool session_allows(const std::string &session, const std::string &scope, const std::string &object,
                    const std::string &function) {
  if (session.empty()) return false;
  std::unique_ptr<ubus::Connection> bus = ubus::connect();
  if (!bus) return false;
  json_object *args = json_object_new_object();
  json_object_object_add(args, "ubus_rpc_session", json_object_new_string(session.c_str()));
  json_object_object_add(args, "scope", json_object_new_string(scope.c_str()));
  json_object_object_add(args, "object", json_object_new_string(object.c_str()));
  json_object_object_add(args, "function", json_object_new_string(function.c_str()));
  json_object *reply = nullptr;
  ubus::Status status = bus->invoke("session", "access", args, &reply, 10000);
  json_object_put(args);
  json_object *access = nullptr;
  bool allowed = status == ubus::Status::ok && reply && json_object_object_get_ex(reply, "access", &access) &&
                 json_object_get_boolean(access);
  json_object_put(reply);
  return allowed;
}

}  // namespace cgi_io
