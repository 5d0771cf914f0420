// The log daemon's side of the system log: datagrams as they arrive on
// /dev/log, and the file format (what /var/log/messages holds). The record
// and the sending side are platform-common's (<platform/system_log.h>).
#pragma once

#include <platform/system_log.h>

#include <ctime>
#include <string>

namespace logd {

using platform::LogRecord;

// Parses "<PRI>[Mmm dd hh:mm:ss ]TAG[PID]: MSG" (every part but MSG optional).
LogRecord parse_datagram(const std::string &datagram);

// "Sat Dec 26 04:31:36 2026 daemon.info TAG[PID]: MSG" (no line end).
std::string format_file_line(const LogRecord &record, time_t when);

const char *facility_name(int facility);
const char *level_name(int level);

}  // namespace logd
