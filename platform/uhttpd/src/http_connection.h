// One client connection of the HTTP server: reads a head within the head
// deadline, checks how it frames its body, reads the body, hands the
// request to the handler and writes the answer, then waits for the next
// head. Lives in the event loop thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <list>
#include <memory>
#include <optional>

#include "http_server.h"

namespace uhttpd {

class Connection;

// What a connection needs of the server that owns it.
class ConnectionHost {
 public:
  virtual ~ConnectionHost() = default;
  virtual const ServerLimits &limits() const = 0;
  virtual RequestHandler &handler() = 0;
  virtual void connection_ended(Connection *connection) = 0;
  // A connection waits for a request head from now on / no longer.
  virtual void waiting_for_head(Connection *connection) = 0;
  virtual void head_arrived(Connection *connection) = 0;
  // Calls `ready` (later, in the event loop) once `bytes` of the body
  // budget are the caller's; give them back with release_body().
  virtual void reserve_body(size_t bytes, std::function<void()> ready) = 0;
  virtual void release_body(size_t bytes) = 0;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, ConnectionHost &host);
  ~Connection();

  void start();
  // Ends the connection at once (to make room for another).
  void close();

  // The server's place for it in the list of connections waiting for a head.
  std::optional<std::list<Connection *>::iterator> waiting_place;

 private:
  using Parser = boost::beast::http::request_parser<boost::beast::http::string_body>;

  void read_head();
  void on_head(boost::beast::error_code ec);
  // Two Content-Length headers (or a list in one), a Transfer-Encoding
  // other than "chunked", or both kinds at once.
  bool ambiguous_framing() const;
  void read_body();
  void on_body(boost::beast::error_code ec);
  void dispatch();
  void refuse(int status, const char *title, const char *text);
  void send(Response res, bool close);
  void on_sent(boost::beast::error_code ec, bool close);
  void linger();
  void release_reservation();

  boost::beast::tcp_stream stream_;
  ConnectionHost &host_;
  boost::beast::flat_buffer buffer_;
  std::optional<Parser> parser_;
  Request request_;
  size_t reserved_ = 0;
  bool head_request_ = false;
  bool keep_alive_ = true;
  bool closed_ = false;
  Endpoint remote_, local_;
};

}  // namespace uhttpd
