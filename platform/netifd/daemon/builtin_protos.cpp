/*
 * Turns an interface's options into a link without running any script. For "static" it parses the
 * addresses, the gateway and the DNS servers into one LinkState and collects error codes on the
 * way; any other protocol gets just its device.
 */
#include "builtin_protos.h"

namespace netifd {
namespace {

void add_static_addresses(const InterfaceConfig &config, BuiltinResult *result) {
  std::vector<std::string> addresses = config.words("ipaddr");
  if (addresses.empty()) {
    result->errors.push_back("MISSING_ADDRESS");
    return;
  }
  std::string netmask = config.get("netmask");
  // Used for entries without a length of their own. A negative prefix, from here or from the
  // entry, is refused below.
  int default_prefix = netmask.empty() ? 32 : netmask_prefix(netmask);
  for (const std::string &entry : addresses) {
    size_t slash = entry.find('/');
    Ipv4Address address{entry.substr(0, slash), default_prefix};
    if (slash != std::string::npos) address.prefix = prefix_length(entry.substr(slash + 1));
    if (!is_ipv4(address.address) || address.prefix < 0) {
      result->errors.push_back("INVALID_ADDRESS");
      return;
    }
    result->link.ipv4.push_back(address);
  }
}

}  // namespace

// Neither entry gets a script, which is how Interface knows to call run_builtin_proto() instead of
// starting a program.
std::vector<ProtoHandler> builtin_protos() {
  ProtoHandler none;
  none.name = "none";
  none.available = true;
  ProtoHandler fixed;
  fixed.name = "static";
  fixed.available = true;
  fixed.options = {{"ipaddr", OptionType::array},
                   {"netmask", OptionType::string},
                   {"gateway", OptionType::string},
                   {"broadcast", OptionType::string},
                   {"dns", OptionType::array}};
  return {none, fixed};
}

BuiltinResult run_builtin_proto(const InterfaceConfig &config) {
  BuiltinResult result;
  result.link.l3_device = config.device();
  if (config.proto != "static") return result;

  add_static_addresses(config, &result);
  std::string gateway = config.get("gateway");
  if (!gateway.empty()) {
    if (is_ipv4(gateway))
      result.link.routes.push_back({"0.0.0.0", 0, gateway});
    else
      result.errors.push_back("INVALID_GATEWAY");
  }
  for (const std::string &server : config.words("dns")) result.link.dns.push_back(server);
  // Addresses parsed before an error was found must not reach the caller as half a link.
  if (!result.errors.empty()) result.link = LinkState{};
  return result;
}

}  // namespace netifd
