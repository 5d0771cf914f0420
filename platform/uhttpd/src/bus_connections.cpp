/*
 * Opens the calling thread's bus connection from a process-wide socket path; changing the path
 * leaves connections that are already open as they are.
 */
#include "bus_connections.h"

#include <memory>

namespace uhttpd {
namespace {

std::string g_socket = ubus::default_socket;
thread_local std::unique_ptr<ubus::Connection> t_connection;

}  // namespace

void set_bus_socket(const std::string &path) { g_socket = path; }

ubus::Connection *thread_bus() {
  if (!t_connection) t_connection = ubus::connect(g_socket);
  return t_connection.get();
}

void drop_thread_bus() { t_connection.reset(); }

}  // namespace uhttpd
