/*
 * Accepts clients, bounds how many are connected and shares out the memory budget for large
 * bodies, all on one io_context. listen starts a cycle of accept_next, accept_ready and admit;
 * admit creates a Connection, which then reports back through the ConnectionHost methods. Those
 * reports maintain the connection count, the list of connections waiting for a head and the queue
 * for body budget. listen has to succeed before run, which otherwise has no work to wait for.
 */
#include "http_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <cstring>
#include <deque>
#include <list>

#include "http_connection.h"

namespace uhttpd {
namespace {

namespace net = boost::asio;
using net::ip::tcp;

constexpr auto kAcceptPause = std::chrono::milliseconds(100);

}  // namespace

struct HttpServer::Impl : ConnectionHost {
  Impl(ServerLimits server_limits, RequestHandler &request_handler)
      : limits_(server_limits), handler_(request_handler), acceptor_(io), pause_(io) {}

  const ServerLimits &limits() const override { return limits_; }
  RequestHandler &handler() override { return handler_; }

  void connection_ended(Connection *) override { --live_; }

  // The connection keeps its own list iterator, so head_arrived can remove it without a search;
  // list iterators stay valid while other entries come and go.
  void waiting_for_head(Connection *connection) override {
    connection->waiting_place = waiting_.insert(waiting_.end(), connection);
  }

  // Requires waiting_place to be set; callers test it first.
  void head_arrived(Connection *connection) override {
    waiting_.erase(*connection->waiting_place);
    connection->waiting_place.reset();
  }

  // Every request passes through the queue, even when budget is free, so a newcomer cannot
  // overtake those already waiting.
  void reserve_body(size_t bytes, std::function<void()> ready) override {
    body_waiters_.push_back({bytes, std::move(ready)});
    grant_bodies();
  }

  void release_body(size_t bytes) override {
    body_in_use_ -= bytes;
    grant_bodies();
  }

  // First come, first served; one body alone may take the whole budget.
  void grant_bodies() {
    while (!body_waiters_.empty()) {
      BodyWaiter &next = body_waiters_.front();
      // With 100 MiB of the default 128 MiB in use, a body of 50 MiB waits, and so does everything
      // behind it, however small. With nothing in use any size is granted, as otherwise a body
      // above the budget would wait forever.
      if (body_in_use_ && body_in_use_ + next.bytes > limits_.body_budget) return;
      body_in_use_ += next.bytes;
      // Posted rather than called, because release_body may be running inside another connection's
      // send or destructor.
      net::post(io, std::move(next.ready));
      body_waiters_.pop_front();
    }
  }

  bool listen(const std::string &address, int port, std::string *error) {
    boost::system::error_code ec;
    tcp::endpoint endpoint(net::ip::make_address(address, ec), static_cast<unsigned short>(port));
    if (ec) {
      *error = address + ": " + ec.message();
      return false;
    }
    // Our own descriptors must not leak into CGI programs.
    int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      *error = std::strerror(errno);
      return false;
    }
    // From here on the acceptor owns the descriptor and closes it.
    acceptor_.assign(endpoint.protocol(), fd, ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(limits_.backlog, ec);
    // accept_ready calls accept4 until nothing is left, which on a blocking socket would stall the
    // event loop.
    if (!ec) acceptor_.non_blocking(true, ec);
    if (ec) {
      *error = ec.message();
      return false;
    }
    accept_next();
    return true;
  }

  // Waits only for readiness; accept_ready does the accepting itself so that it can set the
  // descriptor flags in the same call.
  void accept_next() {
    acceptor_.async_wait(tcp::acceptor::wait_read, [this](boost::system::error_code ec) {
      if (ec) return;
      accept_ready();
    });
  }

  void accept_ready() {
    for (;;) {
      int fd = ::accept4(acceptor_.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) {
        // These concern a single attempt or a client that gave up, so the next one is tried at
        // once.
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return accept_next();
        // Out of descriptors or memory: try again shortly rather than spin.
        pause_.expires_after(kAcceptPause);
        pause_.async_wait([this](boost::system::error_code ec) {
          if (!ec) accept_next();
        });
        return;
      }
      admit(fd);
    }
  }

  // Takes ownership of fd. The count drops only when an evicted connection is destroyed, after its
  // aborted read has called back, so live_ can briefly exceed the maximum.
  void admit(int fd) {
    if (live_ >= limits_.max_connections) {
      if (waiting_.empty()) {
        ::close(fd);  // every connection is busy with a request
        return;
      }
      waiting_.front()->close();
    }
    boost::system::error_code ec;
    tcp::socket socket(io);
    socket.assign(acceptor_.local_endpoint(ec).protocol(), fd, ec);
    if (ec) {
      ::close(fd);
      return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    // Matched by connection_ended in the connection's destructor.
    ++live_;
    // The pending head read keeps the connection alive once this temporary pointer is gone.
    std::make_shared<Connection>(std::move(socket), *this)->start();
  }

  struct BodyWaiter {
    size_t bytes;
    std::function<void()> ready;
  };

  // Declared before the acceptor and the timer, which are built on it and must be destroyed before
  // it.
  net::io_context io{1};
  ServerLimits limits_;
  RequestHandler &handler_;
  tcp::acceptor acceptor_;
  net::steady_timer pause_;
  size_t live_ = 0;
  // Connections waiting for a request head, longest-waiting first.
  std::list<Connection *> waiting_;
  std::deque<BodyWaiter> body_waiters_;
  size_t body_in_use_ = 0;
};

HttpServer::HttpServer(ServerLimits limits, RequestHandler &handler)
    : impl_(std::make_unique<Impl>(limits, handler)) {}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(const std::string &address, int port, std::string *error) {
  return impl_->listen(address, port, error);
}

// Asks the socket, so after listening on port 0 this is the port the system chose.
int HttpServer::port() const {
  boost::system::error_code ec;
  return impl_->acceptor_.local_endpoint(ec).port();
}

void HttpServer::run() { impl_->io.run(); }

// Makes run return without waiting for answers still under way.
void HttpServer::stop() { impl_->io.stop(); }

}  // namespace uhttpd
