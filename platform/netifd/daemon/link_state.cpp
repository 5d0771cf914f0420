#include "link_state.h"

#include <arpa/inet.h>
#include <cstdlib>

namespace netifd {

bool is_ipv4(const std::string &text) {
  in_addr addr;
  return inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

int netmask_prefix(const std::string &netmask) {
  in_addr addr;
  if (inet_pton(AF_INET, netmask.c_str(), &addr) != 1) return -1;
  uint32_t bits = ntohl(addr.s_addr);
  int prefix = 0;
  while (prefix < 32 && (bits & (0x80000000u >> prefix))) ++prefix;
  uint32_t expected = prefix == 0 ? 0 : ~0u << (32 - prefix);
  return bits == expected ? prefix : -1;
}

int prefix_length(const std::string &text) {
  if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
    return -1;
  int n = std::atoi(text.c_str());
  return n <= 32 ? n : -1;
}

void add_link_members(json_object *status, const LinkState &link) {
  json_object *addresses = json_object_new_array();
  for (const Ipv4Address &a : link.ipv4) {
    json_object *entry = json_object_new_object();
    json_object_object_add(entry, "address", json_object_new_string(a.address.c_str()));
    json_object_object_add(entry, "mask", json_object_new_int(a.prefix));
    json_object_array_add(addresses, entry);
  }
  json_object_object_add(status, "ipv4-address", addresses);
  json_object_object_add(status, "ipv6-address", json_object_new_array());

  json_object *routes = json_object_new_array();
  for (const Ipv4Route &r : link.routes) {
    json_object *entry = json_object_new_object();
    json_object_object_add(entry, "target", json_object_new_string(r.target.c_str()));
    json_object_object_add(entry, "mask", json_object_new_int(r.prefix));
    json_object_object_add(entry, "nexthop", json_object_new_string(r.nexthop.c_str()));
    json_object_array_add(routes, entry);
  }
  json_object_object_add(status, "route", routes);

  json_object *dns = json_object_new_array();
  for (const std::string &server : link.dns)
    json_object_array_add(dns, json_object_new_string(server.c_str()));
  json_object_object_add(status, "dns-server", dns);
  json_object_object_add(status, "dns-search", json_object_new_array());
}

}  // namespace netifd
