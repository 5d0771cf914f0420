// A simulated modem (modem-sim) on a pseudo-terminal for the tests, with
// its answers file and AT port link in a fresh temporary directory.
#pragma once

#include <sys/types.h>

#include <string>

class SimulatedModem {
 public:
  explicit SimulatedModem(const char *type, const std::string &answers = "");
  ~SimulatedModem();
  // Replaces the answers file; the simulator picks it up with the next command.
  void set_answers(const std::string &answers);
  // Waits until the AT port link exists (true) or disappears (false).
  bool wait_for_link(bool present, int timeout_ms = 3000) const;
  const std::string &port() const { return port_; }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_, port_, answers_;
  pid_t pid_ = -1;
};

// A private bus daemon on a socket in a temporary directory.
class BusDaemon {
 public:
  BusDaemon();
  ~BusDaemon();
  const std::string &socket() const { return socket_; }
  // A new daemon on the same socket; clients of the old one lose their connection.
  void restart();

 private:
  void start();
  std::string dir_, socket_;
  pid_t pid_ = -1;
};

// A TCP port on loopback that nobody listens on right now.
int free_loopback_port();
