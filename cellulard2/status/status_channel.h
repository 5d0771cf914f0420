// The status channel: modem handlers publish, the main process subscribes.
// Each message has two frames: the topic and the JSON text of the records.
#pragma once

#include <atomic>

#include "status_record.h"

constexpr const char *status_topic = "cellular/data";
constexpr const char *status_subscribe_endpoint = "tcp://127.0.0.1:5520";
constexpr const char *status_publish_endpoint = "tcp://localhost:5520";

struct status_publisher {
  void *context;
  void *socket;
};

enum channel_result {
  channel_ok = 0,
  channel_failed = -1,         // the socket could not be made, connected or sent on
  channel_no_subscriber = -2,  // nobody subscribed within the wait
};

// Connects once, before the handler's first pass (failures are logged).
channel_result status_publisher_open(status_publisher *publisher, const char *endpoint);
// Waits up to TIMEOUT_MS for a subscriber to subscribe.
channel_result status_publisher_wait(status_publisher *publisher, int timeout_ms);
// Sends one message with RECORD for slot DEVICE.
channel_result status_publish(status_publisher *publisher, const status_record *record,
                              const char *device);
void status_publisher_close(status_publisher *publisher);

// Subscriber loop of the main process: binds ENDPOINT (retrying while the
// port is taken), stores every message of the topic in the status table,
// and returns once *stop is set. *bound becomes true once it listens.
void run_status_subscriber(const char *endpoint, const std::atomic<bool> *stop,
                           std::atomic<bool> *bound);
