// The network manager's own messages in the system log (tag "netifd"); the
// output of the handlers it runs goes there under the same tag.
#pragma once

#include <string>

namespace netifd {

constexpr const char *log_tag = "netifd";

void set_log_socket(const std::string &path);
const std::string &log_socket();

// level: syslog severity (3 error, 4 warning, 5 notice, 6 info)
void log_message(int level, const std::string &message);

}  // namespace netifd
