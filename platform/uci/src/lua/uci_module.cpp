// require "uci": uci.cursor([confdir[, savedir]]).
#include <new>

#include "lua_cursor.h"

namespace uci_lua {

// Exposes the configuration store to Lua 5.1 as userdata that holds a pointer to a heap-allocated
// uci::Cursor. luaopen_uci builds the shared metatable first, new_cursor attaches it to each
// cursor, and cursor_gc deletes the C++ object when Lua collects the userdata.
uci::Cursor &check_cursor(lua_State *L, int index) {
  void *p = luaL_checkudata(L, index, cursor_metatable);
  return **static_cast<uci::Cursor **>(p);
}

namespace {

int cursor_gc(lua_State *L) {
  auto **slot = static_cast<uci::Cursor **>(luaL_checkudata(L, 1, cursor_metatable));
  delete *slot;
  *slot = nullptr;
  return 0;
}

int new_cursor(lua_State *L) {
  const char *confdir = luaL_optstring(L, 1, "/etc/config");
  const char *savedir = luaL_optstring(L, 2, "/tmp/.uci");
  auto **slot = static_cast<uci::Cursor **>(lua_newuserdata(L, sizeof(uci::Cursor *)));
  *slot = new uci::Cursor(confdir, savedir);
  // Attached only once the slot holds a valid pointer, so the collector cannot run cursor_gc on an
  // uninitialised slot.
  luaL_getmetatable(L, cursor_metatable);
  lua_setmetatable(L, -2);
  return 1;
}

const luaL_Reg module_functions[] = {
    {"cursor", new_cursor},
    {nullptr, nullptr},
};

}  // namespace

}  // namespace uci_lua

extern "C" int luaopen_uci(lua_State *L) {
  luaL_newmetatable(L, uci_lua::cursor_metatable);
  lua_pushvalue(L, -1);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, uci_lua::cursor_gc);
  lua_setfield(L, -2, "__gc");
  luaL_register(L, nullptr, uci_lua::cursor_methods);
  lua_pop(L, 1);
  luaL_register(L, "uci", uci_lua::module_functions);
  return 1;
}
