/*
 * Serves configuration packages on the bus, with changes staged per session until they are
 * committed. Each method but the table builder and the reload helper starts with begin(), which
 * finds the session, checks its right to the package and opens a Cursor on the configuration
 * directory and the session's own save directory. The Cursor lives for one call only, so the
 * editing methods load the package, change it and finish with save(); a return before that leaves
 * the edit behind. Committing is a separate call, followed by the reload command.
 */
#include "uci_object.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <platform/child_process.h>
#include <platform/json.h>
#include "method_table.h"
#include "uci/cursor.h"

namespace rpcd {

// What one request works with, filled in by begin(). The session belongs to the store; `config`
// stays empty when begin() is called without a right, and `cursor` is set only once begin()
// returns ok.
struct UciObject::Call {
  Session *session = nullptr;
  std::string config;
  std::unique_ptr<uci::Cursor> cursor;
};

namespace {

// Meant for use after a cursor operation has failed: with no error recorded it answers ok. Error
// codes without a case of their own become unknown_error.
ubus::Status status_of(const uci::Cursor &cursor) {
  switch (cursor.error().code) {
    case uci::ErrorCode::None: return ubus::Status::ok;
    case uci::ErrorCode::NotFound: return ubus::Status::not_found;
    case uci::ErrorCode::InvalidArgument: return ubus::Status::invalid_argument;
    default: return ubus::Status::unknown_error;
  }
}

// A list stays an array even with a single entry, so a client can tell it from a plain option. A
// plain option without values reads as "", since front() must not be called on an empty vector.
json_object *option_value(const uci::Option &option) {
  if (option.is_list) return platform::string_array(option.values);
  return json_object_new_string(option.values.empty() ? "" : option.values.front().c_str());
}

// Keys with a leading dot describe the section itself and the options follow beside them, as in
// {".anonymous": false, ".type": "interface", ".name": "lan", ".index": 0, "proto": "static"}.
json_object *section_object(const uci::Package &package, const uci::Section &section) {
  json_object *out = json_object_new_object();
  json_object_object_add(out, ".anonymous", json_object_new_boolean(section.anonymous));
  json_object_object_add(out, ".type", json_object_new_string(section.type.c_str()));
  json_object_object_add(out, ".name", json_object_new_string(section.name.c_str()));
  json_object_object_add(out, ".index", json_object_new_int(package.index_of(section.name)));
  for (const uci::Option &option : section.options)
    json_object_object_add(out, option.name.c_str(), option_value(option));
  return out;
}

// A scalar argument as the store keeps it: text; booleans as "1"/"0".
bool scalar_text(json_object *value, std::string *out) {
  // Numbers are stored as their JSON text, 1500 as "1500". Booleans need their own case because
  // json-c would print "true" or "false". Null, arrays and objects are refused.
  switch (json_object_get_type(value)) {
    case json_type_string:
    case json_type_int:
    case json_type_double: *out = json_object_get_string(value); return true;
    case json_type_boolean: *out = json_object_get_boolean(value) ? "1" : "0"; return true;
    default: return false;
  }
}

// Stages `values` ({option: text | [texts]}) into `section`; an empty text
// removes the option.
bool stage_values(uci::Cursor &cursor, const std::string &config, const std::string &section,
                  json_object *values) {
  // Options are staged one by one and the first failure ends the loop, with the earlier ones
  // already changed in the cursor. Callers must then return without save(). A false may come from
  // the cursor or from a value of the wrong type, and only the first leaves an error in the
  // cursor.
  json_object_object_foreach(values, option, value) {
    if (json_object_is_type(value, json_type_array)) {
      std::vector<std::string> items;
      for (size_t i = 0; i < json_object_array_length(value); ++i) {
        std::string item;
        // List items must be scalars too, so an array within an array is refused.
        if (!scalar_text(json_object_array_get_idx(value, i), &item)) return false;
        items.push_back(item);
      }
      if (!cursor.set_list(config, section, option, items)) return false;
    } else {
      std::string text;
      if (!scalar_text(value, &text)) return false;
      if (text.empty()) {
        // Clearing an option that is not set counts as done, so remove() is asked only for one
        // that exists. With {"mtu": 1500, "proto": ""}, mtu is set to "1500" and proto goes if it
        // was there.
        if (cursor.find_option(config, section, option) && !cursor.remove(config, section, option))
          return false;
      } else if (!cursor.set(config, section, option, text)) {
        return false;
      }
    }
  }
  return true;
}

// Each change becomes an array of kind, section, option and value, without the parts that do not
// apply. The length alone does not tell what the third entry is: for a removal it is the option,
// for a change to a section itself it is the value.
json_object *change_list(const std::vector<uci::Change> &changes) {
  json_object *list = json_object_new_array();
  for (const uci::Change &change : changes) {
    std::vector<std::string> entry{uci::change_kind_name(change.kind), change.section};
    if (!change.option.empty()) entry.push_back(change.option);
    if (change.kind != uci::ChangeKind::Remove) entry.push_back(change.value);
    json_object_array_add(list, platform::string_array(entry));
  }
  return list;
}

}  // namespace

// The bus name "delete" is a C++ keyword, so its handler is called remove.
std::vector<ubus::Method> UciObject::methods() {
  return bind_methods(this, {
                                {"configs", &UciObject::configs},
                                {"get", &UciObject::get},
                                {"set", &UciObject::set},
                                {"add", &UciObject::add},
                                {"delete", &UciObject::remove},
                                {"rename", &UciObject::rename},
                                {"changes", &UciObject::changes},
                                {"revert", &UciObject::revert},
                                {"commit", &UciObject::commit},
                                {"apply", &UciObject::apply},
                            });
}

// Common start of the bus methods here. An unknown or expired session answers permission_denied,
// not not_found. With a null `right` neither a package name nor a grant is checked, so callers
// passing null must test allows() for each package they touch.
ubus::Status UciObject::begin(json_object *args, const char *right, Call *call) {
  std::string id;
  if (!platform::get_string(args, "ubus_rpc_session", &id) || !(call->session = store_.find(id)))
    return ubus::Status::permission_denied;
  if (right) {
    // The name is validated before it is matched against grants or handed to the cursor.
    if (!platform::get_string(args, "config", &call->config) ||
        !uci::valid_package_name(call->config))
      return ubus::Status::invalid_argument;
    if (!call->session->allows("uci", call->config, right)) return ubus::Status::permission_denied;
  }
  // The result is not looked at because the directory usually exists already; if it could not be
  // made, the mkdir() below fails and the call ends with unknown_error.
  mkdir(paths_.run_dir.c_str(), 0700);
  std::string savedir = paths_.run_dir + "/uci-" + call->session->id;
  // EEXIST is the normal case from a session's second call on: the directory holds what its
  // earlier calls staged.
  if (mkdir(savedir.c_str(), 0700) != 0 && errno != EEXIST) return ubus::Status::unknown_error;
  call->cursor = std::make_unique<uci::Cursor>(paths_.config_dir, savedir);
  return ubus::Status::ok;
}

// Runs after a commit that can no longer be taken back, so a failing command is only reported on
// stderr and does not change the status of the call.
void UciObject::notify_reload() {
  platform::ChildCommand child;
  child.argv = {paths_.reload_command};
  child.env = {"PATH=/sbin:/bin:/usr/sbin:/usr/bin", "HOME=/root"};
  platform::ChildResult result = platform::run_child(child);
  if (!result.started || result.exit_code != 0)
    std::fprintf(stderr, "rpcd: %s failed\n", paths_.reload_command.c_str());
}

ubus::Status UciObject::configs(json_object *args, json_object **reply) {
  Call call;
  ubus::Status status = begin(args, nullptr, &call);
  if (status != ubus::Status::ok) return status;
  std::vector<std::string> names;
  // Packages the session may not read are left out without an error, so the reply can be empty.
  for (const std::string &name : call.cursor->packages())
    if (call.session->allows("uci", name, "read")) names.push_back(name);
  *reply = json_object_new_object();
  json_object_object_add(*reply, "configs", platform::string_array(names));
  return ubus::Status::ok;
}

// The reply has three shapes: section and option give the single "value", a section alone gives
// its "values", and no section gives "values" keyed by section name. An option without a section
// is ignored.
ubus::Status UciObject::get(json_object *args, json_object **reply) {
  Call call;
  ubus::Status status = begin(args, "read", &call);
  if (status != ubus::Status::ok) return status;
  const uci::Package *package = call.cursor->load(call.config);
  if (!package) return status_of(*call.cursor);
  std::string section, option, type;
  bool by_section = platform::get_string(args, "section", &section);
  bool by_option = platform::get_string(args, "option", &option);
  platform::get_string(args, "type", &type);
  *reply = json_object_new_object();
  if (by_section) {
    const uci::Section *found = call.cursor->find_section(call.config, section);
    // A type given along with a section acts as a check: a section of another type is reported as
    // not found.
    if (!found || (!type.empty() && found->type != type)) return ubus::Status::not_found;
    if (by_option) {
      const uci::Option *value = found->find(option);
      if (!value) return ubus::Status::not_found;
      json_object_object_add(*reply, "value", option_value(*value));
    } else {
      json_object_object_add(*reply, "values", section_object(*package, *found));
    }
    return ubus::Status::ok;
  }
  json_object *values = json_object_new_object();
  // Without a section the type is a filter, and when nothing fits it the reply is an empty object,
  // not not_found.
  for (const uci::Section &s : package->sections)
    if (type.empty() || s.type == type)
      json_object_object_add(values, s.name.c_str(), section_object(*package, s));
  json_object_object_add(*reply, "values", values);
  return ubus::Status::ok;
}

ubus::Status UciObject::set(json_object *args, json_object **) {
  Call call;
  ubus::Status status = begin(args, "write", &call);
  if (status != ubus::Status::ok) return status;
  std::string section;
  json_object *values = platform::get_typed(args, "values", json_type_object);
  if (!platform::get_string(args, "section", &section) || !values)
    return ubus::Status::invalid_argument;
  if (!call.cursor->load(call.config)) return status_of(*call.cursor);
  // From here on the resolved name is used, not the caller's text; an empty one means there is no
  // such section.
  std::string name = call.cursor->resolve(call.config, section);
  if (name.empty()) return ubus::Status::not_found;
  // save() is reached only when all values were staged. If the cursor has no error, stage_values()
  // itself turned a value down, so the fault lies in the argument; status_of() would answer ok for
  // it.
  if (!stage_values(*call.cursor, call.config, name, values) || !call.cursor->save(call.config))
    return call.cursor->error().code == uci::ErrorCode::None ? ubus::Status::invalid_argument
                                                             : status_of(*call.cursor);
  return ubus::Status::ok;
}

ubus::Status UciObject::add(json_object *args, json_object **reply) {
  Call call;
  ubus::Status status = begin(args, "write", &call);
  if (status != ubus::Status::ok) return status;
  std::string type, name;
  if (!platform::get_string(args, "type", &type)) return ubus::Status::invalid_argument;
  if (!call.cursor->load(call.config)) return status_of(*call.cursor);
  // With a name the caller chooses the section's name; without one add() makes it up, which is why
  // the reply carries it back.
  if (platform::get_string(args, "name", &name)) {
    if (!call.cursor->set_section(call.config, name, type)) return status_of(*call.cursor);
  } else {
    name = call.cursor->add(call.config, type);
    if (name.empty()) return status_of(*call.cursor);
  }
  // Values are optional and staged before the one save(), so the new section and its options are
  // saved together or, when a value is refused, not at all.
  if (json_object *values = platform::get_typed(args, "values", json_type_object))
    if (!stage_values(*call.cursor, call.config, name, values))
      return ubus::Status::invalid_argument;
  if (!call.cursor->save(call.config)) return status_of(*call.cursor);
  *reply = json_object_new_object();
  json_object_object_add(*reply, "section", json_object_new_string(name.c_str()));
  return ubus::Status::ok;
}

ubus::Status UciObject::remove(json_object *args, json_object **) {
  Call call;
  ubus::Status status = begin(args, "write", &call);
  if (status != ubus::Status::ok) return status;
  std::string section, option;
  if (!platform::get_string(args, "section", &section)) return ubus::Status::invalid_argument;
  if (!call.cursor->load(call.config)) return status_of(*call.cursor);
  std::string name = call.cursor->resolve(call.config, section);
  if (name.empty()) return ubus::Status::not_found;
  // "option" and "options" may be used together; both end up in one list. With neither, the
  // section itself is removed.
  std::vector<std::string> options;
  if (platform::get_string(args, "option", &option)) options.push_back(option);
  if (json_object *list = platform::get_typed(args, "options", json_type_array))
    for (size_t i = 0; i < json_object_array_length(list); ++i)
      if (const char *item = json_object_get_string(json_object_array_get_idx(list, i)))
        options.push_back(item);
  if (options.empty()) {
    if (!call.cursor->remove(call.config, name)) return status_of(*call.cursor);
  } else {
    // Options that are not set are skipped, so a repeated request or a name given twice does not
    // fail.
    for (const std::string &o : options)
      if (call.cursor->find_option(call.config, name, o) &&
          !call.cursor->remove(call.config, name, o))
        return status_of(*call.cursor);
  }
  return call.cursor->save(call.config) ? ubus::Status::ok : status_of(*call.cursor);
}

ubus::Status UciObject::rename(json_object *args, json_object **) {
  Call call;
  ubus::Status status = begin(args, "write", &call);
  if (status != ubus::Status::ok) return status;
  std::string section, option, name;
  // Section and new name are required; the option may be left out and is then passed on as an
  // empty string.
  if (!platform::get_string(args, "section", &section) ||
      !platform::get_string(args, "name", &name))
    return ubus::Status::invalid_argument;
  platform::get_string(args, "option", &option);
  if (!call.cursor->load(call.config)) return status_of(*call.cursor);
  std::string resolved = call.cursor->resolve(call.config, section);
  if (resolved.empty()) return ubus::Status::not_found;
  if (!call.cursor->rename(call.config, resolved, option, name) || !call.cursor->save(call.config))
    return status_of(*call.cursor);
  return ubus::Status::ok;
}

ubus::Status UciObject::changes(json_object *args, json_object **reply) {
  Call call;
  std::string config;
  // The argument is read ahead of begin() because it decides which right to ask for. When begin()
  // succeeds with "read", `config` is the same name it has validated.
  bool one = platform::get_string(args, "config", &config);
  ubus::Status status = begin(args, one ? "read" : nullptr, &call);
  if (status != ubus::Status::ok) return status;
  *reply = json_object_new_object();
  if (one) {
    json_object_object_add(*reply, "changes", change_list(call.cursor->changes(config)));
    return ubus::Status::ok;
  }
  json_object *all = json_object_new_object();
  // No single right was checked for this form, so each package is tested here. The reply maps
  // package names to change lists, whereas the call for one package returns the bare list.
  for (const std::string &name : call.cursor->changed_packages())
    if (call.session->allows("uci", name, "read"))
      json_object_object_add(all, name.c_str(), change_list(call.cursor->changes(name)));
  json_object_object_add(*reply, "changes", all);
  return ubus::Status::ok;
}

ubus::Status UciObject::revert(json_object *args, json_object **) {
  Call call;
  // Dropping staged changes takes the write right, like making them.
  ubus::Status status = begin(args, "write", &call);
  if (status != ubus::Status::ok) return status;
  return call.cursor->revert(call.config) ? ubus::Status::ok : status_of(*call.cursor);
}

ubus::Status UciObject::commit(json_object *args, json_object **) {
  Call call;
  ubus::Status status = begin(args, "write", &call);
  if (status != ubus::Status::ok) return status;
  // A failed commit returns before the reload, so the command runs only when the package was
  // written.
  if (!call.cursor->commit(call.config)) return status_of(*call.cursor);
  notify_reload();
  return ubus::Status::ok;
}

ubus::Status UciObject::apply(json_object *args, json_object **) {
  // Only the plain apply: a rollback that waits for a confirmation is not
  // offered.
  if (json_object *rollback = platform::get_typed(args, "rollback", json_type_boolean))
    if (json_object_get_boolean(rollback)) return ubus::Status::not_supported;
  Call call;
  // Changes may span several packages, so no right is asked for here; the loop checks each one.
  ubus::Status status = begin(args, nullptr, &call);
  if (status != ubus::Status::ok) return status;
  // A package that fails to commit does not keep the others from being
  // committed and reloaded.
  status = ubus::Status::ok;
  for (const std::string &name : call.cursor->changed_packages()) {
    // A package without the write right is passed over: it stays staged and does not count as a
    // failure.
    if (!call.session->allows("uci", name, "write")) continue;
    // The last failure is what the caller gets: if the first of three packages fails and the
    // others succeed, the reply is the first one's error although two were committed and the
    // reload ran.
    if (!call.cursor->commit(name)) status = status_of(*call.cursor);
  }
  notify_reload();
  return status;
}

}  // namespace rpcd
