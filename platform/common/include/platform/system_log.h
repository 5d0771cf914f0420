// The client side of the system log: records sent to the log socket as
// syslog(3) and logger send them, for programs that log on behalf of others
// (procd for its instances, netifd for its handlers) or without a C library
// logger, and a daemon's own lines under its tag. The log daemon's side
// (parsing, the log file) is logd's.
#pragma once

#include <ctime>
#include <string>

namespace platform {

constexpr const char *default_log_socket = "/dev/log";

struct LogRecord {
  int facility = 1;  // user
  int level = 5;     // notice
  std::string tag;   // may be empty
  std::string pid;   // digits, may be empty
  std::string message;
};

// "<PRI>Mmm dd hh:mm:ss TAG[PID]: MSG", as syslog(3) and logger send it.
std::string format_datagram(const LogRecord &record, time_t when);

// Best effort: a missing log daemon drops the record; a full queue is
// waited for briefly, so that a burst of lines is not lost.
void send_log(const LogRecord &record, const std::string &socket_path = default_log_socket);

// Once at start: the tag of the daemon's own lines and the socket they go to.
void set_own_log(const std::string &tag, const std::string &socket_path = default_log_socket);
const std::string &own_log_tag();
const std::string &own_log_socket();

// One of the daemon's own lines: facility daemon, its tag and process id.
// level: syslog severity (3 error, 4 warning, 5 notice, 6 info)
void own_log(int level, const std::string &message);

}  // namespace platform
