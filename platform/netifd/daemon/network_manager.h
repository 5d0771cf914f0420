// The network manager: the interfaces of the `network` package, the
// protocol handlers, and the bus objects `network` (get_proto_handlers,
// reload, restart) and `network.interface` (dump).
#pragma once

#include "bus_object.h"
#include "interface.h"
#include "proto_handler.h"

#include <platform/event_loop.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace netifd {

class NetworkManager {
 public:
  NetworkManager(platform::EventLoop &loop, ManagerSettings settings);
  ~NetworkManager();

  // Reads the handlers and the configuration, brings the interfaces up and
  // registers the bus objects.
  void start();

  // Re-reads the handlers and the configuration: new interfaces come up,
  // removed ones go down and away, changed ones restart (with `restart`
  // every one does). False when the package does not parse; nothing changes then.
  bool reload(bool restart);

  // Stops every program the interfaces run; `done` runs from the loop once
  // they have ended, or after a few seconds.
  void shut_down(std::function<void()> done);

 private:
  json_object *dump() const;
  void finish_shutdown();

  platform::EventLoop &loop_;
  ManagerSettings settings_;
  ProtoRegistry protos_;
  InterfaceContext context_;
  std::vector<std::unique_ptr<Interface>> interfaces_;  // in configuration order
  std::vector<std::unique_ptr<Interface>> leaving_;     // removed, still going down
  std::unique_ptr<BusObject> network_object_, dump_object_;
  std::function<void()> shutdown_done_;
  double shutdown_deadline_ = 0;
};

}  // namespace netifd
