// Lua 5.1 module `ubus`:
//   conn, err = ubus.connect([socket[, timeout_seconds]])
//   reply | nil, code, text = conn:call(object, method[, args])
//   names | nil, code, text = conn:objects()
//   {method = {arg = type}} | nil, code, text = conn:signatures(object)
//   conn:close()
// Lua errors are raised only after every C++ value of the function is gone.
#include "lua_json.h"
#include "ubus/client.h"

#include <platform/json.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Registry name of the metatable; it ties the userdata made by l_connect() to the check in
// check_connection().
const char *const connection_type = "ubus.connection";

// Lives in memory that Lua allocates and frees without running C++ destructors. The connection is
// therefore a raw pointer, owned by this struct and deleted in l_close(); null means closed or not
// connected.
struct LuaConnection {
  ubus::Connection *conn;
  int timeout_ms;
};

// Raises a Lua error for any other kind of first argument, so call it before creating anything
// that needs a destructor.
LuaConnection *check_connection(lua_State *L) {
  return static_cast<LuaConnection *>(luaL_checkudata(L, 1, connection_type));
}

// Pushes nil, the numeric code and its text, and returns their count so that callers can return
// the result directly.
int push_failure(lua_State *L, ubus::Status status) {
  lua_pushnil(L);
  lua_pushinteger(L, static_cast<lua_Integer>(status));
  lua_pushstring(L, ubus::status_text(status));
  return 3;
}

int l_connect(lua_State *L) {
  const char *path = luaL_optstring(L, 1, ubus::default_socket);
  // Fractions of a second count: 1.5 becomes 1500 ms. The cap of 86400 s gives 86400000 ms, which
  // fits an int.
  lua_Number timeout = luaL_optnumber(L, 2, 30);
  auto *ud = static_cast<LuaConnection *>(lua_newuserdata(L, sizeof(LuaConnection)));
  // Once the metatable is attached, the collector may run l_close() on this userdata, so the
  // pointer must already be valid to delete.
  ud->conn = nullptr;
  // 0 or less waits without limit; a day is more than any call may take.
  ud->timeout_ms = timeout <= 0 ? 0 : static_cast<int>(std::min<lua_Number>(timeout, 86400) * 1000);
  luaL_getmetatable(L, connection_type);
  lua_setmetatable(L, -2);
  // Connecting comes last, when the userdata that takes ownership is complete; a Lua error in the
  // steps above then has no connection to leak.
  ud->conn = ubus::connect(path).release();
  if (!ud->conn) {
    lua_pushnil(L);
    lua_pushstring(L, "Failed to connect to ubus");
    return 2;
  }
  return 1;
}

int l_call(lua_State *L) {
  LuaConnection *ud = check_connection(L);
  const char *object = luaL_checkstring(L, 2);
  const char *method = luaL_checkstring(L, 3);
  if (!lua_isnoneornil(L, 4)) luaL_checktype(L, 4, LUA_TTABLE);
  if (!ud->conn) return push_failure(L, ubus::Status::connection_failed);

  json_object *made =
      lua_istable(L, 4) ? ubus_lua::table_to_object(L, 4) : json_object_new_object();
  // Lua raises its errors by longjmp, which skips destructors: the owners
  // start after the argument checks.
  if (!made) return luaL_argerror(L, 4, "table nested too deeply");
  platform::JsonPtr args(made);
  json_object *got = nullptr;
  ubus::Status s = ud->conn->invoke(object, method, args.get(), &got, ud->timeout_ms);
  platform::JsonPtr reply(got);
  if (s != ubus::Status::ok) return push_failure(L, s);
  if (reply)
    ubus_lua::push_json(L, reply.get());
  else
    lua_newtable(L);  // a method that sends no data still succeeded
  return 1;
}

int l_objects(lua_State *L) {
  LuaConnection *ud = check_connection(L);
  if (!ud->conn) return push_failure(L, ubus::Status::connection_failed);
  // Declared outside the block so that the vector is destroyed before push_failure() runs.
  ubus::Status s;
  {
    std::vector<ubus::ObjectInfo> objects;
    s = ud->conn->describe("", &objects);
    if (s == ubus::Status::ok) {
      lua_createtable(L, static_cast<int>(objects.size()), 0);
      for (size_t i = 0; i < objects.size(); i++) {
        lua_pushstring(L, objects[i].name.c_str());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return 1;
    }
  }
  return push_failure(L, s);
}

int l_signatures(lua_State *L) {
  LuaConnection *ud = check_connection(L);
  const char *object = luaL_checkstring(L, 2);
  if (!ud->conn) return push_failure(L, ubus::Status::connection_failed);
  ubus::Status s;
  {
    std::vector<ubus::ObjectInfo> objects;
    s = ud->conn->describe(object, &objects);
    if (s == ubus::Status::ok) {
      // Only an exact name match counts. If describe() succeeds without returning one, the loop
      // falls through and the script gets not_found.
      s = ubus::Status::not_found;
      for (const auto &info : objects) {
        if (info.name != object) continue;
        lua_newtable(L);
        for (const auto &m : info.methods) {
          lua_newtable(L);
          for (const auto &arg : m.second) {
            // Argument types reach the script as the numeric value of the enumerator, not as a
            // name.
            lua_pushinteger(L, static_cast<lua_Integer>(arg.second));
            lua_setfield(L, -2, arg.first.c_str());
          }
          lua_setfield(L, -2, m.first.c_str());
        }
        return 1;
      }
    }
  }
  return push_failure(L, s);
}

// Serves both conn:close() and garbage collection. Clearing the pointer makes a second run
// harmless and lets later calls report connection_failed.
int l_close(lua_State *L) {
  LuaConnection *ud = check_connection(L);
  delete ud->conn;
  ud->conn = nullptr;
  return 0;
}

const luaL_Reg connection_methods[] = {
    {"call", l_call},   {"objects", l_objects}, {"signatures", l_signatures},
    {"close", l_close}, {nullptr, nullptr},
};

const luaL_Reg module_functions[] = {
    {"connect", l_connect},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_ubus(lua_State *L) {
  luaL_newmetatable(L, connection_type);
  lua_newtable(L);
  // A null name registers the functions into the table on top of the stack, which then becomes the
  // metatable's __index, so conn:call() finds them.
  luaL_register(L, nullptr, connection_methods);
  lua_setfield(L, -2, "__index");
  lua_pushcfunction(L, l_close);
  lua_setfield(L, -2, "__gc");
  // Removes only the stack copy; the registry keeps the metatable for l_connect().
  lua_pop(L, 1);
  // Creates or reuses the global table `ubus` and leaves it on the stack as the result of require.
  luaL_register(L, "ubus", module_functions);
  return 1;
}
