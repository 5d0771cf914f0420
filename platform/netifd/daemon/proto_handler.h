// Protocol handlers: what each protocol declares of itself (its options and
// flags), and the handler scripts of the protocol directory that declare
// them.
//
// A handler script in the protocol directory (/lib/netifd/proto/NAME.sh) is
// run with the protocol directory as its working directory:
//   sh SCRIPT '' dump
//       prints one JSON object per protocol it provides, one per line:
//       {"name":"P","available":B,"no_device":B,"config":[["OPTION","TYPE"],...]}
//       with TYPE "string", "int", "boolean" or "array";
//   sh SCRIPT P setup|teardown INTERFACE CONFIG [DEVICE]
//       CONFIG is handler_config() as JSON text, DEVICE the interface's
//       device (empty for protocols without one).
// netifd-proto.sh implements the script side of this.
#pragma once

#include "network_config.h"

#include <json-c/json.h>

#include <map>
#include <string>
#include <vector>

namespace netifd {

enum class OptionType { string, integer, boolean, array };

struct ProtoOption {
  std::string name;
  OptionType type = OptionType::string;
};

struct ProtoHandler {
  std::string name;
  std::string script;      // empty: built into the manager
  bool available = false;  // interfaces are available at once (else once told so)
  bool no_device = false;  // the protocol makes its own device, it binds to none
  std::vector<ProtoOption> options;
};

// One line of a script's dump; false (and *error) when it is not a valid
// description.
bool parse_handler_description(const std::string &line, const std::string &script,
                               ProtoHandler *handler, std::string *error);

// The interface's options that the protocol declares, typed as declared:
// integers and booleans that do not parse are left out; an array takes a
// list's items or a plain option's blank-separated words; a string takes a
// list's items joined by blanks. Undeclared options are left out.
json_object *handler_config(const InterfaceConfig &config, const ProtoHandler &handler);

class ProtoRegistry {
 public:
  // The built-in protocols, then every *.sh of `dir` in name order; a later
  // description of a protocol name already known is ignored. A script that
  // fails, prints nothing valid or takes longer than `timeout` seconds is
  // logged and skipped.
  void scan(const std::string &dir, double timeout);

  const ProtoHandler *find(const std::string &name) const;

  // The get_proto_handlers reply: {P: {"available": B, "no_device": B,
  // "config": [["OPTION", BUS_TYPE], ...]}, ...} with the bus's argument type
  // numbers (1 array, 3 string, 5 int32, 7 boolean).
  json_object *describe() const;

 private:
  std::map<std::string, ProtoHandler> handlers_;
};

}  // namespace netifd
