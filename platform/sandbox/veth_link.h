// A virtual Ethernet link between two running routers: one end of a veth
// pair in each router's network namespace, each with an address. The link
// goes away with either router.
#pragma once

#include <string>

namespace sandbox {

struct LinkEnd {
  int pid = 0;            // supervisor of the router
  std::string interface;  // the interface's name inside that router
  std::string address;    // ADDRESS/PREFIX (IPv4 or IPv6) given to it
};

// Parses "PID:INTERFACE:ADDRESS/PREFIX"; false after printing what is wrong.
bool parse_link_end(const std::string &text, LinkEnd *end);

// Creates the pair, addresses both ends and brings them up. Returns 0, or
// 125 after printing what failed.
int link_routers(const LinkEnd &a, const LinkEnd &b);

}  // namespace sandbox
