#include "status_channel.h"

#include <unistd.h>
#include <zmq.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "log.h"
#include "status_json.h"
#include "status_table.h"

channel_result status_publisher_open(status_publisher *publisher, const char *endpoint) {
  publisher->context = zmq_ctx_new();
  // XPUB is a PUB socket that also shows the subscriptions arriving, so the
  // first record is not sent before the subscriber listens to it.
  publisher->socket = publisher->context ? zmq_socket(publisher->context, ZMQ_XPUB) : nullptr;
  if (!publisher->socket) {
    log_line("cannot create the status publisher: %s", zmq_strerror(zmq_errno()));
    return channel_failed;
  }
  int linger = 0;
  zmq_setsockopt(publisher->socket, ZMQ_LINGER, &linger, sizeof linger);
  if (zmq_connect(publisher->socket, endpoint) != 0) {
    log_line("cannot connect the status publisher to %s: %s", endpoint, zmq_strerror(zmq_errno()));
    return channel_failed;
  }
  return channel_ok;
}

channel_result status_publisher_wait(status_publisher *publisher, int timeout_ms) {
  if (!publisher->socket) return channel_failed;
  zmq_pollitem_t item = {publisher->socket, 0, ZMQ_POLLIN, 0};
  if (zmq_poll(&item, 1, timeout_ms) <= 0) return channel_no_subscriber;
  char subscription[64];
  zmq_recv(publisher->socket, subscription, sizeof subscription, ZMQ_DONTWAIT);
  return channel_ok;
}

channel_result status_publish(status_publisher *publisher, const status_record *record,
                              const char *device) {
  char text[2048];
  if (!publisher->socket ||
      status_message_text(record, device, text, sizeof text) != status_json_ok)
    return channel_failed;
  if (zmq_send(publisher->socket, status_topic, strlen(status_topic), ZMQ_SNDMORE) < 0 ||
      zmq_send(publisher->socket, text, strlen(text), 0) < 0)
    return channel_failed;
  return channel_ok;
}

void status_publisher_close(status_publisher *publisher) {
  if (publisher->socket) zmq_close(publisher->socket);
  if (publisher->context) zmq_ctx_term(publisher->context);
  publisher->socket = publisher->context = nullptr;
}

// Receives one frame into BUFFER (NUL-terminated, cut at capacity).
// Returns the frame's length or -1; *more tells whether frames follow.
static int receive_frame(void *socket, char *buffer, size_t capacity, bool *more) {
  int length = zmq_recv(socket, buffer, capacity - 1, ZMQ_DONTWAIT);
  if (length < 0) return -1;
  // zmq_recv returns the full frame length even when it cut the data, so the index is clamped: a
  // 100-byte frame in a 64-byte buffer returns 100 and gets its NUL at index 63.
  buffer[static_cast<size_t>(length) < capacity - 1 ? length : capacity - 1] = '\0';
  int more_flag = 0;
  size_t size = sizeof more_flag;
  zmq_getsockopt(socket, ZMQ_RCVMORE, &more_flag, &size);
  *more = more_flag != 0;
  return length;
}

static void receive_message(void *socket) {
  char topic[64], text[4096];
  bool more = false;
  int topic_length = receive_frame(socket, topic, sizeof topic, &more);
  if (topic_length < 0) return;
  if (!more) return;  // a message without its records
  int text_length = receive_frame(socket, text, sizeof text, &more);
  while (more) {  // frames we do not expect: drain them
    char spare[256];
    if (receive_frame(socket, spare, sizeof spare, &more) < 0) break;
  }
  // ZeroMQ subscriptions match by prefix, so a longer topic that begins with status_topic arrives
  // here too and needs the exact comparison.
  if (text_length < 0 || strcmp(topic, status_topic) != 0) return;
  // 4095 bytes still fit beside the NUL; from 4096 on the JSON text was cut.
  if (static_cast<size_t>(text_length) >= sizeof text) {
    log_line("status message of %d bytes dropped", text_length);
    return;
  }
  if (status_table_store(text) == 0) log_line("status message not stored: %.200s", text);
}

void run_status_subscriber(const char *endpoint, const std::atomic<bool> *stop,
                           std::atomic<bool> *bound) {
  void *context = zmq_ctx_new();
  void *socket = zmq_socket(context, ZMQ_SUB);
  int linger = 0;
  zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
  zmq_setsockopt(socket, ZMQ_SUBSCRIBE, status_topic, strlen(status_topic));
  bool reported = false;
  while (!*stop && zmq_bind(socket, endpoint) != 0) {
    if (!reported)
      log_line("cannot listen on %s: %s; retrying", endpoint, zmq_strerror(zmq_errno()));
    reported = true;
    usleep(500 * 1000);
  }
  if (bound) *bound = true;
  while (!*stop) {
    zmq_pollitem_t item = {socket, 0, ZMQ_POLLIN, 0};
    int ready = zmq_poll(&item, 1, 250);
    if (ready < 0 && zmq_errno() != EINTR) break;
    if (ready > 0 && (item.revents & ZMQ_POLLIN)) receive_message(socket);
  }
  zmq_close(socket);
  zmq_ctx_term(context);
}
