/*
 * Answers the bus calls on sessions, working on a SessionStore held by reference. A login passes
 * the throttle, then the credential check, and ends in a new session whose grants come from the
 * access groups; the other calls name their session in "ubus_rpc_session", which only the list
 * call may leave out. Looking a session up with store_.find() restarts its timeout, so even a call
 * that only reads keeps it alive. json_object_object_add() takes over the reference it is given,
 * so values borrowed from a session or from the arguments go through json_object_get() first.
 */
#include "session_object.h"

#include <cstdio>
#include <map>

#include "log.h"
#include "login_config.h"
#include "method_table.h"
#include "path_rules.h"

namespace rpcd {
namespace {

// Groups the flat grants by scope, then by object pattern: ("ubus", "system", "info") and ("ubus",
// "system", "board") become {"ubus": {"system": ["info", "board"]}}. The maps sort scopes and
// objects, while functions keep the order of the grants. The caller owns the result.
json_object *acl_table(const Session &session) {
  std::map<std::string, std::map<std::string, std::vector<std::string>>> table;
  for (const Grant &grant : *session.grants)
    table[grant.scope][grant.object].push_back(grant.function);
  json_object *acls = json_object_new_object();
  for (const auto &scope : table) {
    json_object *objects = json_object_new_object();
    for (const auto &object : scope.second)
      json_object_object_add(objects, object.first.c_str(), platform::string_array(object.second));
    json_object_object_add(acls, scope.first.c_str(), objects);
  }
  return acls;
}

}  // namespace

// The throttle reads the store's clock, so logins and session expiry run on the same time. Its
// lambda holds a reference to the store, which must therefore outlive this object.
SessionObject::SessionObject(SessionStore &store, SessionPaths paths)
    : store_(store), paths_(std::move(paths)), throttle_([&store] { return store.now(); }) {}

std::vector<ubus::Method> SessionObject::methods() {
  return bind_methods(this, {
                                {"login", &SessionObject::login},
                                {"access", &SessionObject::access},
                                {"get", &SessionObject::get},
                                {"set", &SessionObject::set},
                                {"destroy", &SessionObject::destroy},
                                {"list", &SessionObject::list},
                            });
}

// "timeout" is the full idle time and "expires" the seconds left of it. "data" is the session's
// own object with one more reference, not a copy.
json_object *SessionObject::describe(const Session &session) const {
  json_object *out = json_object_new_object();
  json_object_object_add(out, "ubus_rpc_session", json_object_new_string(session.id.c_str()));
  json_object_object_add(out, "timeout", json_object_new_int(session.timeout_s));
  json_object_object_add(out, "expires", json_object_new_int(session.seconds_left(store_.now())));
  json_object_object_add(out, "acls", acl_table(session));
  json_object_object_add(out, "data", json_object_get(session.data.get()));
  return out;
}

// The order matters: the throttle comes before the configuration is read or a password hashed, so
// a refused address costs little work. Being throttled, an unreadable configuration and wrong
// credentials all answer permission_denied; only the log tells them apart.
ubus::Status SessionObject::login(json_object *args, json_object **reply) {
  std::string username, password, source;
  if (!platform::get_string(args, "username", &username) ||
      !platform::get_string(args, "password", &password))
    return ubus::Status::invalid_argument;
  platform::get_string(args, "remote_addr", &source);
  int timeout = kDefaultSessionTimeout;
  if (json_object *value = platform::get_typed(args, "timeout", json_type_int)) {
    timeout = json_object_get_int(value);
    // Zero has to be refused here because a session with a timeout of 0 counts as one that never
    // expires.
    if (timeout <= 0) return ubus::Status::invalid_argument;
  }
  // Both texts come from the caller, so they go through printable() before they reach the log.
  const std::string who = "user '" + printable(username) + "' from " +
                          (source.empty() ? std::string("a local caller") : printable(source));
  if (int wait = throttle_.wait_s(source)) {
    log_message(LOG_AUTHPRIV | LOG_NOTICE,
                "login of " + who +
                    " refused unchecked: " + std::to_string(throttle_.failures(source)) +
                    " failed logins in a row, next one checked in " + std::to_string(wait) + " s");
    return ubus::Status::permission_denied;
  }
  ServerConfig config;
  std::string problem;
  // The configuration is read afresh at each login, so an edit counts from the next login on. A
  // failure to load it is not counted against the address.
  if (!load_server_config(paths_.config, &config, &problem)) {
    log_message(LOG_ERR, problem);
    return ubus::Status::permission_denied;
  }
  const Login *login = authenticate(config, username, password, paths_.shadow);
  if (!login) {
    throttle_.failed(source);
    std::string message = "login of " + who + " refused";
    // Asked again after failed(), so the message tells of the wait that this very failure brought
    // about.
    if (int wait = throttle_.wait_s(source))
      message += ": " + std::to_string(throttle_.failures(source)) +
                 " failed logins in a row, next one checked in " + std::to_string(wait) + " s";
    log_message(LOG_AUTHPRIV | LOG_NOTICE, message);
    return ubus::Status::permission_denied;
  }
  throttle_.succeeded(source);
  std::vector<std::string> problems;
  std::vector<AccessGroup> groups = load_access_groups(paths_.acl_dir, &problems);
  // Problems in the access group files are logged but do not stop the login; it goes on with the
  // groups that were loaded.
  for (const std::string &p : problems) log_message(LOG_WARNING, p);
  Session &session = store_.create(grants_for(groups, login->read, login->write), timeout);
  json_object_object_add(session.data.get(), "username", json_object_new_string(username.c_str()));
  *reply = describe(session);
  return ubus::Status::ok;
}

ubus::Status SessionObject::access(json_object *args, json_object **reply) {
  std::string id, scope = "ubus", object, function;
  if (!platform::get_string(args, "ubus_rpc_session", &id)) return ubus::Status::invalid_argument;
  platform::get_string(args, "scope", &scope);
  bool has_object = platform::get_string(args, "object", &object);
  bool has_function = platform::get_string(args, "function", &function);
  Session *session = store_.find(id);
  if (!session) return ubus::Status::not_found;
  // With neither object nor function the reply is the whole grant table instead of a yes or no;
  // giving just one of the two is an error.
  if (!has_object && !has_function) {
    *reply = acl_table(*session);
    return ubus::Status::ok;
  }
  if (!has_object || !has_function) return ubus::Status::invalid_argument;
  // File rights hold for paths in normal form only; command lines (exec)
  // are matched as they are.
  bool allowed;
  std::string path;
  // With function "read", "/etc/config/./network" is checked as "/etc/config/network". A relative
  // path has no normal form and is denied without a look at the grants.
  if (scope == "file" && function != "exec")
    allowed = normalize_path(object, &path) && session->allows(scope, path, function);
  else
    allowed = session->allows(scope, object, function);
  *reply = json_object_new_object();
  json_object_object_add(*reply, "access", json_object_new_boolean(allowed));
  return ubus::Status::ok;
}

ubus::Status SessionObject::get(json_object *args, json_object **reply) {
  std::string id;
  if (!platform::get_string(args, "ubus_rpc_session", &id)) return ubus::Status::invalid_argument;
  Session *session = store_.find(id);
  if (!session) return ubus::Status::not_found;
  json_object *values = json_object_new_object();
  // With "keys" the reply holds just those entries, and keys the session lacks are left out
  // without an error. Without it, the whole data object is returned.
  if (json_object *keys = platform::get_typed(args, "keys", json_type_array)) {
    for (size_t i = 0; i < json_object_array_length(keys); ++i) {
      const char *key = json_object_get_string(json_object_array_get_idx(keys, i));
      json_object *value = nullptr;
      if (key && json_object_object_get_ex(session->data.get(), key, &value))
        json_object_object_add(values, key, json_object_get(value));
    }
  } else {
    json_object_object_foreach(session->data.get(), key, value)
        json_object_object_add(values, key, json_object_get(value));
  }
  *reply = json_object_new_object();
  json_object_object_add(*reply, "values", values);
  return ubus::Status::ok;
}

ubus::Status SessionObject::set(json_object *args, json_object **) {
  std::string id;
  json_object *values = platform::get_typed(args, "values", json_type_object);
  if (!platform::get_string(args, "ubus_rpc_session", &id) || !values)
    return ubus::Status::invalid_argument;
  Session *session = store_.find(id);
  if (!session) return ubus::Status::not_found;
  // Merges into the data: a key already there gets the new value and keys not named stay. The
  // added reference lets a value outlive the request's arguments.
  json_object_object_foreach(values, key, value)
      json_object_object_add(session->data.get(), key, json_object_get(value));
  return ubus::Status::ok;
}

ubus::Status SessionObject::destroy(json_object *args, json_object **) {
  std::string id;
  if (!platform::get_string(args, "ubus_rpc_session", &id)) return ubus::Status::invalid_argument;
  // Checked here to answer permission_denied; the store also refuses this id, but its false would
  // turn into not_found.
  if (id == kUnauthenticatedSession) return ubus::Status::permission_denied;
  return store_.destroy(id) ? ubus::Status::ok : ubus::Status::not_found;
}

ubus::Status SessionObject::list(json_object *args, json_object **reply) {
  std::string id;
  // Asking for one session counts as a use, so "expires" shows its full timeout again. The listing
  // of all sessions below goes through all(), which restarts nothing and shows the time really
  // left.
  if (platform::get_string(args, "ubus_rpc_session", &id)) {
    Session *session = store_.find(id);
    if (!session) return ubus::Status::not_found;
    *reply = describe(*session);
    return ubus::Status::ok;
  }
  json_object *sessions = json_object_new_array();
  for (Session *session : store_.all()) json_object_array_add(sessions, describe(*session));
  *reply = json_object_new_object();
  json_object_object_add(*reply, "sessions", sessions);
  return ubus::Status::ok;
}

}  // namespace rpcd
