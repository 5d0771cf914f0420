// Messages of the RPC server, with syslog(3) priorities. The server sends
// them to the system log; tests catch them with a sink of their own.
#pragma once

#include <syslog.h>

#include <functional>
#include <string>

namespace rpcd {

using LogSink = std::function<void(int priority, const std::string &message)>;

// Replaces where messages go (initially standard error); returns the sink
// it replaces.
LogSink set_log_sink(LogSink sink);

void log_message(int priority, const std::string &message);

// `text` with control characters and backslashes written as \xHH, so that
// text from a caller (a user name) cannot forge lines of the log.
std::string printable(const std::string &text);

}  // namespace rpcd
