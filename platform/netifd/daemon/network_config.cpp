#include "network_config.h"

#include <uci/cursor.h>

#include <sstream>
#include <sys/stat.h>

namespace netifd {
namespace {

std::vector<std::string> split_blanks(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string word;
  while (in >> word) out.push_back(word);
  return out;
}

}  // namespace

const uci::Option *InterfaceConfig::find(const std::string &option) const {
  for (const uci::Option &o : options)
    if (o.name == option) return &o;
  return nullptr;
}

std::string InterfaceConfig::get(const std::string &option) const {
  const uci::Option *o = find(option);
  if (!o) return "";
  std::string out;
  for (const std::string &v : o->values) out += (out.empty() ? "" : " ") + v;
  return out;
}

std::vector<std::string> InterfaceConfig::words(const std::string &option) const {
  const uci::Option *o = find(option);
  if (!o) return {};
  if (o->is_list) return o->values;
  return split_blanks(o->values.empty() ? "" : o->values[0]);
}

std::string InterfaceConfig::device() const {
  if (get("type") == "bridge") return "br-" + name;
  std::vector<std::string> dev = words("device");
  if (dev.empty()) dev = words("ifname");
  return dev.empty() ? "" : dev[0];
}

bool operator==(const InterfaceConfig &a, const InterfaceConfig &b) {
  if (a.name != b.name || a.proto != b.proto || a.autostart != b.autostart ||
      a.options.size() != b.options.size())
    return false;
  for (size_t i = 0; i < a.options.size(); ++i) {
    const uci::Option &x = a.options[i], &y = b.options[i];
    if (x.name != y.name || x.is_list != y.is_list || x.values != y.values) return false;
  }
  return true;
}

bool parse_config_bool(const std::string &text, bool *value) {
  for (const char *yes : {"1", "true", "on", "yes", "enabled"})
    if (text == yes) return *value = true;
  for (const char *no : {"0", "false", "off", "no", "disabled"})
    if (text == no) {
      *value = false;
      return true;
    }
  return false;
}

bool config_bool(const std::string &text, bool fallback) {
  bool value = fallback;
  parse_config_bool(text, &value);
  return value;
}

bool read_network_config(const std::string &confdir, std::vector<InterfaceConfig> *interfaces,
                         std::string *error) {
  interfaces->clear();
  struct stat st;
  if (stat((confdir + "/network").c_str(), &st) != 0) return true;
  // A save directory that never exists: only committed settings count.
  uci::Cursor cursor(confdir, "/nonexistent/netifd");
  const uci::Package *package = cursor.load("network");
  if (!package) {
    *error = cursor.error().message;
    return false;
  }
  for (const uci::Section &section : package->sections) {
    if (section.type != "interface") continue;
    InterfaceConfig config;
    config.name = section.name;
    config.options = section.options;
    std::string proto = config.get("proto");
    if (!proto.empty()) config.proto = proto;
    config.autostart = config_bool(config.get("auto"), true);
    interfaces->push_back(std::move(config));
  }
  return true;
}

}  // namespace netifd
