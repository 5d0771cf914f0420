/*
 * Keeps a bus connection alive in a loop and answers status calls from the status table. One
 * thread runs run_bus_service; another may call stop_bus_service, and the two meet in the stopping
 * flag and in current_connection, which connection_lock guards.
 */
#include "bus_service.h"

#include <ubus/client.h>
#include <unistd.h>

#include <mutex>

#include "log.h"
#include "status_table.h"

namespace {

std::mutex connection_lock;
ubus::Connection *current_connection = nullptr;
std::atomic<bool> stopping{false};

ubus::Status serve_status(const std::string &, json_object *, json_object **reply) {
  *reply = cellular_status_reply();
  // A missing reply, when the table text could not be produced, becomes an error status for the
  // caller.
  return *reply ? ubus::Status::ok : ubus::Status::unknown_error;
}

}  // namespace

json_object *cellular_status_reply() {
  static char text[8192];  // only the bus thread replies
  if (status_table_reply(text, sizeof text) != 0) return nullptr;
  json_object *reply = json_object_new_object();
  json_object_object_add(reply, "message", json_object_new_string(text));
  return reply;
}

void run_bus_service(const char *socket_path, std::atomic<bool> *ready) {
  bool reported = false;
  while (!stopping) {
    ubus::Status status;
    std::unique_ptr<ubus::Connection> connection = ubus::connect(socket_path, &status);
    if (!connection) {
      // Logged once per outage; the flag is cleared only after a successful registration.
      if (!reported) log_line("cannot connect to the bus: %s; retrying", ubus::status_text(status));
      reported = true;
      usleep(500 * 1000);
      continue;
    }
    status = connection->add_object("cellular", {{"status", serve_status}});
    if (status != ubus::Status::ok) {
      log_line("cannot register object cellular: %s", ubus::status_text(status));
      connection.reset();
      sleep(1);
      continue;
    }
    log_line("serving cellular status on the bus");
    reported = false;
    {
      std::lock_guard<std::mutex> guard(connection_lock);
      current_connection = connection.get();
    }
    if (ready) *ready = true;
    // Checked again because a stop that came before the pointer was published found no connection
    // to stop.
    if (!stopping) connection->serve();
    {
      // Cleared before the connection is destroyed at the end of this pass, so stop_bus_service
      // cannot reach a dead object.
      std::lock_guard<std::mutex> guard(connection_lock);
      current_connection = nullptr;
    }
    if (!stopping) log_line("lost the bus; reconnecting");
  }
}

void stop_bus_service() {
  // The flag must be set before the pointer is read; otherwise a connection published in between
  // could start serving unnoticed.
  stopping = true;
  std::lock_guard<std::mutex> guard(connection_lock);
  if (current_connection) current_connection->stop();
}
