/*
 * Serves one client as a chain of asynchronous steps: read_head, on_head, read_body, on_body,
 * dispatch, send, on_sent, and then read_head again or linger. Each pending callback holds a
 * shared pointer to the connection, so it lives as long as a step is outstanding and is destroyed
 * when a step returns without starting another. Refusals leave the chain early through refuse,
 * which sends an error page and closes. close() can come between steps, which is why later ones
 * check closed_. The parser, the request and the body reservation belong to the current request.
 */
#include "http_connection.h"

#include <strings.h>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <ctime>
#include <limits>

#include "url_path.h"

namespace uhttpd {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr auto kLingerTime = std::chrono::seconds(2);

// Framing is ours to set; a handler's own version of these is dropped.
bool is_framing_header(const std::string &name) {
  for (const char *framing : {"Content-Length", "Transfer-Encoding", "Connection", "Keep-Alive"})
    if (strcasecmp(name.c_str(), framing) == 0) return true;
  return false;
}

Endpoint endpoint_of(const net::ip::tcp::endpoint &endpoint) {
  return {endpoint.address().to_string(), endpoint.port()};
}

}  // namespace

// The error_code overloads keep a client that has already gone from causing an exception; its
// endpoint is then a default one with port 0.
Connection::Connection(net::ip::tcp::socket socket, ConnectionHost &host)
    : stream_(std::move(socket)), host_(host) {
  beast::error_code ec;
  remote_ = endpoint_of(stream_.socket().remote_endpoint(ec));
  local_ = endpoint_of(stream_.socket().local_endpoint(ec));
}

// Returns budget still held when the chain ended without an answer, for example when the body read
// timed out, and then lets the host count one connection less.
Connection::~Connection() {
  release_reservation();
  host_.connection_ended(this);
}

void Connection::start() { read_head(); }

// Leaves the waiting list first, because that list holds plain pointers. Closing the stream makes
// pending operations finish with an error, and their callbacks then let go of the connection.
void Connection::close() {
  if (closed_) return;
  closed_ = true;
  if (waiting_place) host_.head_arrived(this);
  stream_.close();
}

void Connection::read_head() {
  // A Beast parser handles a single message, so each request needs a new one. buffer_ is kept on
  // purpose: it may already hold the start of a pipelined request.
  parser_.emplace();
  head_request_ = false;
  parser_->header_limit(static_cast<std::uint32_t>(host_.limits().max_head));
  // The limit depends on the target: set once the head is in. (No
  // boost::none here: this Beast compares lengths against it as larger.)
  parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
  // dispatch moved the previous request away, and on_head appends to the header list, so it has to
  // start out empty.
  request_ = Request();
  host_.waiting_for_head(this);
  // The whole head must be in within this time, however slowly it trickles.
  stream_.expires_after(host_.limits().head_timeout);
  http::async_read_header(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code ec, size_t) { self->on_head(ec); });
}

void Connection::on_head(beast::error_code ec) {
  // close() may have left the list already; testing waiting_place keeps the entry from being
  // erased twice.
  if (waiting_place) host_.head_arrived(this);
  if (closed_ || ec == beast::error::timeout || ec == http::error::end_of_stream ||
      ec == http::error::partial_message || ec == net::error::operation_aborted ||
      ec == net::error::connection_reset || ec == net::error::eof)
    return;  // gone, evicted or too slow: nothing to answer
  // Every refusal below ends the connection.
  if (ec == http::error::header_limit)
    return refuse(431, "Request Header Fields Too Large", "The request head is too large.");
  if (ec) return refuse(400, "Bad Request", "The request is malformed.");

  const auto &head = parser_->get();
  head_request_ = head.method() == http::verb::head;
  request_.method = std::string(head.method_string());
  request_.target = std::string(head.target());
  request_.version = head.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
  for (const auto &field : head) request_.headers.emplace_back(field.name_string(), field.value());
  request_.remote = remote_;
  request_.local = local_;
  if (ambiguous_framing())
    return refuse(400, "Bad Request", "The request body is framed ambiguously.");
  if (!split_target(request_.target, &request_.path, &request_.query))
    return refuse(400, "Bad Request", "The request target is malformed.");
  keep_alive_ = head.keep_alive();

  // The handler judges by the request, so this must come after split_target has filled in path and
  // query.
  size_t limit = host_.handler().body_limit(request_);
  auto length = parser_->content_length();
  if (length && *length > limit)
    return refuse(413, "Request Entity Too Large", "The request body is too large.");
  // A chunked body announces no length and passes the check above; the parser enforces the limit
  // while reading and on_body answers 413.
  parser_->body_limit(limit);
  if (parser_->is_done()) return dispatch();

  // Bodies that may be large wait for their share of the budget before a
  // byte of them is read.
  size_t expected = length ? static_cast<size_t>(*length) : limit;
  if (expected <= host_.limits().small_body) return read_body();
  // The wait for budget can be long and is not the client's doing, so no deadline runs; read_body
  // starts a new one.
  stream_.expires_never();
  host_.reserve_body(expected, [this, self = shared_from_this(), expected] {
    // Recorded before the closed_ check, because the host has already counted these bytes;
    // returning first would leave them taken for good.
    reserved_ = expected;
    if (closed_) return release_reservation();
    read_body();
  });
}

// Looks at the copied header list, where repeated headers are still separate entries. "gzip,
// chunked" is refused as well, since the value must be "chunked" alone.
bool Connection::ambiguous_framing() const {
  int lengths = 0, encodings = 0;
  for (const auto &header : request_.headers) {
    if (strcasecmp(header.first.c_str(), "Content-Length") == 0) {
      // "5, 5" is two of them in one line.
      if (++lengths > 1 || header.second.find(',') != std::string::npos) return true;
    } else if (strcasecmp(header.first.c_str(), "Transfer-Encoding") == 0) {
      if (++encodings > 1 || strcasecmp(header.second.c_str(), "chunked") != 0) return true;
    }
  }
  return lengths && encodings;
}

void Connection::read_body() {
  auto &head = parser_->get();
  bool wants_continue =
      head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue");
  // One deadline covers both the interim answer and the whole body.
  stream_.expires_after(host_.limits().body_timeout);
  auto read = [self = shared_from_this()] {
    http::async_read(self->stream_, self->buffer_, *self->parser_,
                     [self](beast::error_code ec, size_t) { self->on_body(ec); });
  };
  if (!wants_continue) return read();
  // A client that sent this Expect header may hold its body back until it sees this line, so the
  // read starts after the write. The size leaves out the terminating zero.
  net::async_write(stream_, net::buffer(kContinue, sizeof kContinue - 1),
                   [self = shared_from_this(), read](beast::error_code ec, size_t) {
                     if (!ec) read();
                   });
}

void Connection::on_body(beast::error_code ec) {
  if (closed_ || ec == beast::error::timeout || ec == http::error::partial_message ||
      ec == net::error::operation_aborted || ec == net::error::connection_reset ||
      ec == net::error::eof)
    return;
  if (ec == http::error::body_limit)
    return refuse(413, "Request Entity Too Large", "The request body is too large.");
  if (ec) return refuse(400, "Bad Request", "The request body is malformed.");
  keep_alive_ = parser_->get().keep_alive();
  dispatch();
}

void Connection::dispatch() {
  request_.body = std::move(parser_->get().body());
  // The handler may take any time to answer; the old deadline must not end the connection
  // meanwhile.
  stream_.expires_never();
  auto self = shared_from_this();
  auto executor = stream_.get_executor();
  bool keep_alive = keep_alive_;
  // The answer can come from any thread, so it is posted to the stream's executor and send runs
  // there. The shared pointer keeps the connection alive until then, even if it has been closed.
  host_.handler().handle(std::move(request_), [self, executor, keep_alive](Response res) {
    net::post(executor, [self, keep_alive, res = std::move(res)]() mutable {
      self->send(std::move(res), !keep_alive);
    });
  });
}

void Connection::refuse(int status, const char *title, const char *text) {
  Response res;
  error_page(res, status, title, text);
  send(std::move(res), true);
}

void Connection::send(Response res, bool close) {
  // Comes before the closed_ check so that an answer to a closed connection still returns its
  // share of the budget.
  release_reservation();
  if (closed_) return;
  // The write uses the message until it completes, so the callback shares ownership of it.
  auto msg = std::make_shared<http::response<http::string_body>>();
  // An HTTP/1.0 client is told "keep-alive" in its own version's terms.
  msg->version(parser_ && parser_->get().version() == 10 ? 10 : 11);
  msg->result(static_cast<unsigned>(res.status));
  // insert, unlike set, keeps several headers of one name, such as Set-Cookie.
  for (auto &header : res.headers)
    if (!is_framing_header(header.first)) msg->insert(header.first, header.second);
  msg->set(http::field::date, http_date(time(nullptr)));
  // These statuses must not carry a body, whatever the handler supplied.
  if (res.status == 204 || res.status == 304 || res.status < 200) res.body.clear();
  if (head_request_) {
    // The length the body would have, without the body.
    msg->content_length(res.body.size());
  } else {
    msg->body() = std::move(res.body);
    msg->prepare_payload();
  }
  msg->keep_alive(!close);
  stream_.expires_after(host_.limits().write_timeout);
  http::async_write(stream_, *msg,
                    [self = shared_from_this(), msg, close](beast::error_code ec, size_t) {
                      self->on_sent(ec, close);
                    });
}

void Connection::on_sent(beast::error_code ec, bool close) {
  if (ec || closed_) return;
  if (!close) return read_head();
  beast::error_code ignored;
  stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
  // Set once and not renewed by linger, so it bounds the whole lingering read however often data
  // arrives.
  stream_.expires_after(kLingerTime);
  linger();
}

void Connection::linger() {
  // Whatever the client still sends is read and dropped until it closes or
  // the time is up; closing with unread data would reset the connection.
  auto discard = std::make_shared<std::array<char, 4096>>();
  stream_.async_read_some(net::buffer(*discard),
                          [self = shared_from_this(), discard](beast::error_code ec, size_t) {
                            if (!ec) self->linger();
                          });
}

// Zero means nothing is held. Clearing the amount makes repeated calls harmless, as when send and
// later the destructor both come here.
void Connection::release_reservation() {
  if (!reserved_) return;
  host_.release_body(reserved_);
  reserved_ = 0;
}

}  // namespace uhttpd
