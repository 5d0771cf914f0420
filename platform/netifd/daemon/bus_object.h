// One object the manager provides on the bus, on a connection of its own
// that the event loop serves. The bus stand-in has no way to withdraw an
// object other than closing its connection, and interfaces come and go with
// the configuration: destroying the BusObject takes the object off the bus.
// While the bus cannot be reached, or the name is taken, it tries again
// every second.
#pragma once

#include <platform/event_loop.h>

#include <ubus/client.h>

#include <memory>
#include <string>
#include <vector>

namespace netifd {

class BusObject {
 public:
  // Never destroy a BusObject from inside one of its own method handlers.
  BusObject(platform::EventLoop &loop, std::string socket, std::string name,
            std::vector<ubus::Method> methods);
  ~BusObject();
  BusObject(const BusObject &) = delete;
  BusObject &operator=(const BusObject &) = delete;

 private:
  bool connect();
  void connect_later();
  void disconnect();

  platform::EventLoop &loop_;
  std::string socket_;
  std::string name_;
  std::vector<ubus::Method> methods_;
  std::unique_ptr<ubus::Connection> connection_;
  int retry_timer_ = 0;
  bool complained_ = false;  // the failure to register is logged once
};

}  // namespace netifd
