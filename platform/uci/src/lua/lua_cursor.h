// Lua 5.1 binding of the configuration store: shared between the module
// entry point and the cursor methods.
#pragma once

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "uci/cursor.h"

namespace uci_lua {

constexpr const char *cursor_metatable = "uci.cursor";

// The cursor userdata at `index`; raises a Lua argument error otherwise.
uci::Cursor &check_cursor(lua_State *L, int index);

// Method table for the cursor metatable, ended by {nullptr, nullptr}.
extern const luaL_Reg cursor_methods[];

}  // namespace uci_lua
