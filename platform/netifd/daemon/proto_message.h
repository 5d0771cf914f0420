// What a protocol handler tells the manager about one interface: the
// argument of `network.interface.NAME` `notify_proto`, which netifd-proto.sh
// builds. One object with a member "action":
//   {"action":"update","up":B,"ifname":"DEV","ipv4-address":[{"address":"A","mask":N},...]}
//   {"action":"run","command":["PROGRAM","ARG",...]}
//   {"action":"kill"[,"signal":N]}
//   {"action":"error","codes":["CODE",...]}
//   {"action":"block_restart"}
//   {"action":"available","available":B}
#pragma once

#include "link_state.h"

#include <json-c/json.h>

#include <string>
#include <vector>

namespace netifd {

struct ProtoMessage {
  enum class Action { update, run, kill, error, block_restart, available };
  Action action = Action::update;
  bool up = false;                   // update
  LinkState link;                    // update (l3_device and ipv4)
  std::vector<std::string> command;  // run
  int signal = 15;                   // kill (SIGTERM unless given)
  std::vector<std::string> codes;    // error
  bool available = false;            // available
};

// False, with the reason in *error, for a message that is not one of the
// above (unknown action, a member missing or of the wrong type, an address
// or mask that is not one, an empty command or code, a signal out of range).
bool parse_proto_message(json_object *message, ProtoMessage *out, std::string *error);

}  // namespace netifd
