// What a protocol reports of an interface that is up: its layer-3 device and
// addresses. Nothing of it is configured on the host; the manager only keeps
// and reports it.
#pragma once

#include <json-c/json.h>

#include <string>
#include <vector>

namespace netifd {

struct Ipv4Address {
  std::string address;  // dotted quad
  int prefix = 32;      // mask length
  bool operator==(const Ipv4Address &o) const { return address == o.address && prefix == o.prefix; }
};

struct Ipv4Route {
  std::string target;  // "0.0.0.0" for the default route
  int prefix = 0;
  std::string nexthop;
  bool operator==(const Ipv4Route &o) const {
    return target == o.target && prefix == o.prefix && nexthop == o.nexthop;
  }
};

struct LinkState {
  std::string l3_device;
  std::vector<Ipv4Address> ipv4;
  std::vector<Ipv4Route> routes;
  std::vector<std::string> dns;
  bool operator==(const LinkState &o) const {
    return l3_device == o.l3_device && ipv4 == o.ipv4 && routes == o.routes && dns == o.dns;
  }
};

// Adds "ipv4-address", "ipv6-address", "route", "dns-server" and
// "dns-search" to a status object (the IPv6 and search lists stay empty).
void add_link_members(json_object *status, const LinkState &link);

// Whether `text` is an IPv4 address in dotted-quad form.
bool is_ipv4(const std::string &text);

// Mask length of a dotted netmask ("255.255.255.0": 24); -1 when it is not
// one (not an address, or its ones not contiguous).
int netmask_prefix(const std::string &netmask);

// A mask length written as decimal digits, 0 to 32; -1 for anything else.
int prefix_length(const std::string &text);

}  // namespace netifd
