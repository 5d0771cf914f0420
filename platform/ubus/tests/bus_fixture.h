// Test helpers: a private bus daemon on a socket in a fresh temporary
// directory, and providers that serve objects from their own thread.
#pragma once

#include "ubus/client.h"

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ubus_test {

class DaemonProcess {
 public:
  DaemonProcess();
  ~DaemonProcess();
  const std::string &socket() const { return socket_; }
  const std::string &dir() const { return dir_; }
  void stop();  // SIGTERM and wait

 private:
  std::string dir_;
  std::string socket_;
  pid_t pid_ = -1;
};

// Serves `methods` as object `name` on its own connection and thread.
class Provider {
 public:
  Provider(const std::string &socket, const std::string &name, std::vector<ubus::Method> methods);
  ~Provider();
  void stop();

 private:
  std::unique_ptr<ubus::Connection> conn_;
  std::thread thread_;
};

// JSON text helpers.
json_object *json(const char *text);
std::string text(json_object *obj);

class BusTest : public ::testing::Test {
 protected:
  std::unique_ptr<ubus::Connection> connect_or_fail();
  DaemonProcess daemon_;
};

}  // namespace ubus_test
