// procd's own messages in the system log (tag "procd").
#pragma once

#include <string>

namespace procd {

void set_log_socket(const std::string &path);
const std::string &log_socket();

// level: syslog severity (3 error, 5 notice, 6 info)
void log_message(int level, const std::string &message);

}  // namespace procd
