// The system log's wire format (what arrives on /dev/log) and file format
// (what /var/log/messages holds).
#pragma once

#include <ctime>
#include <string>

namespace logd {

struct LogRecord {
  int facility = 1;  // user
  int level = 5;     // notice
  std::string tag;   // may be empty
  std::string pid;   // digits, may be empty
  std::string message;
};

// Parses "<PRI>[Mmm dd hh:mm:ss ]TAG[PID]: MSG" (every part but MSG optional).
LogRecord parse_datagram(const std::string &datagram);

// "<PRI>Mmm dd hh:mm:ss TAG[PID]: MSG", as syslog(3) and logger send it.
std::string format_datagram(const LogRecord &record, time_t when);

// "Sat Dec 26 04:31:36 2026 daemon.info TAG[PID]: MSG" (no line end).
std::string format_file_line(const LogRecord &record, time_t when);

const char *facility_name(int facility);
const char *level_name(int level);

}  // namespace logd
