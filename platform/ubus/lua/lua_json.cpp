#include "lua_json.h"

#include <cmath>
#include <cstdio>

#include <platform/json.h>

namespace ubus_lua {

namespace {

constexpr int max_depth = 32;

// Largest magnitude below which every double is exactly an integer we can keep.
constexpr double max_exact_integer = 9007199254740992.0;  // 2^53

json_object *value_to_json(lua_State *L, int index, int depth, bool *too_deep);

// Key of an object member; false for keys that have no JSON form.
bool key_text(lua_State *L, int index, char *buf, size_t size, const char **out) {
  switch (lua_type(L, index)) {
    case LUA_TSTRING: *out = lua_tostring(L, index); return true;
    case LUA_TNUMBER: {
      double n = lua_tonumber(L, index);
      if (std::floor(n) == n && std::fabs(n) < max_exact_integer)
        snprintf(buf, size, "%lld", static_cast<long long>(n));
      else
        snprintf(buf, size, "%.14g", n);
      *out = buf;
      return true;
    }
    default: return false;
  }
}

// Table keys are distinct, so whole keys from 1 up whose largest equals their count must be
// exactly 1..count. Keys 1, 2, 4 give count 3 and largest 4, hence no array. The index must be
// absolute, since the traversal pushes onto the stack.
bool is_array(lua_State *L, int index) {
  size_t count = 0;
  double max_key = 0;
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    lua_pop(L, 1);
    if (lua_type(L, -1) != LUA_TNUMBER) {
      lua_pop(L, 1);
      return false;
    }
    double k = lua_tonumber(L, -1);
    if (k < 1 || std::floor(k) != k) {
      lua_pop(L, 1);
      return false;
    }
    if (k > max_key) max_key = k;
    count++;
  }
  return count > 0 && max_key == static_cast<double>(count);
}

json_object *table_to_json(lua_State *L, int index, bool force_object, int depth, bool *too_deep) {
  if (depth > max_depth) {
    *too_deep = true;
    return nullptr;
  }
  if (index < 0) index = lua_gettop(L) + index + 1;
  if (!force_object && is_array(L, index)) {
    platform::JsonPtr array(json_object_new_array());
    size_t n = lua_objlen(L, index);
    for (size_t i = 1; i <= n && !*too_deep; i++) {
      lua_rawgeti(L, index, static_cast<int>(i));
      json_object *v = value_to_json(L, -1, depth + 1, too_deep);
      lua_pop(L, 1);
      json_object_array_add(array.get(), v);  // unsupported values become null: keeps positions
    }
    return *too_deep ? nullptr : array.release();
  }
  platform::JsonPtr object(json_object_new_object());
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    char buf[64];
    const char *key = nullptr;
    // Value at -1, key at -2; converting a number key must not touch the key itself.
    lua_pushvalue(L, -2);
    bool has_key = key_text(L, -1, buf, sizeof buf, &key);
    if (has_key) {
      json_object *v = value_to_json(L, -2, depth + 1, too_deep);
      if (*too_deep) {
        lua_pop(L, 3);
        return nullptr;
      }
      if (v) json_object_object_add(object.get(), key, v);  // functions, userdata: no JSON form
    }
    lua_pop(L, 2);
  }
  return object.release();
}

json_object *value_to_json(lua_State *L, int index, int depth, bool *too_deep) {
  switch (lua_type(L, index)) {
    case LUA_TBOOLEAN: return json_object_new_boolean(lua_toboolean(L, index));
    case LUA_TNUMBER: {
      double n = lua_tonumber(L, index);
      if (std::floor(n) == n && std::fabs(n) < max_exact_integer)
        return json_object_new_int64(static_cast<int64_t>(n));
      return json_object_new_double(n);
    }
    case LUA_TSTRING: {
      size_t len = 0;
      const char *s = lua_tolstring(L, index, &len);
      return json_object_new_string_len(s, static_cast<int>(len));
    }
    case LUA_TTABLE: return table_to_json(L, index, false, depth, too_deep);
    default: return nullptr;
  }
}

}  // namespace

// Forcing an object turns {"a", "b"} into {"1":"a","2":"b"} at the top level only; nested tables
// may still become arrays. The caller owns the result.
json_object *table_to_object(lua_State *L, int index) {
  bool too_deep = false;
  return table_to_json(L, index, true, 0, &too_deep);
}

void push_json(lua_State *L, json_object *value) {
  switch (json_object_get_type(value)) {
    case json_type_null: lua_pushnil(L); break;
    case json_type_boolean: lua_pushboolean(L, json_object_get_boolean(value)); break;
    case json_type_int:
      lua_pushnumber(L, static_cast<lua_Number>(json_object_get_int64(value)));
      break;
    case json_type_double: lua_pushnumber(L, json_object_get_double(value)); break;
    case json_type_string:
      lua_pushlstring(L, json_object_get_string(value),
                      static_cast<size_t>(json_object_get_string_len(value)));
      break;
    case json_type_array: {
      size_t n = json_object_array_length(value);
      lua_createtable(L, static_cast<int>(n), 0);
      for (size_t i = 0; i < n; i++) {
        push_json(L, json_object_array_get_idx(value, i));
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      break;
    }
    case json_type_object:
      lua_newtable(L);
      json_object_object_foreach(value, key, member) {
        if (!member) continue;  // null members: a Lua table cannot hold nil
        push_json(L, member);
        lua_setfield(L, -2, key);
      }
      break;
  }
}

}  // namespace ubus_lua
