// Access checks of the built-in objects for the session that made a call.
// Calls through the web server always carry "ubus_rpc_session" (the server
// sets it); a call without it comes from a program on the router itself,
// which may use the bus anyway, and is not restricted.
#pragma once

#include <json-c/json.h>

#include <optional>
#include <string>

#include "granted_open.h"
#include "session_store.h"

namespace rpcd {

bool caller_may(SessionStore &store, json_object *args, const std::string &scope,
                const std::string &object, const std::string &function);

// The caller's file rights for `right`, for opening paths with
// open_granted; none for a caller that is not restricted. `line_suffix` is
// added to every path asked about as a second candidate (for "exec": the
// parameters, as grants may name whole command lines).
std::optional<PathRights> caller_file_rights(SessionStore &store, json_object *args,
                                             const std::string &right,
                                             const std::string &line_suffix = "");

}  // namespace rpcd
