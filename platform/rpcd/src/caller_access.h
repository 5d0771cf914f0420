// Access checks of the built-in objects for the session that made a call.
// Calls through the web server always carry "ubus_rpc_session" (the server
// sets it); a call without it comes from a program on the router itself,
// which may use the bus anyway, and is not restricted.
#pragma once

#include <json-c/json.h>

#include <string>

#include "session_store.h"

namespace rpcd {

bool caller_may(SessionStore &store, json_object *args, const std::string &scope,
                const std::string &object, const std::string &function);

}  // namespace rpcd
