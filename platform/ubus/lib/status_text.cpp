/*
 * Turns bus status codes into short English texts, and gives connections that lack describe() or
 * invoke_id() a default that answers not_supported.
 */
#include "ubus/client.h"

namespace ubus {

const char *status_text(Status status) {
  switch (status) {
    case Status::ok: return "Success";
    case Status::invalid_command: return "Invalid command";
    case Status::invalid_argument: return "Invalid argument";
    case Status::method_not_found: return "Method not found";
    case Status::not_found: return "Not found";
    case Status::no_data: return "No response";
    case Status::permission_denied: return "Permission denied";
    case Status::timeout: return "Request timed out";
    case Status::not_supported: return "Operation not supported";
    case Status::unknown_error: return "Unknown error";
    case Status::connection_failed: return "Connection failed";
  }
  // Reached only by a value that matches no case, such as an integer cast to Status; it gets the
  // same text as unknown_error.
  return "Unknown error";
}

// Connections that predate describe() and invoke_id() keep working; the
// socket connection overrides both.
Status Connection::describe(const std::string &, std::vector<ObjectInfo> *) {
  return Status::not_supported;
}

Status Connection::invoke_id(uint32_t, const std::string &, json_object *, json_object **reply,
                             int) {
  // Clearing the reply first keeps a caller that releases it unconditionally from touching a stale
  // pointer.
  if (reply) *reply = nullptr;
  return Status::not_supported;
}

}  // namespace ubus
