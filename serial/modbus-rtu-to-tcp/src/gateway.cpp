#include "gateway.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "log.h"
#include "modbus_frame.h"
#include "serial_line.h"

namespace {

typedef int64_t usec;  // microseconds of the monotonic clock
constexpr usec no_deadline = INT64_MAX;

usec now_us() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<usec>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

struct client {
  int fd;  // -1: a free slot
  char peer[64];
  // What the client sent and the gateway has not taken yet; room for a
  // request behind the one being served.
  uint8_t input[2 * tcp_adu_max_size];
  size_t input_length;
  // The request being served (queued or on the line), and its reply.
  bool busy;
  uint8_t request[tcp_adu_max_size];
  size_t request_size;
  uint8_t output[tcp_adu_max_size];
  size_t output_length, output_sent;
  // Closes the connection when the client leaves it idle this long.
  usec idle_deadline;
};

enum line_state {
  line_idle,     // no request; bytes that come in are stale and dropped
  line_waiting,  // a request was sent, its reply is awaited
  line_resend,   // the last attempt failed; the next waits for the pause
};

struct serial_exchange {
  line_state state;
  int client;  // index of the requesting client; -1 once it has gone
  uint8_t request[rtu_adu_max_size];
  size_t request_length;
  uint8_t reply[rtu_adu_max_size];
  size_t reply_length;
  int attempt;
  usec reply_deadline;  // no (more) reply by then: the attempt failed
  usec quiet_deadline;  // replies of unknown length end when the line is quiet
  usec last_byte_at;    // the exchange's last byte on the line, sent or received
  usec free_at;         // the line may carry the next request from then on
};

// The whole state of the loop.
const gateway_settings *config;
bool rts_control;
int listener = -1;
int line_fd = -1;
usec character_us;  // one character on the line
usec quiet_us;      // silence that ends a reply of unknown length
client clients[gateway_max_clients];
int client_count;
// Clients with a request waiting for the line, in arrival order.
int queue[gateway_max_clients];
int queue_head, queue_length;
serial_exchange line;

usec idle_deadline_from(usec now) {
  return config->conntimeout > 0 ? now + static_cast<usec>(config->conntimeout) * 1000000
                                 : no_deadline;
}

void queue_push(int index) {
  queue[(queue_head + queue_length) % gateway_max_clients] = index;
  queue_length++;
}

int queue_pop() {
  int index = queue[queue_head];
  queue_head = (queue_head + 1) % gateway_max_clients;
  queue_length--;
  return index;
}

void queue_remove(int index) {
  int kept = 0;
  for (int i = 0; i < queue_length; i++) {
    int entry = queue[(queue_head + i) % gateway_max_clients];
    if (entry != index) queue[(queue_head + kept++) % gateway_max_clients] = entry;
  }
  queue_length = kept;
}

void close_client(int index, const char *why) {
  client &c = clients[index];
  log_message(log_info, "client %s: %s", c.peer, why);
  close(c.fd);
  c.fd = -1;
  client_count--;
  queue_remove(index);
  if (line.client == index) line.client = -1;  // its reply, if any, is dropped
}

// The client's request is done with: its idle time starts, and its next
// request (already received, perhaps) may be served.
void take_request(int index);
void release_client(int index, usec now) {
  client &c = clients[index];
  c.busy = false;
  c.output_length = c.output_sent = 0;
  c.idle_deadline = idle_deadline_from(now);
  take_request(index);
}

// Sends what is left of the client's reply.
void flush_output(int index, usec now) {
  client &c = clients[index];
  while (c.output_sent < c.output_length) {
    ssize_t n = send(c.fd, c.output + c.output_sent, c.output_length - c.output_sent, MSG_NOSIGNAL);
    if (n > 0) {
      c.output_sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // POLLOUT resumes
    close_client(index, "connection lost while replying");
    return;
  }
  release_client(index, now);
}

void reply_to_client(int index, const uint8_t *frame, size_t length, usec now) {
  if (index < 0) return;
  client &c = clients[index];
  memcpy(c.output, frame, length);
  c.output_length = length;
  c.output_sent = 0;
  flush_output(index, now);
}

// Takes the next complete request out of the client's input, if it is not
// being served already: it joins the queue for the line.
void take_request(int index) {
  client &c = clients[index];
  if (c.fd < 0 || c.busy || c.input_length == 0) return;
  size_t size = 0;
  switch (mbap_check(c.input, c.input_length, &size)) {
    case mbap_incomplete: return;
    case mbap_malformed:
      log_bytes("malformed request", c.input, c.input_length);
      close_client(index, "malformed request, connection closed");
      return;
    case mbap_complete: break;
  }
  memcpy(c.request, c.input, size);
  c.request_size = size;
  memmove(c.input, c.input + size, c.input_length - size);
  c.input_length -= size;
  c.busy = true;
  // The gateway makes the client wait from now on: no idle timeout.
  c.idle_deadline = no_deadline;
  queue_push(index);
}

void read_client(int index, usec now) {
  client &c = clients[index];
  ssize_t n = recv(c.fd, c.input + c.input_length, sizeof c.input - c.input_length, 0);
  if (n == 0) {
    close_client(index, "closed the connection");
    return;
  }
  if (n < 0) {
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      close_client(index, strerror(errno));
    return;
  }
  c.input_length += static_cast<size_t>(n);
  if (!c.busy) c.idle_deadline = idle_deadline_from(now);
  take_request(index);
}

void accept_clients(usec now) {
  for (;;) {
    struct sockaddr_storage address;
    socklen_t length = sizeof address;
    int fd = accept4(listener, reinterpret_cast<sockaddr *>(&address), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    char peer[64] = "?";
    if (address.ss_family == AF_INET6) {
      auto *a = reinterpret_cast<sockaddr_in6 *>(&address);
      char text[INET6_ADDRSTRLEN];
      inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
      snprintf(peer, sizeof peer, "[%s]:%u", text, ntohs(a->sin6_port));
    } else if (address.ss_family == AF_INET) {
      auto *a = reinterpret_cast<sockaddr_in *>(&address);
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
      snprintf(peer, sizeof peer, "%s:%u", text, ntohs(a->sin_port));
    }
    if (client_count >= config->maxconn) {
      log_message(log_warning, "client %s dropped: %d connections already", peer, client_count);
      close(fd);
      continue;
    }
    int slot = 0;
    while (clients[slot].fd >= 0) slot++;
    client &c = clients[slot];
    memset(&c, 0, sizeof c);
    c.fd = fd;
    snprintf(c.peer, sizeof c.peer, "%s", peer);
    c.idle_deadline = idle_deadline_from(now);
    // Replies are small and awaited: never hold one back.
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    client_count++;
    log_message(log_info, "client %s connected", peer);
  }
}

usec line_time(size_t characters) { return static_cast<usec>(characters) * character_us; }

// The pause is quiet line before the next request: it runs from the last
// byte the line carried, so time already spent waiting for a reply (or for
// the line to go quiet) counts towards it.
void pause_line() {
  line.free_at = line.last_byte_at + static_cast<usec>(config->rqstpause) * 1000;
}

void finish_exchange() {
  line.state = line_idle;
  line.client = -1;
  pause_line();
}

void answer_exception(uint8_t code, usec now) {
  if (line.client >= 0) {
    client &c = clients[line.client];
    uint8_t frame[tcp_adu_max_size];
    size_t length = tcp_exception_reply(c.request, code, frame);
    int index = line.client;
    finish_exchange();
    reply_to_client(index, frame, length, now);
    return;
  }
  finish_exchange();
}

void send_attempt(usec now) {
  serial_discard_input(line_fd);
  log_bytes("line out", line.request, line.request_length);
  if (serial_send(line_fd, line.request, line.request_length, rts_control) != 0) {
    log_message(log_error, "cannot write to the serial line: %s", strerror(errno));
    answer_exception(exception_gateway_path_unavailable, now_us());
    return;
  }
  // Without direction control the write returns before the line has
  // carried the frame: the wait for the reply starts when it has.
  usec sent = rts_control ? now_us() : now + line_time(line.request_length);
  line.last_byte_at = sent;
  line.reply_length = 0;
  line.quiet_deadline = no_deadline;
  if (line.request[0] == 0) {
    // A broadcast: no device answers, and repeating it would repeat the writes.
    log_message(log_debug, "broadcast sent");
    int index = line.client;
    finish_exchange();
    if (index >= 0) release_client(index, now);
    return;
  }
  line.reply_deadline = sent + static_cast<usec>(config->respwait) * 1000;
  line.state = line_waiting;
}

void start_exchange(usec now) {
  while (queue_length > 0) {
    int index = queue_pop();
    client &c = clients[index];
    if (c.fd < 0 || !c.busy) continue;
    line.client = index;
    line.request_length = rtu_from_tcp_request(c.request, c.request_size, line.request);
    line.attempt = 0;
    log_message(log_debug, "client %s: function %u for unit %u", c.peer, c.request[7],
                c.request[6]);
    send_attempt(now);
    return;
  }
}

void attempt_failed(const char *why, usec now) {
  log_message(log_info, "unit %u, attempt %d of %d: %s", line.request[0], line.attempt + 1,
              config->maxtry + 1, why);
  if (line.attempt < config->maxtry) {
    line.attempt++;
    line.state = line_resend;
    pause_line();
    return;
  }
  answer_exception(exception_gateway_target_failed, now);
}

// Completes the reply once the bytes received make one.
void reply_complete(size_t length, usec now);
void evaluate_reply(usec now) {
  int expected = rtu_expected_reply_length(line.reply, line.reply_length);
  if (expected > 0 && line.reply_length >= static_cast<size_t>(expected))
    reply_complete(static_cast<size_t>(expected), now);
  else if (expected < 0 || line.reply_length == sizeof line.reply)
    line.quiet_deadline = now + quiet_us;
}

void reply_complete(size_t length, usec now) {
  if (!rtu_crc_ok(line.reply, length)) {
    log_bytes("bad reply", line.reply, length);
    attempt_failed("reply with a bad CRC", now);
    return;
  }
  if (!rtu_reply_answers(line.request, line.reply, length)) {
    // A late reply to an earlier request: the awaited one may follow.
    log_bytes("stale reply dropped", line.reply, length);
    size_t rest = line.reply_length - length;
    memmove(line.reply, line.reply + length, rest);
    line.reply_length = rest;
    line.quiet_deadline = no_deadline;
    evaluate_reply(now);
    return;
  }
  log_bytes("line in", line.reply, length);
  int index = line.client;
  if (index < 0) {
    finish_exchange();
    return;
  }
  uint8_t frame[tcp_adu_max_size];
  size_t size = tcp_reply_from_rtu(clients[index].request, line.reply, length, frame);
  finish_exchange();
  reply_to_client(index, frame, size, now);
}

// Returns -1 when the line is gone (the terminal hung up).
int read_line(usec now, bool hung_up) {
  uint8_t scratch[rtu_adu_max_size];
  bool awaited = line.state == line_waiting && line.reply_length < sizeof line.reply;
  uint8_t *into = awaited ? line.reply + line.reply_length : scratch;
  size_t room = awaited ? sizeof line.reply - line.reply_length : sizeof scratch;
  ssize_t n = read(line_fd, into, room);
  if (n < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
  if (n == 0) return hung_up ? -1 : 0;  // raw mode reads 0 when nothing is there
  if (line.state == line_waiting) line.last_byte_at = now;
  if (!awaited) {
    // A late reply or noise, or more than a frame can hold (that frame then
    // ends with the silence and fails its check).
    log_bytes("line dropped", scratch, static_cast<size_t>(n));
    if (line.state == line_waiting) line.quiet_deadline = now + quiet_us;
    return 0;
  }
  line.reply_length += static_cast<size_t>(n);
  // Bytes are coming in: give the rest of the frame its time.
  line.reply_deadline = now + static_cast<usec>(config->respwait) * 1000;
  evaluate_reply(now);
  return 0;
}

void run_timers(usec now) {
  if (line.state == line_waiting) {
    if (now >= line.quiet_deadline)
      reply_complete(line.reply_length, now);
    else if (now >= line.reply_deadline)
      attempt_failed(line.reply_length ? "incomplete reply" : "no reply", now);
  }
  if (line.state == line_resend && now >= line.free_at) {
    line.state = line_waiting;
    send_attempt(now);
  }
  if (line.state == line_idle && now >= line.free_at && queue_length > 0) start_exchange(now);
  for (int i = 0; i < gateway_max_clients; i++)
    if (clients[i].fd >= 0 && now >= clients[i].idle_deadline)
      close_client(i, "idle, connection closed");
}

usec next_deadline() {
  usec next = no_deadline;
  auto take = [&next](usec t) {
    if (t < next) next = t;
  };
  if (line.state == line_waiting) {
    take(line.reply_deadline);
    take(line.quiet_deadline);
  }
  if (line.state == line_resend || (line.state == line_idle && queue_length > 0))
    take(line.free_at);
  for (int i = 0; i < gateway_max_clients; i++)
    if (clients[i].fd >= 0) take(clients[i].idle_deadline);
  return next;
}

}  // namespace

int gateway_run(const gateway_settings *settings, int listen_fd, int serial_fd,
                volatile sig_atomic_t *stop) {
  config = settings;
  rts_control = settings->trxcntl == 1;
  listener = listen_fd;
  line_fd = serial_fd;
  serial_mode mode = serial_parse_mode(settings->ttymode);
  character_us =
      (static_cast<usec>(serial_character_bits(mode)) * 1000000 + settings->ttyspeed - 1) /
      settings->ttyspeed;
  // The end of a frame is 3.5 characters of silence; drivers and adapters
  // deliver bytes in bursts, so never less than 10 ms.
  quiet_us = character_us * 7 / 2;
  if (quiet_us < 10000) quiet_us = 10000;
  for (client &c : clients) c.fd = -1;
  client_count = 0;
  queue_head = queue_length = 0;
  memset(&line, 0, sizeof line);
  line.client = -1;
  line.state = line_idle;

  // Signals reach the loop only while it waits, so none is missed between
  // a check of *stop and the wait.
  sigset_t blocked, waiting;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  sigprocmask(SIG_BLOCK, &blocked, &waiting);
  sigdelset(&waiting, SIGTERM);
  sigdelset(&waiting, SIGINT);

  int result = 0;
  struct pollfd fds[2 + gateway_max_clients];
  int owner[2 + gateway_max_clients];
  while (!*stop) {
    usec now = now_us();
    run_timers(now);
    int count = 0;
    fds[count] = {listener, POLLIN, 0};
    owner[count++] = -1;
    fds[count] = {line_fd, POLLIN, 0};
    owner[count++] = -2;
    for (int i = 0; i < gateway_max_clients; i++) {
      client &c = clients[i];
      if (c.fd < 0) continue;
      short events = 0;
      if (c.input_length < sizeof c.input) events |= POLLIN;
      if (c.output_sent < c.output_length) events |= POLLOUT;
      fds[count] = {c.fd, events, 0};
      owner[count++] = i;
    }
    usec deadline = next_deadline();
    struct timespec timeout, *timeout_ptr = nullptr;
    if (deadline != no_deadline) {
      usec wait = deadline - now_us();
      if (wait < 0) wait = 0;
      timeout.tv_sec = wait / 1000000;
      timeout.tv_nsec = (wait % 1000000) * 1000;
      timeout_ptr = &timeout;
    }
    int ready = ppoll(fds, count, timeout_ptr, &waiting);
    if (ready < 0) {
      if (errno == EINTR) continue;
      log_message(log_error, "poll: %s", strerror(errno));
      result = 1;
      break;
    }
    now = now_us();
    // The line first: a reply completes before new requests queue up.
    if ((fds[1].revents & (POLLIN | POLLERR | POLLHUP)) &&
        read_line(now, fds[1].revents & (POLLERR | POLLHUP)) < 0) {
      log_message(log_error, "the serial line is gone: %s", errno ? strerror(errno) : "hung up");
      result = 1;
      break;
    }
    for (int k = 2; k < count; k++) {
      int i = owner[k];
      if (clients[i].fd != fds[k].fd || !fds[k].revents) continue;
      if (fds[k].revents & POLLOUT) flush_output(i, now);
      if (clients[i].fd >= 0 && (fds[k].revents & (POLLIN | POLLERR | POLLHUP)))
        read_client(i, now);
    }
    if (fds[0].revents & POLLIN) accept_clients(now);
  }
  for (int i = 0; i < gateway_max_clients; i++)
    if (clients[i].fd >= 0) close(clients[i].fd);
  sigprocmask(SIG_UNBLOCK, &blocked, nullptr);
  return result;
}
