/*
 * Carries framed messages between client sockets and the router in one poll loop. read_from() cuts
 * whole frames out of a client's input buffer and hands them to the router, whose answers return
 * through queue() into output buffers that write_to() sends without blocking. A failing client is
 * only marked in doomed_; drop_marked() removes it at the end of the round, so references into
 * clients_ stay valid while messages are handled. run() returns when the signal descriptor becomes
 * readable or poll() fails.
 */
#include "bus_daemon.h"

#include "wire.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace ubus {

namespace {
// A client that lets this much of its replies pile up unread is dropped.
constexpr size_t max_pending_output = 64 * 1024 * 1024;
constexpr size_t read_chunk = 64 * 1024;
}  // namespace

// The router's callback captures `this`, so the daemon must stay at one address.
BusDaemon::BusDaemon(int listen_fd, int signal_fd)
    : listen_fd_(listen_fd),
      signal_fd_(signal_fd),
      router_([this](BusRouter::ClientId id, json_object *msg) { queue(id, msg); }) {}

// Closes the client sockets only; the two descriptors passed in stay open.
BusDaemon::~BusDaemon() {
  for (auto &entry : clients_) close(entry.second.fd);
}

void BusDaemon::queue(BusRouter::ClientId id, json_object *msg) {
  auto it = clients_.find(id);
  // Messages for clients that are gone or marked are discarded.
  if (it == clients_.end() || doomed_.count(id)) return;
  Client &c = it->second;
  // Taken before the new frame is appended: if older bytes are still waiting, the frame must
  // follow them in order.
  bool idle = c.out_sent == c.out.size();
  if (idle) {
    c.out.clear();
    c.out_sent = 0;
  }
  c.out += wire::frame(msg);
  if (c.out.size() - c.out_sent > max_pending_output) {
    fprintf(stderr, "ubusd: dropping client %d: it does not read its replies\n", c.fd);
    doomed_.insert(id);
    return;
  }
  // Write at once when nothing is queued ahead: saves a poll round per call.
  if (idle) write_to(id);
}

void BusDaemon::write_to(BusRouter::ClientId id) {
  Client &c = clients_.at(id);
  while (c.out_sent < c.out.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the daemon.
    ssize_t n = send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent,
                     MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // The rest stays in the buffer from out_sent on; run() sees it and asks for POLLOUT.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      doomed_.insert(id);
      return;
    }
    c.out_sent += static_cast<size_t>(n);
  }
  c.out.clear();
  c.out_sent = 0;
}

void BusDaemon::read_from(BusRouter::ClientId id) {
  Client &c = clients_.at(id);
  char buf[read_chunk];
  // One read per round keeps a busy client from holding up the others; poll() reports again
  // whatever is left.
  ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    doomed_.insert(id);
    return;
  }
  c.in.append(buf, static_cast<size_t>(n));

  size_t pos = 0;
  // Handling a message can mark this very client, for instance when the answer cannot be sent; its
  // remaining frames are then skipped.
  while (c.in.size() - pos >= wire::header_size && !doomed_.count(id)) {
    uint32_t len = wire::frame_length(reinterpret_cast<const unsigned char *>(c.in.data() + pos));
    // Checked before waiting for the body, so a huge length cannot make the buffer grow.
    if (len == 0 || len > wire::max_message) {
      fprintf(stderr, "ubusd: dropping client %d: message of %u bytes\n", c.fd, len);
      doomed_.insert(id);
      break;
    }
    // An incomplete frame stays buffered until more bytes arrive.
    if (c.in.size() - pos - wire::header_size < len) break;
    platform::JsonPtr msg = wire::parse(c.in.data() + pos + wire::header_size, len);
    pos += wire::header_size + len;
    bool ok = msg && router_.handle(id, msg.get(), BusRouter::Clock::now());
    if (!ok) {
      fprintf(stderr, "ubusd: dropping client %d: malformed message\n", c.fd);
      doomed_.insert(id);
    }
  }
  // Clients are only erased by drop_marked(), so `c` is still valid here.
  c.in.erase(0, pos);
}

void BusDaemon::drop(BusRouter::ClientId id) {
  auto it = clients_.find(id);
  if (it == clients_.end()) return;
  close(it->second.fd);
  // Erased before the router is told, so that anything it sends to this id meanwhile is ignored by
  // queue().
  clients_.erase(it);
  router_.remove_client(id);
  // A descriptor has just been freed, so accepting may work again.
  accept_paused_ = false;
}

void BusDaemon::drop_marked() {
  // Dropping a provider answers its callers, which may mark more clients.
  while (!doomed_.empty()) {
    BusRouter::ClientId id = *doomed_.begin();
    // Removed before drop() runs, since drop() may add to the set.
    doomed_.erase(doomed_.begin());
    drop(id);
  }
}

// Loops until accept4() fails, so listen_fd_ must be non-blocking or the daemon would hang here
// once no connection waits.
void BusDaemon::accept_clients() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors or memory, the waiting connection would keep the socket readable and
      // poll() would spin, hence the pause.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        accept_paused_ = true;
      return;
    }
    // Ids come from a counter because the kernel soon reuses descriptor numbers.
    clients_[next_id_++] = Client{fd, {}, {}, 0};
  }
}

void BusDaemon::run() {
  std::vector<pollfd> fds;
  std::vector<BusRouter::ClientId> ids;
  for (;;) {
    fds.clear();
    ids.clear();
    fds.push_back({signal_fd_, POLLIN, 0});
    // poll() skips a negative descriptor, so a paused listener keeps its slot and clients start at
    // index 2.
    fds.push_back({accept_paused_ ? -1 : listen_fd_, POLLIN, 0});
    for (const auto &entry : clients_) {
      short events = POLLIN;
      if (entry.second.out_sent < entry.second.out.size()) events |= POLLOUT;
      fds.push_back({entry.second.fd, events, 0});
      ids.push_back(entry.first);
    }

    int wait_ms = accept_paused_ ? 100 : -1;
    BusRouter::Clock::time_point deadline;
    if (router_.next_deadline(&deadline)) {
      // The cast drops fractions, so 1 is added: 2.4 ms left waits 3 ms rather than waking just
      // short of the deadline.
      auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - BusRouter::Clock::now())
              .count() +
          1;
      // A deadline already past must give 0, as a negative timeout would wait forever.
      if (left < 0) left = 0;
      if (wait_ms < 0 || left < wait_ms) wait_ms = static_cast<int>(left);
    }
    int n = poll(fds.data(), fds.size(), wait_ms);
    if (n < 0 && errno != EINTR) {
      perror("ubusd: poll");
      return;
    }
    if (n > 0) {
      if (fds[0].revents & POLLIN) return;
      if (fds[1].revents & POLLIN) accept_clients();
      for (size_t i = 0; i < ids.size(); i++) {
        short rev = fds[i + 2].revents;
        // An earlier client's message in this round may have marked this one.
        if (!rev || doomed_.count(ids[i]) || !clients_.count(ids[i])) continue;
        if (rev & POLLOUT) write_to(ids[i]);
        // Hang-ups and errors also go through recv(), which delivers what is still unread before
        // it reports the end.
        if (rev & (POLLIN | POLLHUP | POLLERR)) read_from(ids[i]);
      }
    }
    // Comes before drop_marked(), so clients marked while expiring are removed in the same round.
    router_.expire(BusRouter::Clock::now());
    drop_marked();
    if (accept_paused_ && n == 0) accept_paused_ = false;  // retry after the pause
  }
}

}  // namespace ubus
