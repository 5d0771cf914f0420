// Makes ports of the router reachable from the host: TCP connections
// accepted on 127.0.0.1 of the host are relayed to 127.0.0.1 inside the
// router's network namespace.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sandbox {

struct ForwardRule {
  uint16_t host_port;    // on the host's 127.0.0.1
  uint16_t router_port;  // on the router's 127.0.0.1
};

// Parses "HOSTPORT:ROUTERPORT" (both 1..65535); false for anything else.
bool parse_forward_rule(const std::string &text, ForwardRule *rule);

class PortForwarder {
 public:
  PortForwarder();
  ~PortForwarder();
  PortForwarder(const PortForwarder &) = delete;
  PortForwarder &operator=(const PortForwarder &) = delete;

  // Opens the host side of every rule. Call it while still in the host's
  // network namespace: the sockets stay there when the process leaves it.
  // Returns false after printing the port that could not be opened.
  bool listen(const std::vector<ForwardRule> &rules);

  // Relays connections until `stop_fd` becomes readable (or fails). Call it
  // from inside the router's network namespace: the connections to the
  // router's ports are opened where the calling process is.
  void serve(int stop_fd);

 private:
  struct Relay;
  struct Listener {
    int fd;
    ForwardRule rule;
  };
  void accept_from(const Listener &listener);

  std::vector<Listener> listeners_;
  std::vector<std::unique_ptr<Relay>> relays_;
};

}  // namespace sandbox
