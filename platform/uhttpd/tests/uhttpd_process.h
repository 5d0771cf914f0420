// What the server tests share: the uhttpd binary started on a free port
// with a document root of the test's choosing, and raw connections to it
// for what an HTTP client library would not send.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_files.h"

namespace uhttpd_test {

class UhttpdProcess {
 public:
  // Starts uhttpd and waits until it answers. Its standard output and
  // error go to files beside the document root.
  void start(const std::string &docroot, const std::string &bus_socket,
             const std::vector<std::string> &args = {});
  void stop();
  ~UhttpdProcess() { stop(); }

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  // A "VmRSS"/"VmHWM"-style field of /proc/PID/status, in KiB.
  long status_kb(const char *field) const;
  std::string out() const { return router_test::read_file(out_path_); }
  std::string err() const { return router_test::read_file(err_path_); }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
  std::string out_path_, err_path_;
};

// One TCP connection to the server, written and read byte for byte.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection &) = delete;
  RawConnection &operator=(const RawConnection &) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string &bytes);
  // What arrives until the server closes or `timeout` passes; *closed
  // tells which.
  std::string read_until_close(std::chrono::milliseconds timeout, bool *closed = nullptr);
  // Whether the server has closed the connection within `timeout`
  // (anything it sends meanwhile is dropped).
  bool closed_within(std::chrono::milliseconds timeout);

 private:
  int fd_ = -1;
};

// The status codes of the responses in `text`, in order (their bodies
// must not hold status lines themselves).
std::vector<int> statuses(const std::string &text);

}  // namespace uhttpd_test
