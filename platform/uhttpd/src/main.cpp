// uhttpd: the web server. Static files of the document root, CGI programs
// under /cgi-bin, and the JSON-RPC gateway to the bus at /ubus. Listens on
// the loopback address only.
//
//   uhttpd [-p PORT] [-h DOCROOT] [-s SOCKET] [-t CGI-TIMEOUT]
//
// The port defaults to $ROUTER_HTTP_PORT, else 8080.
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bus_connections.h"
#include "cgi.h"
#include "static_files.h"
#include "ubus_gateway.h"

namespace {

constexpr const char *kListenAddress = "127.0.0.1";
constexpr size_t kMaxRequestBody = 64 * 1024 * 1024;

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

// Reads the whole request body. httplib would split multipart bodies into
// their parts; a CGI program needs the bytes as sent, so the type is hidden
// from httplib while it reads and put back afterwards.
std::string read_raw_body(const httplib::Request &req, const httplib::ContentReader &reader) {
  auto &request = const_cast<httplib::Request &>(req);
  auto type = request.headers.find("Content-Type");
  std::string content_type;
  if (type != request.headers.end()) {
    content_type = type->second;
    request.headers.erase(type);
  }
  std::string body;
  reader([&](const char *data, size_t length) {
    body.append(data, length);
    return true;
  });
  if (!content_type.empty()) request.headers.emplace("Content-Type", content_type);
  return body;
}

}  // namespace

int main(int argc, char **argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    std::fprintf(stderr, "usage: uhttpd [-p PORT] [-h DOCROOT] [-s SOCKET] [-t CGI-TIMEOUT]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  uhttpd::set_bus_socket(options.socket);

  uhttpd::CgiSettings cgi;
  cgi.docroot = options.docroot;
  cgi.timeout_s = options.cgi_timeout_s;
  uhttpd::UbusGateway gateway({uhttpd::thread_bus, uhttpd::drop_thread_bus}, 30000);

  httplib::Server server;
  server.set_payload_max_length(kMaxRequestBody);
  // Headers and body go out in separate writes; without this the second
  // waits for the browser's delayed acknowledgement.
  server.set_tcp_nodelay(true);

  // The web framework posts to "/ubus/" (its ubuspath); both forms work.
  server.Post(R"(/ubus(/.*)?)", [&](const httplib::Request &req, httplib::Response &res) {
    res.set_content(gateway.handle(req.body, req.remote_addr), "application/json");
  });
  const std::string cgi_pattern = cgi.prefix + "/.*";
  server.Get(cgi_pattern, [&](const httplib::Request &req, httplib::Response &res) {
    uhttpd::run_cgi(cgi, req, std::string(), res);
  });
  server.Post(cgi_pattern, [&](const httplib::Request &req, httplib::Response &res,
                               const httplib::ContentReader &reader) {
    uhttpd::run_cgi(cgi, req, read_raw_body(req, reader), res);
  });
  server.Get(".*", [&](const httplib::Request &req, httplib::Response &res) {
    uhttpd::serve_static(options.docroot, req, res);
  });

  if (!server.bind_to_port(kListenAddress, options.port)) {
    std::fprintf(stderr, "uhttpd: cannot listen on %s:%d\n", kListenAddress, options.port);
    return 1;
  }
  std::fprintf(stderr, "uhttpd: listening on %s:%d\n", kListenAddress, options.port);
  return server.listen_after_bind() ? 0 : 1;
}
