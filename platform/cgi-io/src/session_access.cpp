/*
 * Asks the bus for a single access decision and fails closed: a missing connection, a failed call
 * or a reply without a true "access" member counts as a refusal.
 */
#include "session_access.h"

#include <platform/json.h>
#include <ubus/client.h>

namespace cgi_io {

bool session_allows(const std::string &session, const std::string &scope, const std::string &object,
                    const std::string &function) {
  if (session.empty()) return false;
  std::unique_ptr<ubus::Connection> bus = ubus::connect();
  if (!bus) return false;
  platform::JsonPtr args(json_object_new_object());
  // Adding a string to args passes its reference on, so freeing args frees the members too.
  json_object_object_add(args.get(), "ubus_rpc_session", json_object_new_string(session.c_str()));
  json_object_object_add(args.get(), "scope", json_object_new_string(scope.c_str()));
  json_object_object_add(args.get(), "object", json_object_new_string(object.c_str()));
  json_object_object_add(args.get(), "function", json_object_new_string(function.c_str()));
  json_object *answer = nullptr;
  ubus::Status status = bus->invoke("session", "access", args.get(), &answer, 10000);
  // Takes ownership of the answer before the status is looked at, so it is released on each way
  // out.
  platform::JsonPtr reply(answer);
  json_object *access = nullptr;
  return status == ubus::Status::ok && reply &&
         json_object_object_get_ex(reply.get(), "access", &access) &&
         json_object_get_boolean(access);
}

}  // namespace cgi_io
