#include "netifd_log.h"

#include "log_sender.h"

#include <unistd.h>

namespace netifd {
namespace {
std::string socket_path = logd::default_log_socket;
}

void set_log_socket(const std::string &path) { socket_path = path; }
const std::string &log_socket() { return socket_path; }

void log_message(int level, const std::string &message) {
  logd::LogRecord record;
  record.facility = 3;  // daemon
  record.level = level;
  record.tag = log_tag;
  record.pid = std::to_string(getpid());
  record.message = message;
  logd::send_log(record, socket_path);
}

}  // namespace netifd
