// ubus-rpc: the JSON-RPC gateway of /ubus as a command, so that the web
// framework's own gateway (admin/ubus) answers by the same rules: one
// request body on standard input, its response on standard output.
// REMOTE_ADDR, when set, is the client's address.
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "bus_connections.h"
#include "ubus_gateway.h"

namespace {
constexpr int kBusTimeoutMs = 30000;
}

int main() {
  std::cin >> std::noskipws;
  std::string body{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
  const char *address = std::getenv("REMOTE_ADDR");
  uhttpd::UbusGateway gateway({uhttpd::thread_bus, uhttpd::drop_thread_bus}, kBusTimeoutMs);
  std::cout << gateway.handle(body, address ? address : "");
  return std::cout.good() ? 0 : 1;
}
