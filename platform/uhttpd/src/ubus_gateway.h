// The JSON-RPC 2.0 endpoint /ubus: methods "call" [SESSION, OBJECT, METHOD,
// ARGS] and "list" [] (object names) or [PATTERN...] (objects with their
// methods and argument types). A call is forwarded to the bus only
// when `session` `access` grants (SESSION, "ubus", OBJECT, METHOD); the
// caller's session is set as ARGS.ubus_rpc_session, and for `session`
// `login` the client's address as ARGS.remote_addr (the RPC server slows
// down password guessing per address). Results are
// [STATUS] or [STATUS, REPLY] with the bus's status codes.
//
// Errors (JSON-RPC "error" member):
//   -32700 "Parse error"        body is not JSON
//   -32600 "Invalid request"    not a JSON-RPC 2.0 request object
//   -32601 "Method not found"   method other than "call" and "list"
//   -32602 "Invalid parameters" call parameters of the wrong shape
//   -32603 "Internal error"     the bus cannot be reached
//   -32000 "Object not found"   no such object on the bus
//   -32002 "Access denied"      session unknown or expired
// A live session whose groups do not grant the call gets the result
// [6] (the bus's "Permission denied").
//
// An id that is not a string, a number or null makes the request invalid,
// and so does a batch of more than kMaxBatch requests. A bus connection
// found dead (the bus daemon was restarted) is opened again and the session
// check retried on it, so the first call after a restart does not fail.
#pragma once

#include <functional>
#include <string>

#include "ubus/client.h"

namespace uhttpd {

class UbusGateway {
 public:
  static constexpr size_t kMaxBatch = 100;

  // Hands out the calling thread's bus connection; null when the bus
  // cannot be reached. `drop()` forgets it after the bus went away.
  struct Bus {
    std::function<ubus::Connection *()> get;
    std::function<void()> drop;
  };

  UbusGateway(Bus bus, int timeout_ms) : bus_(std::move(bus)), timeout_ms_(timeout_ms) {}

  // The response body for a request body (single request or batch) from
  // the HTTP client at `client_address` (empty when unknown).
  std::string handle(const std::string &body, const std::string &client_address = "");

 private:
  json_object *handle_one(json_object *request, const std::string &client_address);
  json_object *call(json_object *params, json_object *id, const std::string &client_address);
  json_object *list(json_object *params, json_object *id);
  // Runs a request that changes nothing on the thread's connection, and
  // once more on a fresh one when that connection is dead.
  ubus::Status with_bus(const std::function<ubus::Status(ubus::Connection *)> &request);

  Bus bus_;
  int timeout_ms_;
};

}  // namespace uhttpd
