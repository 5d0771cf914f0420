// Sends records to the system log socket, for programs that log on behalf
// of others (procd for its instances) or without a C library logger.
#pragma once

#include "syslog_line.h"

#include <string>

namespace logd {

constexpr const char *default_log_socket = "/dev/log";

// Best effort: a missing log daemon drops the record.
void send_log(const LogRecord &record, const std::string &socket_path = default_log_socket);

}  // namespace logd
