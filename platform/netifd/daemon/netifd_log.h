// The network manager's own messages in the system log (tag "netifd"); the
// output of the handlers it runs goes there under the same tag.
#pragma once

#include <platform/system_log.h>

#include <string>

namespace netifd {

constexpr const char *log_tag = "netifd";

// level: syslog severity (3 error, 4 warning, 5 notice, 6 info)
inline void log_message(int level, const std::string &message) {
  platform::own_log(level, message);
}

}  // namespace netifd
