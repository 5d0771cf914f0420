// The interfaces of the configuration package `network`: every section of
// type `interface`, in file order, as the manager runs them.
#pragma once

#include <uci/package.h>

#include <string>
#include <vector>

namespace netifd {

struct InterfaceConfig {
  std::string name;                  // the section name
  std::string proto = "none";        // option proto; "none" when unset
  bool autostart = true;             // option auto ("0", "false", "off", "no": false)
  std::vector<uci::Option> options;  // every option of the section, in file order

  // A plain option's value, a list's items joined by blanks; "" when unset.
  std::string get(const std::string &option) const;
  // A plain option split at blanks, or a list's items; empty when unset.
  std::vector<std::string> words(const std::string &option) const;
  const uci::Option *find(const std::string &option) const;

  // The device the interface is bound to: the first word of `device`, else
  // of `ifname`; for `type` bridge, "br-" followed by the interface name.
  std::string device() const;
};

bool operator==(const InterfaceConfig &a, const InterfaceConfig &b);
inline bool operator!=(const InterfaceConfig &a, const InterfaceConfig &b) { return !(a == b); }

// Reads the committed package `network` of `confdir` (staged changes of
// user sessions do not count). A missing package has no interfaces; a
// package that does not parse gives false and the reason in *error.
bool read_network_config(const std::string &confdir, std::vector<InterfaceConfig> *interfaces,
                         std::string *error);

// Reads a boolean option as the configuration store's users write it ("1",
// "true", "on", "yes", "enabled" and their opposites); false for any other text.
bool parse_config_bool(const std::string &text, bool *value);
// The same with `fallback` for any other text.
bool config_bool(const std::string &text, bool fallback);

}  // namespace netifd
