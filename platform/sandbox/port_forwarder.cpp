#include "port_forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sandbox {
namespace {

// How many connections may be relayed at once; beyond that new ones wait in
// the listen backlog. The router's servers choose which connections to keep
// (the web server closes its idlest one for a newcomer), so this is not a
// limit of its own below theirs: idle or slow clients must not hold a
// normal one in the backlog in front of the server.
size_t relay_capacity() {
  constexpr rlim_t kMostDescriptors = 4096;
  constexpr rlim_t kSpare = 64;  // listeners, the pid descriptor, stdio
  rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 128;
  if (limit.rlim_cur < limit.rlim_max && limit.rlim_cur < kMostDescriptors) {
    limit.rlim_cur = std::min(limit.rlim_max, kMostDescriptors);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  rlim_t usable = std::min(limit.rlim_cur, kMostDescriptors);
  return usable > kSpare + 2 ? static_cast<size_t>((usable - kSpare) / 2) : 1;
}

bool parse_port(const std::string &text, uint16_t *port) {
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < 1 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// One direction of a relayed connection: what was read from one side and
// not yet written to the other.
struct Pipe {
  char data[16384];
  size_t start = 0;
  size_t end = 0;
  bool source_ended = false;  // the reading side sent its end
  bool sink_closed = false;   // that end was passed on (write side shut)

  bool has_data() const { return start < end; }
  bool wants_input() const { return !source_ended && end < sizeof data; }

  // Moves what it can from `from` to `to`; false when either side failed.
  bool transfer(int from, int to, bool to_ready) {
    if (wants_input()) {
      ssize_t n = read(from, data + end, sizeof data - end);
      if (n > 0)
        end += static_cast<size_t>(n);
      else if (n == 0)
        source_ended = true;
      else if (!would_block())
        return false;
    }
    if (to_ready && has_data()) {
      ssize_t n = send(to, data + start, end - start, MSG_NOSIGNAL);
      if (n > 0)
        start += static_cast<size_t>(n);
      else if (n < 0 && !would_block())
        return false;
      if (start == end) start = end = 0;
    }
    if (to_ready && source_ended && !has_data() && !sink_closed) {
      shutdown(to, SHUT_WR);
      sink_closed = true;
    }
    return true;
  }
};

}  // namespace

bool parse_forward_rule(const std::string &text, ForwardRule *rule) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  return parse_port(text.substr(0, colon), &rule->host_port) &&
         parse_port(text.substr(colon + 1), &rule->router_port);
}

struct PortForwarder::Relay {
  int host = -1;
  int router = -1;
  bool connecting = true;
  Pipe to_router;
  Pipe to_host;

  ~Relay() {
    if (host >= 0) close(host);
    if (router >= 0) close(router);
  }

  short host_events() const {
    if (connecting) return 0;
    return (to_router.wants_input() ? POLLIN : 0) | (to_host.has_data() ? POLLOUT : 0);
  }
  short router_events() const {
    if (connecting) return POLLOUT;
    return (to_host.wants_input() ? POLLIN : 0) | (to_router.has_data() ? POLLOUT : 0);
  }

  // Moves data both ways; false once the connection is over.
  bool pump() {
    if (connecting) {
      int error = 0;
      socklen_t length = sizeof error;
      if (getsockopt(router, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
        return false;
      pollfd check = {router, POLLOUT, 0};
      if (poll(&check, 1, 0) != 1) return true;  // still connecting
      connecting = false;
    }
    if (!to_router.transfer(host, router, true) || !to_host.transfer(router, host, true))
      return false;
    return !(to_router.sink_closed && to_host.sink_closed);
  }
};

PortForwarder::PortForwarder() = default;

PortForwarder::~PortForwarder() {
  for (const Listener &listener : listeners_) close(listener.fd);
}

bool PortForwarder::listen(const std::vector<ForwardRule> &rules) {
  for (const ForwardRule &rule : rules) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      std::fprintf(stderr, "router-sandbox: socket: %s\n", std::strerror(errno));
      return false;
    }
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(rule.host_port);
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
      std::fprintf(stderr, "router-sandbox: cannot listen on 127.0.0.1:%u: %s\n", rule.host_port,
                   std::strerror(errno));
      close(fd);
      return false;
    }
    listeners_.push_back({fd, rule});
  }
  return true;
}

void PortForwarder::accept_from(const Listener &listener) {
  int host = accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (host < 0) return;
  auto relay = std::make_unique<Relay>();
  relay->host = host;
  relay->router = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (relay->router < 0) return;
  // What arrives is passed on at once: waiting to fill a segment would
  // hold the tail of each answer until the peer acknowledges (40 ms).
  int one = 1;
  setsockopt(host, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(relay->router, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address = loopback(listener.rule.router_port);
  // Refused while the router's server is not up yet: the host side sees
  // the connection close, as it would with no server.
  if (connect(relay->router, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS)
    return;
  relays_.push_back(std::move(relay));
}

void PortForwarder::serve(int stop_fd) {
  const size_t most_relays = relay_capacity();
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({stop_fd, POLLIN, 0});
    bool room = relays_.size() < most_relays;
    for (const Listener &listener : listeners_) fds.push_back({room ? listener.fd : -1, POLLIN, 0});
    // A side with nothing to wait for is left out, so that a hang-up it
    // reports does not wake the loop again and again.
    for (const auto &relay : relays_) {
      short host = relay->host_events();
      short router = relay->router_events();
      fds.push_back({host ? relay->host : -1, host, 0});
      fds.push_back({router ? relay->router : -1, router, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "router-sandbox: poll: %s\n", std::strerror(errno));
      return;
    }
    if (fds[0].revents) return;
    size_t polled = relays_.size();
    size_t at = 1;
    for (const Listener &listener : listeners_)
      if (fds[at++].revents & POLLIN) accept_from(listener);
    size_t kept = 0;
    for (size_t i = 0; i < relays_.size(); ++i) {
      bool woken = i < polled && (fds[at + 2 * i].revents || fds[at + 2 * i + 1].revents);
      bool fresh = i >= polled;  // accepted just now: the first connect check
      if ((woken || fresh) && !relays_[i]->pump()) continue;
      relays_[kept++] = std::move(relays_[i]);
    }
    relays_.resize(kept);
  }
}

}  // namespace sandbox
