// Bus object `uci`: the configuration store as the web pages use it. Every
// session stages its changes in a delta directory of its own,
// RUNDIR/uci-SESSIONID (the web framework's server-side forms use the same
// directory for the same session), so each user has one set of pending
// changes. A call needs the caller's session; packages are readable with
// the ("uci", PACKAGE, "read") grant and changeable with "write".
#pragma once

#include <string>
#include <vector>

#include "session_store.h"
#include "ubus/client.h"

namespace rpcd {

struct UciPaths {
  std::string config_dir = "/etc/config";
  std::string run_dir = "/var/run/rpcd";
  std::string reload_command = "/sbin/reload_config";
};

class UciObject {
 public:
  UciObject(SessionStore &store, UciPaths paths) : store_(store), paths_(std::move(paths)) {}

  std::vector<ubus::Method> methods();

  ubus::Status configs(json_object *args, json_object **reply);
  ubus::Status get(json_object *args, json_object **reply);
  ubus::Status set(json_object *args, json_object **reply);
  ubus::Status add(json_object *args, json_object **reply);
  ubus::Status remove(json_object *args, json_object **reply);
  ubus::Status rename(json_object *args, json_object **reply);
  ubus::Status changes(json_object *args, json_object **reply);
  ubus::Status revert(json_object *args, json_object **reply);
  ubus::Status commit(json_object *args, json_object **reply);
  ubus::Status apply(json_object *args, json_object **reply);

 private:
  struct Call;
  // Finds the caller's session and, when `right` is given, checks it for
  // args.config.
  ubus::Status begin(json_object *args, const char *right, Call *call);
  void notify_reload();

  SessionStore &store_;
  UciPaths paths_;
};

}  // namespace rpcd
