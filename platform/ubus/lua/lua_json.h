// Conversion between Lua 5.1 values and json-c objects for the bus module.
// Tables whose keys are exactly 1..n become arrays, every other table an
// object (the empty table too); integral numbers become JSON integers.
// Nothing here raises a Lua error.
#pragma once

extern "C" {
#include <lua.h>
}
#include <json-c/json.h>

namespace ubus_lua {

// Converts the table at `index` into a JSON object (keys as strings, even
// when it looks like an array). Null if the table nests too deeply.
json_object *table_to_object(lua_State *L, int index);

// Pushes the Lua value of `value` (null pushes nil).
void push_json(lua_State *L, json_object *value);

}  // namespace ubus_lua
