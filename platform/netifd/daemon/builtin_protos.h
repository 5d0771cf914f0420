// The protocols the manager implements itself, without a handler script:
// `static` (fixed addresses from the interface's options) and `none` (an
// interface bound to its device with no addresses).
#pragma once

#include "link_state.h"
#include "network_config.h"
#include "proto_handler.h"

#include <string>
#include <vector>

namespace netifd {

// Descriptions of the two, as get_proto_handlers lists them.
std::vector<ProtoHandler> builtin_protos();

struct BuiltinResult {
  LinkState link;                   // valid when errors is empty
  std::vector<std::string> errors;  // error codes, as handlers report them
};

// The link a built-in protocol brings up for `config`:
// - `none`: the interface's device, no addresses;
// - `static`: every `ipaddr` (a list, or blank-separated; "A.B.C.D" with
//   `netmask`, default a /32, or "A.B.C.D/LEN"), the default route through
//   `gateway`, the `dns` servers. Errors: "MISSING_ADDRESS" (no ipaddr),
//   "INVALID_ADDRESS" (an address, netmask or length that is not one),
//   "INVALID_GATEWAY".
BuiltinResult run_builtin_proto(const InterfaceConfig &config);

}  // namespace netifd
