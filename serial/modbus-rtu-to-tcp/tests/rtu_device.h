// Test peers of the gateway: a Modbus RTU device on the far side of a
// pseudo-terminal pair (libmodbus, with faults to order), and the gateway
// itself as a child process on the near side.
#pragma once

#include <modbus.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One request as the device saw it: when it had it whole, when its reply
// had been written (never, for one left unanswered), and its address.
struct device_request {
  std::chrono::steady_clock::time_point received, replied;
  int address;
};

// How the device treats the requests it receives.
enum class device_fault {
  none,
  silent,   // receives, never answers
  bad_crc,  // answers with a broken CRC
  late,     // answers after late_ms
};

class rtu_device {
 public:
  // Unit 1 with 200 coils, inputs, holding and input registers, each
  // holding its own address (registers) or address % 3 == 0 (bits).
  rtu_device();
  ~rtu_device();

  // The path the gateway opens.
  const std::string &path() const { return path_; }

  // The next `count` requests meet `fault` (count < 0: every one).
  void set_fault(device_fault fault, int count = -1, int late_ms = 0);
  // Requests received so far (answered or not).
  int requests() const { return requests_; }
  // Every request received so far, in the order the line carried them.
  std::vector<device_request> log() const;
  modbus_mapping_t *mapping() { return mapping_; }

 private:
  void serve();

  int master_ = -1;
  int slave_ = -1;  // held open, so the master never sees a hang-up
  std::string path_;
  modbus_t *ctx_ = nullptr;
  modbus_mapping_t *mapping_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> fault_{0};
  std::atomic<int> fault_count_{0};
  std::atomic<int> late_ms_{0};
  mutable std::mutex log_mutex_;
  std::vector<device_request> log_;
  std::thread thread_;
};

// A free TCP port on 127.0.0.1 (free when asked).
int free_port();

// The built gateway with ARGS; its standard error goes to a file.
class gateway_process {
 public:
  explicit gateway_process(const std::vector<std::string> &args);
  ~gateway_process();
  // Waits until it accepts on PORT (true) or has ended (false).
  bool wait_listening(int port);
  // Waits for the end: the exit status, or -1 after TIMEOUT_MS.
  int wait_exit(int timeout_ms);
  std::string output() const;

 private:
  pid_t pid_ = -1;
  std::string log_;
};

// A libmodbus client of the gateway on 127.0.0.1:PORT, connected.
modbus_t *connect_client(int port, int unit = 1);
// A raw TCP connection to 127.0.0.1:PORT.
int connect_raw(int port);
// True when the server closed FD within TIMEOUT_MS.
bool closed_by_peer(int fd, int timeout_ms);
