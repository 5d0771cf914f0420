// JSON text as the bus command-line client prints replies: tab-indented with
// "key": value, or compact on one line; strings escaped minimally (no "\/"),
// fractional numbers with six decimals.
#pragma once

#include "ubus/client.h"

#include <json-c/json.h>

#include <string>

namespace ubus {

std::string format_reply(json_object *value, bool indent);

// Type name shown for a declared argument in `ubus list -v`.
const char *arg_type_name(ArgType type);

}  // namespace ubus
