/*
 * Sorts requests by method and path and sees that each gets one response. body_limit and handle
 * test is_rpc before is_cgi alike, so the limit chosen from the head fits the handler that later
 * runs. RPC and CGI requests are posted to their worker pools and answered from there, after
 * handle may have returned; static files and refused methods are answered on the calling thread.
 */
#include "web_routes.h"

#include <memory>

#include "static_files.h"

namespace uhttpd {

bool WebRoutes::is_rpc(const Request &request) const {
  // The web framework posts to "/ubus/" (its ubuspath); both forms work.
  return request.method == "POST" &&
         (request.path == "/ubus" || request.path.compare(0, 6, "/ubus/") == 0);
}

// The added slash keeps the match to whole components: with the prefix "/cgi-bin", "/cgi-bin/run"
// matches, but "/cgi-binary" and a bare "/cgi-bin" do not.
bool WebRoutes::is_cgi(const Request &request) const {
  const std::string &prefix = settings_.cgi.prefix;
  return request.path.compare(0, prefix.size() + 1, prefix + "/") == 0;
}

size_t WebRoutes::body_limit(const Request &head) const {
  if (is_rpc(head)) return settings_.rpc_body_limit;
  if (is_cgi(head)) return settings_.cgi_body_limit;
  return settings_.other_body_limit;
}

void WebRoutes::handle(Request request, Responder respond) {
  if (is_rpc(request)) {
    // A std::function must be copyable, so the request is moved into a shared_ptr: copies of the
    // job share it, and it lives on after handle returns. The job also uses this, so the routes
    // must outlive the posted jobs.
    auto shared = std::make_shared<Request>(std::move(request));
    rpc_workers_.post([this, shared, respond] {
      Response res;
      res.set_content(gateway_.handle(shared->body, shared->remote.address), "application/json");
      // Replies belong to a session: a browser must not show them again
      // from its cache, after logout least of all.
      res.set_header("Cache-Control", "no-cache, no-store, must-revalidate");
      res.set_header("Pragma", "no-cache");
      respond(std::move(res));
    });
    return;
  }
  if (is_cgi(request)) {
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
      Response res;
      error_page(res, 405, "Method Not Allowed", "The method is not allowed for this resource.");
      res.set_header("Allow", "GET, HEAD, POST");
      return respond(std::move(res));
    }
    auto shared = std::make_shared<Request>(std::move(request));
    cgi_workers_.post([this, shared, respond] {
      Response res;
      run_cgi(settings_.cgi, *shared, res);
      respond(std::move(res));
    });
    return;
  }
  Response res;
  if (request.method == "GET" || request.method == "HEAD") {
    serve_static(settings_.docroot, request, res);
  } else {
    error_page(res, 405, "Method Not Allowed", "The method is not allowed for this resource.");
    res.set_header("Allow", "GET, HEAD");
  }
  respond(std::move(res));
}

}  // namespace uhttpd
