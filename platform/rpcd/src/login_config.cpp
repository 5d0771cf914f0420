#include "login_config.h"

#include <platform/text.h>

#include "password.h"
#include "uci/format.h"

namespace rpcd {
namespace {

std::string first_value(const uci::Section &section, const char *name) {
  const uci::Option *option = section.find(name);
  return option && !option->values.empty() ? option->values.front() : std::string();
}

std::vector<std::string> all_values(const uci::Section &section, const char *name) {
  const uci::Option *option = section.find(name);
  return option ? option->values : std::vector<std::string>();
}

}  // namespace

bool load_server_config(const std::string &path, ServerConfig *config, std::string *problem) {
  std::optional<std::string> text = platform::read_file(path);
  if (!text) {
    *problem = path + ": cannot be read";
    return false;
  }
  uci::Package package;
  package.name = "rpcd";
  uci::ParseError error;
  if (!uci::parse_package(*text, package, error)) {
    *problem = error.describe();
    return false;
  }
  *config = ServerConfig();
  for (const uci::Section &section : package.sections) {
    if (section.type == "login") {
      config->logins.push_back({first_value(section, "username"), first_value(section, "password"),
                                all_values(section, "read"), all_values(section, "write")});
    } else if (section.type == "rpcd") {
      std::string timeout = first_value(section, "timeout");
      if (!timeout.empty() && timeout.find_first_not_of("0123456789") == std::string::npos &&
          timeout.size() < 6 && std::stoi(timeout) > 0)
        config->exec_timeout_s = std::stoi(timeout);
    }
  }
  return true;
}

const Login *authenticate(const ServerConfig &config, const std::string &username,
                          const std::string &password, const std::string &shadow_path) {
  bool checked = false;
  for (const Login &login : config.logins) {
    if (login.username != username) continue;
    // A login without a usable password is checked like a locked account,
    // at the same cost as one with a password.
    std::string hash = "!";
    if (login.password.compare(0, 3, "$p$") == 0)
      shadow_hash(shadow_path, login.password.substr(3), &hash);
    else if (!login.password.empty() && login.password[0] == '$')
      hash = login.password;
    checked = true;
    if (password_matches(hash, password)) return &login;
  }
  // Unknown users cost as much as known ones.
  if (!checked) unusable_hash_check(password);
  return nullptr;
}

}  // namespace rpcd
