// One bus connection per server thread (a connection must not be shared
// between threads), opened on first use and again after the bus went away.
#pragma once

#include <string>

#include "ubus/client.h"

namespace uhttpd {

void set_bus_socket(const std::string &path);
ubus::Connection *thread_bus();
void drop_thread_bus();

}  // namespace uhttpd
