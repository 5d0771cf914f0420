// uhttpd: the web server. Static files of the document root, CGI programs
// under /cgi-bin, and the JSON-RPC gateway to the bus at /ubus. Listens on
// the loopback address only.
//
//   uhttpd [-p PORT] [-h DOCROOT] [-s SOCKET] [-t CGI-TIMEOUT]
//
// The port defaults to $ROUTER_HTTP_PORT, else 8080.
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bus_connections.h"
#include "http_server.h"
#include "ubus_gateway.h"
#include "web_routes.h"
#include "worker_pool.h"

namespace {

constexpr const char *kListenAddress = "127.0.0.1";
constexpr int kBusTimeoutMs = 30000;
// A few of each: enough to keep slow pages and slow bus calls from
// queueing up the rest, and small like the router's own server.
constexpr size_t kRpcWorkers = 4;
constexpr size_t kCgiWorkers = 4;

struct Options {
  int port = 8080;
  std::string docroot = "/www";
  std::string socket = ubus::default_socket;
  int cgi_timeout_s = 60;
};

bool parse_port(const char *text, int *port) {
  char *end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < 1 || value > 65535) return false;
  *port = static_cast<int>(value);
  return true;
}

bool parse_options(int argc, char **argv, Options *options) {
  if (const char *env = std::getenv("ROUTER_HTTP_PORT"))
    if (*env && !parse_port(env, &options->port)) return false;
  int c;
  while ((c = getopt(argc, argv, "p:h:s:t:")) != -1) {
    switch (c) {
      case 'p':
        if (!parse_port(optarg, &options->port)) return false;
        break;
      case 'h': options->docroot = optarg; break;
      case 's': options->socket = optarg; break;
      case 't': options->cgi_timeout_s = std::atoi(optarg); break;
      default: return false;
    }
  }
  return optind == argc && options->cgi_timeout_s > 0;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    std::fprintf(stderr, "usage: uhttpd [-p PORT] [-h DOCROOT] [-s SOCKET] [-t CGI-TIMEOUT]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  // One heap for all threads: memory that one worker freed is reused by
  // the next instead of each keeping an arena of its own.
  mallopt(M_ARENA_MAX, 1);
  uhttpd::set_bus_socket(options.socket);

  uhttpd::RouteSettings routes;
  routes.docroot = options.docroot;
  routes.cgi.docroot = options.docroot;
  routes.cgi.timeout_s = options.cgi_timeout_s;
  uhttpd::UbusGateway gateway({uhttpd::thread_bus, uhttpd::drop_thread_bus}, kBusTimeoutMs);
  uhttpd::WorkerPool rpc_workers(kRpcWorkers);
  uhttpd::WorkerPool cgi_workers(kCgiWorkers);
  uhttpd::WebRoutes handler(routes, gateway, rpc_workers, cgi_workers);

  uhttpd::HttpServer server(uhttpd::ServerLimits(), handler);
  std::string error;
  if (!server.listen(kListenAddress, options.port, &error)) {
    std::fprintf(stderr, "uhttpd: cannot listen on %s:%d: %s\n", kListenAddress, options.port,
                 error.c_str());
    return 1;
  }
  // Standard output is the log's info level (standard error its errors).
  std::printf("uhttpd: listening on %s:%d\n", kListenAddress, options.port);
  std::fflush(stdout);
  server.run();
  return 0;
}
