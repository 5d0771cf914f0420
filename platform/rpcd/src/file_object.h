// Bus object `file`: read, write, list, stat and exec, each allowed only
// for paths (in normal form) that the caller's session holds the right for:
// read -> "read", write -> "write", list and stat -> "list", exec -> "exec"
// on the command's path or on the whole command line. What a path leads to
// through links must be granted too (see granted_open.h); exec runs the
// program found that way.
#pragma once

#include <string>
#include <vector>

#include "session_store.h"
#include "ubus/client.h"

namespace rpcd {

class FileObject {
 public:
  FileObject(SessionStore &store, int exec_timeout_s)
      : store_(store), exec_timeout_s_(exec_timeout_s) {}

  std::vector<ubus::Method> methods();

  ubus::Status read(json_object *args, json_object **reply);
  ubus::Status write(json_object *args, json_object **reply);
  ubus::Status list(json_object *args, json_object **reply);
  ubus::Status stat(json_object *args, json_object **reply);
  ubus::Status exec(json_object *args, json_object **reply);

 private:
  // Normal form of args.path when the caller holds `right` for it.
  ubus::Status checked_path(json_object *args, const char *right, std::string *path);

  SessionStore &store_;
  int exec_timeout_s_;
};

}  // namespace rpcd
