// The bus thread: serves object `cellular`, method `status`, from the
// status table. All of the daemon's bus code is here.
#pragma once

#include <atomic>

// Runs the bus thread's event loop: connects to the bus at SOCKET_PATH
// (null: the router's socket), retrying while it is not there, registers
// `cellular` and serves calls until stop_bus_service() is called; when the
// bus goes away it connects and registers again. *ready (when not null)
// becomes true once the object is registered.
void run_bus_service(const char *socket_path, std::atomic<bool> *ready);

// Ends run_bus_service() from any thread, also before it has started.
void stop_bus_service();
