// Bus object `session`: login, access, get, set, destroy, list.
//
// `login` takes `remote_addr`, the client's address, which the web server
// sets for the calls it forwards (callers on the router may leave it out):
// failed logins are slowed down per address (LoginThrottle) and each refused
// one is logged with its user name and address.
#pragma once

#include <string>
#include <vector>

#include "login_throttle.h"
#include "session_store.h"
#include "ubus/client.h"

namespace rpcd {

// Where login reads from at each call: config is a file, acl_dir a directory. main replaces the
// defaults with its options.
struct SessionPaths {
  std::string config = "/etc/config/rpcd";
  std::string shadow = "/etc/shadow";
  std::string acl_dir = "/usr/share/rpcd/acl.d";
};

class SessionObject {
 public:
  SessionObject(SessionStore &store, SessionPaths paths);

  std::vector<ubus::Method> methods();

  ubus::Status login(json_object *args, json_object **reply);
  ubus::Status access(json_object *args, json_object **reply);
  ubus::Status get(json_object *args, json_object **reply);
  ubus::Status set(json_object *args, json_object **reply);
  ubus::Status destroy(json_object *args, json_object **reply);
  ubus::Status list(json_object *args, json_object **reply);

 private:
  // The caller owns the returned object.
  json_object *describe(const Session &session) const;

  SessionStore &store_;
  SessionPaths paths_;
  LoginThrottle throttle_;  // failed logins per client address
};

}  // namespace rpcd
