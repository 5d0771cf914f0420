// Client side of the message bus: what the system's programs need of it.
//
// One connection per thread that uses it. Arguments and replies are json-c
// objects; the caller keeps ownership of what it passes in and receives a
// reference it must json_object_put() for what comes back.
//
// Handlers run in the thread that serves the connection: inside serve() or
// serve_once(), and also inside any request (invoke, lookup, ...) that waits
// for the daemon, so a connection that provides objects can call others and
// even itself.
#pragma once

#include <json-c/json.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ubus {

// Status codes as the bus reports them (numeric values are the bus's own).
enum class Status : int {
  ok = 0,
  invalid_command = 1,
  invalid_argument = 2,
  method_not_found = 3,
  not_found = 4,
  no_data = 5,
  permission_denied = 6,
  timeout = 7,
  not_supported = 8,
  unknown_error = 9,
  connection_failed = 10,
};

// "Success", "Invalid command", "Invalid argument", "Method not found",
// "Not found", "No response", "Permission denied", "Request timed out",
// "Operation not supported", "Unknown error", "Connection failed".
const char *status_text(Status status);

// The bus daemon's socket inside the router.
constexpr const char *default_socket = "/var/run/ubus/ubus.sock";

// A method handler fills *reply (or leaves it null for an empty reply) and
// returns the status the caller sees. `args` is never null (an empty object
// when the caller sent none) and stays owned by the library.
using MethodHandler =
    std::function<Status(const std::string &method, json_object *args, json_object **reply)>;

// Types a method may declare for its arguments, as `ubus list -v` and the Lua
// module's signatures() show them (numeric values are the bus's own). The
// bus does not check arguments against them: handlers do.
enum class ArgType : int {
  array = 1,
  table = 2,
  string = 3,
  int64 = 4,
  int32 = 5,
  int16 = 6,
  boolean = 7,
  double_value = 8,
};

struct Method {
  std::string name;
  MethodHandler handler;
  std::vector<std::pair<std::string, ArgType>> args = {};  // declared arguments, in order
};

// One registered object as the bus describes it.
struct ObjectInfo {
  std::string name;
  uint32_t id = 0;
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, ArgType>>>> methods;
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Registers an object; its methods are served by serve()/serve_once().
  // Fails with Status::invalid_argument when the name is taken.
  virtual Status add_object(const std::string &name, std::vector<Method> methods) = 0;

  // Looks an object up by name; Status::not_found when nobody provides it.
  virtual Status lookup(const std::string &name, uint32_t *id) = 0;

  // Calls OBJECT.METHOD with `args` (null: empty object) and waits up to
  // timeout_ms for the reply, which lands in *reply (may be null on success
  // when the method sent no data). A timeout_ms of 0 or less waits without limit.
  virtual Status invoke(const std::string &object, const std::string &method, json_object *args,
                        json_object **reply, int timeout_ms = 30000) = 0;

  // The same for the object with the id that lookup() gave: a call through
  // an id fails with Status::not_found once that object is gone, even when
  // another object took its name since.
  virtual Status invoke_id(uint32_t id, const std::string &method, json_object *args,
                           json_object **reply, int timeout_ms = 30000);

  // Names of the registered objects (with their method names), for `ubus list`.
  virtual Status list(std::vector<std::pair<std::string, std::vector<std::string>>> *objects) = 0;

  // Objects with their ids, methods and declared arguments, sorted by name.
  // `pattern` empty: all; ending in "*": names starting with what precedes
  // it; otherwise that one name. Status::not_found when a pattern matches none.
  virtual Status describe(const std::string &pattern, std::vector<ObjectInfo> *objects);

  // Serves incoming calls for this connection's objects until stop() is
  // called from any thread or the bus goes away (returns connection_failed then).
  virtual Status serve() = 0;
  virtual void stop() = 0;

  // File descriptor to watch for readability when the caller runs its own
  // loop; call serve_once() when it is readable.
  virtual int fd() const = 0;
  virtual Status serve_once() = 0;
};

// Connects to the bus daemon; null with *status set when that fails.
std::unique_ptr<Connection> connect(const std::string &socket_path = default_socket,
                                    Status *status = nullptr);

}  // namespace ubus
