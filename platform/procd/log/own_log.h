// A daemon's own messages in the system log: facility daemon, under the
// daemon's tag and process id, sent to the log socket it was told of.
#pragma once

#include "log_sender.h"

#include <string>

namespace logd {

// Once at start: the tag of the daemon's lines and the socket they go to.
void set_own_log(const std::string &tag, const std::string &socket_path = default_log_socket);
const std::string &own_log_tag();
const std::string &own_log_socket();

// level: syslog severity (3 error, 4 warning, 5 notice, 6 info)
void own_log(int level, const std::string &message);

}  // namespace logd
