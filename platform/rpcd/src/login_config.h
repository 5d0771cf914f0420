// The RPC server's own UCI package (/etc/config/rpcd): the logins allowed
// to open a session, and the server's settings.
//
//   config rpcd
//       option timeout 30          # seconds a plug-in or command may run
//   config login
//       option username 'root'
//       option password '$p$root'  # $p$USER: USER's password in /etc/shadow;
//                                  # otherwise a crypt(3) hash
//       list read '*'              # access groups (patterns) granted for
//       list write '*'             # reading and for writing
#pragma once

#include <string>
#include <vector>

namespace rpcd {

struct Login {
  std::string username;
  std::string password;
  std::vector<std::string> read;
  std::vector<std::string> write;
};

struct ServerConfig {
  std::vector<Login> logins;
  int exec_timeout_s = 30;
};

// Parses the package at `path`; false (with *problem) when it cannot be
// read or parsed.
bool load_server_config(const std::string &path, ServerConfig *config, std::string *problem);

// The login named `username` when its password fits; `shadow_path` is where
// "$p$USER" passwords are looked up.
const Login *authenticate(const ServerConfig &config, const std::string &username,
                          const std::string &password, const std::string &shadow_path);

}  // namespace rpcd
