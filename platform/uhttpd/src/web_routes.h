// Which handler answers a request: POST /ubus (and /ubus/...) goes to the
// JSON-RPC gateway, /cgi-bin/... to the CGI programs, and GET or HEAD of
// anything else to the static files. Bus calls and CGI programs run on
// worker threads of their own, so a slow page never holds up RPC replies
// nor the other way round.
#pragma once

#include <string>

#include "cgi.h"
#include "http_server.h"
#include "ubus_gateway.h"
#include "worker_pool.h"

namespace uhttpd {

struct RouteSettings {
  std::string docroot = "/www";
  CgiSettings cgi;
  size_t rpc_body_limit = 1024 * 1024;
  size_t cgi_body_limit = 64 * 1024 * 1024;
  size_t other_body_limit = 64 * 1024;
};

class WebRoutes : public RequestHandler {
 public:
  WebRoutes(RouteSettings settings, UbusGateway &gateway, WorkerPool &rpc_workers,
            WorkerPool &cgi_workers)
      : settings_(std::move(settings)),
        gateway_(gateway),
        rpc_workers_(rpc_workers),
        cgi_workers_(cgi_workers) {}

  size_t body_limit(const Request &head) const override;
  void handle(Request request, Responder respond) override;

 private:
  bool is_rpc(const Request &request) const;
  bool is_cgi(const Request &request) const;

  RouteSettings settings_;
  UbusGateway &gateway_;
  WorkerPool &rpc_workers_;
  WorkerPool &cgi_workers_;
};

}  // namespace uhttpd
