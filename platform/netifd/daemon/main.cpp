// netifd: the network manager.
//   netifd [-s BUS_SOCKET] [-c CONFIG_DIR] [-p PROTO_DIR] [-S LOG_SOCKET]
//          [--setup-timeout SECONDS] [--restart-delay SECONDS]
// The router paths are the defaults; /etc/init.d/network starts it.
#include "netifd_log.h"
#include "network_manager.h"

#include <platform/event_loop.h>

#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <string>

namespace {

bool parse_seconds(const char *text, double *out) {
  char *end = nullptr;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value > 0)) return false;
  *out = value;
  return true;
}

void usage() {
  fprintf(stderr,
          "Usage: netifd [-s BUS_SOCKET] [-c CONFIG_DIR] [-p PROTO_DIR] [-S LOG_SOCKET]\n"
          "              [--setup-timeout SECONDS] [--restart-delay SECONDS]\n");
}

}  // namespace

int main(int argc, char **argv) {
  netifd::ManagerSettings settings;
  platform::set_own_log(netifd::log_tag);
  enum { setup_timeout = 1000, restart_delay };
  static const option long_options[] = {
      {"setup-timeout", required_argument, nullptr, setup_timeout},
      {"restart-delay", required_argument, nullptr, restart_delay},
      {nullptr, 0, nullptr, 0}};
  int opt;
  while ((opt = getopt_long(argc, argv, "s:c:p:S:", long_options, nullptr)) != -1) {
    switch (opt) {
      case 's': settings.bus_socket = optarg; break;
      case 'c': settings.config_dir = optarg; break;
      case 'p': settings.proto_dir = optarg; break;
      case 'S': platform::set_own_log(netifd::log_tag, optarg); break;
      case setup_timeout:
        if (!parse_seconds(optarg, &settings.setup_timeout)) return usage(), 2;
        break;
      case restart_delay:
        if (!parse_seconds(optarg, &settings.restart_delay)) return usage(), 2;
        break;
      default: usage(); return 2;
    }
  }
  if (optind != argc) {
    usage();
    return 2;
  }

  platform::EventLoop loop;
  netifd::NetworkManager manager(loop, settings);
  loop.on_terminate([&]() {
    netifd::log_message(5, "stopping");
    manager.shut_down([&]() { loop.stop(); });
  });
  manager.start();
  netifd::log_message(5, "started");
  loop.run();
  return 0;
}
