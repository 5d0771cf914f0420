/*
 * Assembles the environment for the router's processes and keeps root's password out of it.
 * take_root_password has to run first, since router_environment copies each ROUTER_ variable it
 * finds in `environ`; apply_environment then installs the finished list.
 */
#include "environment.h"

#include <cstdlib>
#include <cstring>
#include <map>

extern char **environ;

namespace sandbox {
namespace {

const char *const kPasswordVariable = "ROUTER_PASSWORD";
const char *const kPasswordPrefix = "ROUTER_PASSWORD=";

void wipe(char *text) { std::memset(text, 0, std::strlen(text)); }

}  // namespace

std::vector<std::string> router_environment(const std::vector<std::string> &extra) {
  // Keyed by name, so a later source overwrites an earlier one and each name appears once in the
  // result.
  std::map<std::string, std::string> vars = {
      {"PATH", "/sbin:/bin:/usr/sbin:/usr/bin"},
      {"HOME", "/root"},
      {"USER", "root"},
      {"SHELL", "/bin/sh"},
      {"LANG", "C.UTF-8"},
      {"LUA_PATH", "/usr/lib/lua/?.lua;/usr/lib/lua/?/init.lua;;"},
      {"LUA_CPATH", "/usr/lib/lua/?.so;;"},
      {"ROUTER_HTTP_PORT", "8080"},
  };
  for (char **entry = environ; *entry; ++entry) {
    std::string text = *entry;
    size_t eq = text.find('=');
    if (eq == std::string::npos) continue;
    std::string name = text.substr(0, eq);
    if (name.rfind("ROUTER_", 0) == 0 || name == "TERM" || name == "TZ")
      vars[name] = text.substr(eq + 1);
  }
  for (const std::string &text : extra) {
    size_t eq = text.find('=');
    vars[text.substr(0, eq)] = text.substr(eq + 1);
  }
  std::vector<std::string> env;
  for (const auto &var : vars) env.push_back(var.first + "=" + var.second);
  return env;
}

void apply_environment(const std::vector<std::string> &env) {
  clearenv();
  for (const std::string &text : env) {
    size_t eq = text.find('=');
    // Only the first '=' separates, so "A=b=c" sets A to "b=c".
    setenv(text.substr(0, eq).c_str(), text.substr(eq + 1).c_str(), 1);
  }
}

bool take_root_password(std::vector<std::string> *extra, int argc, char **argv,
                        std::string *password) {
  password->clear();
  std::vector<char *> originals;
  for (char **entry = environ; *entry; ++entry)
    if (std::strncmp(*entry, kPasswordPrefix, std::strlen(kPasswordPrefix)) == 0) {
      *password = *entry + std::strlen(kPasswordPrefix);
      // The pointer is kept and wiped at the end: unsetenv must still find the name in the entry,
      // and it drops the entry without clearing its text.
      originals.push_back(*entry);
    }
  unsetenv(kPasswordVariable);
  for (auto it = extra->begin(); it != extra->end();) {
    if (it->rfind(kPasswordPrefix, 0) == 0) {
      *password = it->substr(std::strlen(kPasswordPrefix));
      it = extra->erase(it);
    } else {
      ++it;
    }
  }
  // The scan ends at "--", leaving the command's own arguments untouched, and the bound keeps
  // argv[i + 1] a real argument.
  for (int i = 1; i + 1 < argc && std::strcmp(argv[i], "--") != 0; ++i)
    if (std::strcmp(argv[i], "--env") == 0 &&
        std::strncmp(argv[i + 1], kPasswordPrefix, std::strlen(kPasswordPrefix)) == 0)
      originals.push_back(argv[i + 1]);
  for (char *text : originals) wipe(text);
  return !password->empty();
}

}  // namespace sandbox
