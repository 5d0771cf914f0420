// rpcd: the RPC server. Serves the objects `session`, `uci` and `file` and
// every executable plug-in of the plug-in directory on the message bus.
//
//   rpcd [-s SOCKET] [--acl-dir DIR] [--plugin-dir DIR] [--config-dir DIR]
//        [--shadow FILE] [--run-dir DIR]
//
// The options other than -s exist for tests outside the router; the
// defaults are the router's paths.
#include <getopt.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "access_groups.h"
#include "exec_plugins.h"
#include "file_object.h"
#include "log.h"
#include "login_config.h"
#include "session_object.h"
#include "session_store.h"
#include "uci_object.h"
#include "ubus/client.h"

namespace {

// config_dir serves twice: "/rpcd" is appended to it for the server's own package, and the uci
// object gets the directory itself, so --config-dir moves both.
struct Options {
  std::string socket = ubus::default_socket;
  std::string acl_dir = "/usr/share/rpcd/acl.d";
  std::string plugin_dir = "/usr/libexec/rpcd";
  std::string config_dir = "/etc/config";
  std::string shadow = "/etc/shadow";
  std::string run_dir = "/var/run/rpcd";
};

// False for an unknown option, a missing option argument or a stray positional argument; main then
// prints the usage and exits with 2.
bool parse_options(int argc, char **argv, Options *options) {
  // The codes start at 1, which keeps them apart from the character 's' and from the 0 that ends
  // the option table.
  enum { kAcl = 1, kPlugins, kConfig, kShadow, kRun };
  const option long_options[] = {{"acl-dir", required_argument, nullptr, kAcl},
                                 {"plugin-dir", required_argument, nullptr, kPlugins},
                                 {"config-dir", required_argument, nullptr, kConfig},
                                 {"shadow", required_argument, nullptr, kShadow},
                                 {"run-dir", required_argument, nullptr, kRun},
                                 {nullptr, 0, nullptr, 0}};
  int c;
  while ((c = getopt_long(argc, argv, "s:", long_options, nullptr)) != -1) {
    switch (c) {
      case 's': options->socket = optarg; break;
      case kAcl: options->acl_dir = optarg; break;
      case kPlugins: options->plugin_dir = optarg; break;
      case kConfig: options->config_dir = optarg; break;
      case kShadow: options->shadow = optarg; break;
      case kRun: options->run_dir = optarg; break;
      default: return false;
    }
  }
  return optind == argc;
}

// Up to 50 attempts with 100 ms between them, so about five seconds of waiting before null is
// returned.
std::unique_ptr<ubus::Connection> connect_bus(const std::string &socket) {
  // The bus daemon starts just before us at boot; give it a moment.
  for (int attempt = 0; attempt < 50; ++attempt) {
    ubus::Status status;
    if (auto connection = ubus::connect(socket, &status)) return connection;
    usleep(100 * 1000);
  }
  return nullptr;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: rpcd [-s SOCKET] [--acl-dir DIR] [--plugin-dir DIR] [--config-dir DIR] "
                 "[--shadow FILE] [--run-dir DIR]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  openlog("rpcd", LOG_PID, LOG_DAEMON);
  rpcd::set_log_sink(
      [](int priority, const std::string &message) { syslog(priority, "%s", message.c_str()); });

  rpcd::ServerConfig config;
  std::string problem;
  if (!rpcd::load_server_config(options.config_dir + "/rpcd", &config, &problem))
    rpcd::log_message(LOG_ERR, problem);

  std::vector<std::string> problems;
  std::vector<rpcd::AccessGroup> groups = rpcd::load_access_groups(options.acl_dir, &problems);
  rpcd::SessionStore store(rpcd::grants_for(groups, {"unauthenticated"}, {"unauthenticated"}));

  rpcd::SessionObject session_object(
      store, {options.config_dir + "/rpcd", options.shadow, options.acl_dir});
  rpcd::UciObject uci_object(store, {options.config_dir, options.run_dir, "/sbin/reload_config"});
  rpcd::FileObject file_object(store, config.exec_timeout_s);
  std::vector<rpcd::ExecPlugin> plugins =
      rpcd::discover_plugins(options.plugin_dir, config.exec_timeout_s, &problems);
  for (const std::string &p : problems) rpcd::log_message(LOG_WARNING, p);

  std::unique_ptr<ubus::Connection> connection = connect_bus(options.socket);
  if (!connection) {
    rpcd::log_message(LOG_ERR, "cannot connect to the bus at " + options.socket);
    return 1;
  }
  bool ok = connection->add_object("session", session_object.methods()) == ubus::Status::ok &&
            connection->add_object("uci", uci_object.methods()) == ubus::Status::ok &&
            connection->add_object("file", file_object.methods()) == ubus::Status::ok;
  if (!ok) {
    rpcd::log_message(LOG_ERR, "cannot register the built-in objects");
    return 1;
  }
  int timeout_s = config.exec_timeout_s;
  for (const rpcd::ExecPlugin &plugin : plugins) {
    std::vector<ubus::Method> methods;
    for (size_t i = 0; i < plugin.methods.size(); ++i)
      methods.push_back(
          {plugin.methods[i],
           [&plugin, timeout_s](const std::string &method, json_object *args, json_object **reply) {
             return rpcd::call_plugin(plugin, method, args, reply, timeout_s);
           },
           plugin.signatures[i]});
    if (connection->add_object(plugin.name, methods) != ubus::Status::ok)
      rpcd::log_message(LOG_WARNING, "plug-in " + plugin.name + ": the object name is taken");
  }

  rpcd::log_message(LOG_INFO, "serving " + std::to_string(plugins.size()) + " plug-in(s)");
  ubus::Status status = connection->serve();
  return status == ubus::Status::ok ? 0 : 1;
}
