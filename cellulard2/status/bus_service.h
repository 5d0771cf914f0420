// The bus thread: serves object `cellular`, method `status`, from the
// status table.
#pragma once

#include <json-c/json.h>

#include <atomic>

// The reply: {"message": "<JSON text of the rows in use>"}.
json_object *cellular_status_reply();

// Connects to the bus at SOCKET_PATH (retrying while it is not there),
// registers `cellular` and serves calls until stop_bus_service() is called;
// reconnects when the bus goes away. *ready becomes true once registered.
void run_bus_service(const char *socket_path, std::atomic<bool> *ready);
void stop_bus_service();
