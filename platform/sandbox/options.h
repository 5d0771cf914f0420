// Command line of router-sandbox.
#pragma once

#include <string>
#include <vector>

#include "port_forwarder.h"
#include "veth_link.h"

namespace sandbox {

struct Options {
  std::string rootfs;                 // installed router tree laid over the host's
  bool boot = false;                  // run the service manager's boot first
  std::string pid_file;               // where to write the sandbox init's pid
  std::string hostname = "router";    // until the router sets its own
  std::vector<std::string> env;       // NAME=VALUE added to the router's environment
  std::vector<ForwardRule> forwards;  // host ports relayed into the router
  int user_ns_of = 0;                 // share this router's user namespace
  std::string root_password;          // from ROUTER_PASSWORD, for the boot step that sets it
  std::vector<std::string> command;   // what to run inside; empty: see main
  int enter_pid = 0;                  // --enter: join this running sandbox
  std::vector<LinkEnd> link;          // --link: the two ends, else empty
};

// Parses argv; on error prints a message and the usage to stderr and
// returns false.
bool parse_options(int argc, char **argv, Options *options);

void print_usage(const char *program);

}  // namespace sandbox
