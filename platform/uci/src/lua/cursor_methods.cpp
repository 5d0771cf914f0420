// Methods of the Lua cursor. Ordinary failures (missing entries, bad
// names, unreadable or malformed files) return nil and a message; only
// arguments of the wrong Lua type raise errors.
#include <string>
#include <vector>

#include "lua_cursor.h"
#include "uci/format.h"
#include "uci/reference.h"

namespace uci_lua {

namespace {

// Optional string argument: empty when absent or nil.
std::string opt_string(lua_State *L, int index) {
  // A number is accepted and taken as its text; other types raise a Lua error. Copying by length
  // keeps embedded zero bytes.
  if (lua_isnoneornil(L, index)) return std::string();
  size_t len = 0;
  const char *s = luaL_checklstring(L, index, &len);
  return std::string(s, len);
}

// Leaves nil and the message on the stack and returns 2, their count, so that a method can return
// the call directly.
int push_failure(lua_State *L, const uci::Cursor &c) {
  lua_pushnil(L);
  lua_pushstring(L, c.error().message.c_str());
  return 2;
}

int push_failure(lua_State *L, const char *message) {
  lua_pushnil(L);
  lua_pushstring(L, message);
  return 2;
}

// A missing entry is just nil; anything worse also carries its message.
int push_missing(lua_State *L, const uci::Cursor &c) {
  if (c.error().code == uci::ErrorCode::NotFound) {
    lua_pushnil(L);
    return 1;
  }
  return push_failure(L, c);
}

int push_result(lua_State *L, const uci::Cursor &c, bool ok) {
  if (!ok) return push_failure(L, c);
  lua_pushboolean(L, 1);
  return 1;
}

void push_string(lua_State *L, const std::string &s) { lua_pushlstring(L, s.data(), s.size()); }

// A list becomes a table even when it has one item, so scripts can tell it from a plain option,
// which becomes a string.
void push_value(lua_State *L, const uci::Option &o) {
  if (!o.is_list) {
    // Needs a plain option to hold a value; set_option ensures this by assigning exactly one.
    push_string(L, o.values[0]);
    return;
  }
  lua_createtable(L, static_cast<int>(o.values.size()), 0);
  for (size_t i = 0; i < o.values.size(); ++i) {
    push_string(L, o.values[i]);
    // Lua arrays start at 1, so item 0 goes to key 1. The call also pops the string, which leaves
    // the table on top for the next round.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
}

void push_section(lua_State *L, const uci::Section &s, int index) {
  // Room for the options and the four dotted keys. valid_name allows no dot, so an option with a
  // valid name cannot overwrite one of these keys.
  lua_createtable(L, 0, static_cast<int>(s.options.size()) + 4);
  lua_pushboolean(L, s.anonymous);
  lua_setfield(L, -2, ".anonymous");
  push_string(L, s.type);
  lua_setfield(L, -2, ".type");
  push_string(L, s.name);
  lua_setfield(L, -2, ".name");
  // Zero-based position in the package at the time of the call; removing an earlier section makes
  // it stale.
  lua_pushinteger(L, index);
  lua_setfield(L, -2, ".index");
  for (const uci::Option &o : s.options) {
    push_value(L, o);
    lua_setfield(L, -2, o.name.c_str());
  }
}

// (config, section, option) as separate arguments from `first` on, or as
// one "config.section.option" string.
struct Path {
  std::string package, section, option;
};

Path read_path(lua_State *L, int first) {
  Path p;
  p.package = opt_string(L, first);
  // The joined form counts only when the next argument is absent: "network.lan.proto" alone is
  // split into three parts. Text that does not parse, or that carries a value, stays whole in
  // package and leaves section empty, which get and delete refuse.
  if (lua_isnoneornil(L, first + 1) && p.package.find('.') != std::string::npos) {
    uci::Reference ref;
    if (uci::parse_reference(p.package, ref) && !ref.has_value) {
      p.package = ref.package;
      p.section = ref.section;
      p.option = ref.option;
    }
    return p;
  }
  p.section = opt_string(L, first + 1);
  p.option = opt_string(L, first + 2);
  return p;
}

// Strings of a Lua array (numbers are taken as their text).
bool read_list(lua_State *L, int index, std::vector<std::string> &out) {
  if (!lua_istable(L, index)) return false;
  // Reads from key 1 up to the first nil, so items behind a gap are not seen. On a false return
  // `out` may already hold earlier items.
  for (int i = 1;; ++i) {
    lua_rawgeti(L, index, i);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      return true;
    }
    size_t len = 0;
    // lua_tolstring turns a number into a string in place, but only in the copy on the stack; the
    // script's table keeps its number.
    const char *s = lua_isstring(L, -1) ? lua_tolstring(L, -1, &len) : nullptr;
    if (!s) {
      lua_pop(L, 1);
      return false;
    }
    // Copied before the pop, since Lua may free the string once it is off the stack.
    out.emplace_back(s, len);
    lua_pop(L, 1);
  }
}

// Sets one option from a Lua value: text, number, or array (a list).
// Pushes nothing on success; on failure pushes nil and a message and
// returns false.
bool set_from_value(uci::Cursor &c, lua_State *L, int index, const std::string &package,
                    const std::string &section, const std::string &option) {
  bool ok;
  // lua_isstring also accepts numbers, so they are stored as text. Booleans, nil and functions
  // reach the last branch and are refused.
  if (lua_istable(L, index)) {
    std::vector<std::string> values;
    if (!read_list(L, index, values)) {
      push_failure(L, "Invalid argument");
      return false;
    }
    ok = c.set_list(package, section, option, values);
  } else if (lua_isstring(L, index)) {
    size_t len = 0;
    const char *s = lua_tolstring(L, index, &len);
    ok = c.set(package, section, option, std::string(s, len));
  } else {
    push_failure(L, "Invalid argument");
    return false;
  }
  if (!ok) push_failure(L, c);
  return ok;
}

int l_get(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  Path p = read_path(L, 2);
  if (p.section.empty()) return push_failure(L, "Invalid argument");
  const uci::Section *s = c.find_section(p.package, p.section);
  if (!s) return push_missing(L, c);
  if (p.option.empty()) {
    // Without an option the answer is the section's type.
    push_string(L, s->type);
    return 1;
  }
  const uci::Option *o = s->find(p.option);
  // A missing option gives a bare nil, without a message, just as push_missing does for a missing
  // section.
  if (!o) {
    lua_pushnil(L);
    return 1;
  }
  push_value(L, *o);
  return 1;
}

int l_get_all(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  Path p = read_path(L, 2);
  const uci::Package *pkg = c.load(p.package);
  if (!pkg) return push_missing(L, c);
  // Without a section the result maps section names to section tables. Lua tables keep no order,
  // so a script that needs the file's order has to sort by ".index".
  if (p.section.empty()) {
    lua_createtable(L, 0, static_cast<int>(pkg->sections.size()));
    for (size_t i = 0; i < pkg->sections.size(); ++i) {
      push_section(L, pkg->sections[i], static_cast<int>(i));
      lua_setfield(L, -2, pkg->sections[i].name.c_str());
    }
    return 1;
  }
  // A non-empty name from resolve is used to index the package without a further test, so it must
  // name a section of pkg.
  std::string name = c.resolve(p.package, p.section);
  if (name.empty()) return push_missing(L, c);
  int index = pkg->index_of(name);
  const uci::Section &s = pkg->sections[index];
  if (p.option.empty()) {
    push_section(L, s, index);
    return 1;
  }
  const uci::Option *o = s.find(p.option);
  if (!o) {
    lua_pushnil(L);
    return 1;
  }
  push_value(L, *o);
  return 1;
}

// set(config, section, option, value) | set(config, section, type)
// | set("config.section[.option]=value")
int l_set(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  int top = lua_gettop(L);
  // Only the cursor and one string were passed, so that string must carry everything, including
  // "=value". "network.lan.proto=static" sets an option; without the option part, c.set gets an
  // empty option name.
  if (top == 2) {
    uci::Reference ref;
    if (!uci::parse_reference(luaL_checkstring(L, 2), ref) || !ref.has_value || ref.section.empty())
      return push_failure(L, "Invalid argument");
    return push_result(L, c, c.set(ref.package, ref.section, ref.option, ref.value));
  }
  std::string package = luaL_checkstring(L, 2);
  std::string section = luaL_checkstring(L, 3);
  if (top >= 5) {  // a nil value is refused by set_from_value
    std::string option = luaL_checkstring(L, 4);
    // set_from_value has already pushed nil and the message, hence the 2.
    if (!set_from_value(c, L, 5, package, section, option)) return 2;
    lua_pushboolean(L, 1);
    return 1;
  }
  // With four arguments, cursor included, the last one is a section type and not an option.
  std::string type = luaL_checkstring(L, 4);
  return push_result(L, c, c.set_section(package, section, type));
}

int l_add(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  std::string package = luaL_checkstring(L, 2);
  std::string type = luaL_checkstring(L, 3);
  std::string name = c.add(package, type);
  // An empty name is how add reports failure; otherwise the script gets the new section's name,
  // which it needs to set options on it.
  if (name.empty()) return push_failure(L, c);
  push_string(L, name);
  return 1;
}

int l_delete(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  Path p = read_path(L, 2);
  if (p.section.empty()) return push_failure(L, "Invalid argument");
  // The option is empty when the script named only a section.
  return push_result(L, c, c.remove(p.package, p.section, p.option));
}

// rename(config, section, new_name) | rename(config, section, option, new_name)
int l_rename(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  std::string package = luaL_checkstring(L, 2);
  std::string section = luaL_checkstring(L, 3);
  std::string option, new_name;
  // The fifth stack slot decides between the two forms. If it is absent or nil, the fourth is the
  // new name of the section, and the option stays empty.
  if (lua_isnoneornil(L, 5)) {
    new_name = luaL_checkstring(L, 4);
  } else {
    option = luaL_checkstring(L, 4);
    new_name = luaL_checkstring(L, 5);
  }
  return push_result(L, c, c.rename(package, section, option, new_name));
}

// section(config, type[, name[, values]]): creates (or retypes) a section
// and sets the options of `values`; returns the section's name.
int l_section(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  std::string package = luaL_checkstring(L, 2);
  std::string type = luaL_checkstring(L, 3);
  std::string name = opt_string(L, 4);
  // Checked before anything is changed, so that a wrong argument type does not leave a new section
  // behind.
  if (!lua_isnoneornil(L, 5)) luaL_checktype(L, 5, LUA_TTABLE);
  if (name.empty()) {
    name = c.add(package, type);
    if (name.empty()) return push_failure(L, c);
  } else if (!c.set_section(package, name, type)) {
    return push_failure(L, c);
  }
  if (lua_istable(L, 5)) {
    // The nil key starts the traversal. lua_next then pushes a key and its value in each round and
    // needs that key back unchanged to find the following one.
    lua_pushnil(L);
    while (lua_next(L, 5)) {
      // Tests the real type because lua_tostring would turn a numeric key into a string in place
      // and confuse lua_next. Entries with such keys are skipped.
      if (lua_type(L, -2) == LUA_TSTRING) {
        std::string option = lua_tostring(L, -2);
        // Skipping dotted keys lets a table from get_all be passed back in, since ".type" and
        // ".name" are not options. The value is on top of the stack, so lua_gettop is its index.
        // If one value fails, the section and the options set before it stay.
        if (option[0] != '.' && !set_from_value(c, L, lua_gettop(L), package, name, option))
          return 2;  // nil and the message are on top
      }
      // Drops the value and leaves the key for lua_next.
      lua_pop(L, 1);
    }
  }
  push_string(L, name);
  return 1;
}

// foreach(config, type, fn): calls fn(section) for each section of the
// type (every section when type is nil), in order; fn returning false
// stops. The callback may change the package; sections it removed are
// skipped.
// Runs the loop; returns the number of results pushed, or -1 when the
// callback raised an error (its message is then on top of the stack).
int foreach_sections(lua_State *L, uci::Cursor &c, const std::string &package, bool any_type,
                     const std::string &type) {
  const uci::Package *pkg = c.load(package);
  if (!pkg) return push_missing(L, c);
  // The names are collected first because the callback may change the section vector during the
  // loop. Sections it adds are therefore not visited.
  std::vector<std::string> names;
  for (const uci::Section &s : pkg->sections)
    if (any_type || s.type == type) names.push_back(s.name);
  bool called = false;
  for (const std::string &name : names) {
    // Fetched again in each round, as the callback may have unloaded or altered the package and
    // left the old pointer dangling. If it can no longer be loaded, the loop ends without an
    // error.
    pkg = c.load(package);
    if (!pkg) break;
    int index = pkg->index_of(name);
    if (index < 0) continue;
    // The function is argument 4 of foreach. A copy is pushed because lua_pcall consumes what it
    // calls.
    lua_pushvalue(L, 4);
    push_section(L, pkg->sections[index], index);
    // The protected call keeps a Lua error from jumping past the C++ objects in this function; -1
    // tells l_foreach to raise it again.
    if (lua_pcall(L, 1, 1, 0) != 0) return -1;
    called = true;
    // Only an actual false stops the loop. A callback without a return statement yields nil, which
    // lua_toboolean alone would also read as false.
    bool stop = lua_isboolean(L, -1) && !lua_toboolean(L, -1);
    lua_pop(L, 1);
    if (stop) break;
  }
  // True when the callback ran at least once, so false tells the script that nothing matched.
  lua_pushboolean(L, called);
  return 1;
}

int l_foreach(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  // Plain pointers into the Lua arguments, not std::string objects, which would still be alive at
  // the lua_error below. The strings made for the call to foreach_sections are gone by then.
  const char *package = luaL_checkstring(L, 2);
  bool any_type = lua_isnoneornil(L, 3);
  const char *type = any_type ? "" : luaL_checkstring(L, 3);
  luaL_checktype(L, 4, LUA_TFUNCTION);
  int results = foreach_sections(L, c, package, any_type, type);
  if (results < 0) return lua_error(L);  // re-raised once no C++ object is left
  return results;
}

int l_get_list(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  Path p = read_path(L, 2);
  // Does not report failure: a missing option, section or package gives an empty table. A plain
  // option gives a table with one item.
  const uci::Option *o = p.option.empty() ? nullptr : c.find_option(p.package, p.section, p.option);
  lua_newtable(L);
  if (o)
    for (size_t i = 0; i < o->values.size(); ++i) {
      push_string(L, o->values[i]);
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
  return 1;
}

int l_set_list(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  std::string package = luaL_checkstring(L, 2);
  std::string section = luaL_checkstring(L, 3);
  std::string option = luaL_checkstring(L, 4);
  std::vector<std::string> values;
  // A single string or number is taken as a list of one item.
  if (lua_isstring(L, 5))
    values.emplace_back(lua_tostring(L, 5));
  else if (!read_list(L, 5, values))
    return push_failure(L, "Invalid argument");
  return push_result(L, c, c.set_list(package, section, option, values));
}

int l_commit(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  return push_result(L, c, c.commit(luaL_checkstring(L, 2)));
}

int l_save(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  return push_result(L, c, c.save(luaL_checkstring(L, 2)));
}

int l_revert(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  Path p = read_path(L, 2);
  // Parts the script left out arrive as empty strings.
  return push_result(L, c, c.revert(p.package, p.section, p.option));
}

int l_load(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  const char *package = luaL_checkstring(L, 2);
  c.unload(package);  // load() reads the files anew
  return push_result(L, c, c.load(package) != nullptr);
}

int l_unload(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  c.unload(luaL_checkstring(L, 2));
  lua_pushboolean(L, 1);
  return 1;
}

// changes([config]) → { [package] = { {op, section[, option][, value]}, ... } }
int l_changes(lua_State *L) {
  uci::Cursor &c = check_cursor(L, 1);
  std::vector<std::string> packages;
  if (lua_isnoneornil(L, 2))
    packages = c.changed_packages();
  else
    packages.push_back(luaL_checkstring(L, 2));
  lua_newtable(L);
  for (const std::string &package : packages) {
    std::vector<uci::Change> changes = c.changes(package);
    // A package without changes gets no key, so with nothing staged the result is an empty table.
    if (changes.empty()) continue;
    lua_createtable(L, static_cast<int>(changes.size()), 0);
    for (size_t i = 0; i < changes.size(); ++i) {
      const uci::Change &ch = changes[i];
      lua_newtable(L);
      // The option and value are left out when absent, so entries have two to four fields. With
      // three, the operation decides what the last one is: an option name for a removal, otherwise
      // a value.
      int n = 0;
      lua_pushstring(L, uci::change_kind_name(ch.kind));
      lua_rawseti(L, -2, ++n);
      push_string(L, ch.section);
      lua_rawseti(L, -2, ++n);
      if (!ch.option.empty()) {
        push_string(L, ch.option);
        lua_rawseti(L, -2, ++n);
      }
      if (ch.kind != uci::ChangeKind::Remove) {
        push_string(L, ch.value);
        lua_rawseti(L, -2, ++n);
      }
      lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    lua_setfield(L, -2, package.c_str());
  }
  return 1;
}

int l_get_confdir(lua_State *L) {
  push_string(L, check_cursor(L, 1).confdir());
  return 1;
}

int l_get_savedir(lua_State *L) {
  push_string(L, check_cursor(L, 1).savedir());
  return 1;
}

int l_set_confdir(lua_State *L) {
  check_cursor(L, 1).set_confdir(luaL_checkstring(L, 2));
  lua_pushboolean(L, 1);
  return 1;
}

int l_set_savedir(lua_State *L) {
  check_cursor(L, 1).set_savedir(luaL_checkstring(L, 2));
  lua_pushboolean(L, 1);
  return 1;
}

}  // namespace

// Maps the names scripts use to the functions above. Each takes the cursor as argument 1, as in
// cursor:get("network", "lan"), so the script's own arguments start at 2. The null pair marks the
// end of the table.
const luaL_Reg cursor_methods[] = {
    {"get", l_get},
    {"get_all", l_get_all},
    {"set", l_set},
    {"add", l_add},
    {"delete", l_delete},
    {"rename", l_rename},
    {"section", l_section},
    {"foreach", l_foreach},
    {"get_list", l_get_list},
    {"set_list", l_set_list},
    {"commit", l_commit},
    {"save", l_save},
    {"revert", l_revert},
    {"load", l_load},
    {"unload", l_unload},
    {"changes", l_changes},
    {"get_confdir", l_get_confdir},
    {"get_savedir", l_get_savedir},
    {"set_confdir", l_set_confdir},
    {"set_savedir", l_set_savedir},
    {nullptr, nullptr},
};

}  // namespace uci_lua
