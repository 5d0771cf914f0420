// The HTTP/1.1 server: one event loop thread reads requests and writes
// answers for every connection; handlers that block hand their work to
// worker threads and answer from there.
//
// Slow and idle clients cannot hold it up: each request head must arrive
// whole within a deadline (counted from the connection or the previous
// answer), the listen backlog and the number of connections are bounded,
// and when all connections are taken the one that has waited longest for
// its next head makes room for the newcomer. Requests are served one after
// the other per connection, pipelined ones in order. Request bodies over a
// handler's limit get 413 before they are read; large bodies share a
// budget, so concurrent uploads cannot exhaust memory. Heads that frame
// their body ambiguously (two Content-Length headers, a Transfer-Encoding
// other than "chunked", or one beside Content-Length) get 400, as do
// malformed ones; a head over the size limit gets 431. An answer that
// ends its connection is followed by a short lingering read, so the client
// gets the answer rather than a reset.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "http_message.h"

namespace uhttpd {

struct ServerLimits {
  int backlog = 64;
  size_t max_connections = 256;
  std::chrono::milliseconds head_timeout{std::chrono::seconds(10)};
  std::chrono::milliseconds body_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds write_timeout{std::chrono::seconds(60)};
  size_t max_head = 16 * 1024;
  // Bodies up to small_body are always read at once; larger ones together
  // stay within body_budget (one alone may use all of it).
  size_t small_body = 64 * 1024;
  size_t body_budget = 128 * 1024 * 1024;
};

// Called once with the answer, from any thread.
using Responder = std::function<void(Response)>;

class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  // The largest body accepted for a request with this head (body empty).
  virtual size_t body_limit(const Request &head) const = 0;
  // Runs in the event loop thread: must not block.
  virtual void handle(Request request, Responder respond) = 0;
};

// Meant to live as long as the process: answers still on their way hold
// on to it.
class HttpServer {
 public:
  HttpServer(ServerLimits limits, RequestHandler &handler);
  ~HttpServer();

  // Binds to address:port (port 0: any free one); false with *error set.
  bool listen(const std::string &address, int port, std::string *error);
  int port() const;
  // Serves until stop() is called (from any thread).
  void run();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace uhttpd
