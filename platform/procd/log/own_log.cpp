/*
 * Keeps one tag and one socket path for the whole process and puts the tag and process id on each
 * message. Until set_own_log runs, the tag is empty and the default socket is used.
 */
#include "own_log.h"

#include <unistd.h>

namespace logd {
namespace {
std::string tag_text;
std::string socket_path = default_log_socket;
}  // namespace

void set_own_log(const std::string &tag, const std::string &path) {
  tag_text = tag;
  socket_path = path;
}

const std::string &own_log_tag() { return tag_text; }
const std::string &own_log_socket() { return socket_path; }

void own_log(int level, const std::string &message) {
  LogRecord record;
  record.facility = 3;  // daemon
  record.level = level;
  record.tag = tag_text;
  record.pid = std::to_string(getpid());
  record.message = message;
  send_log(record, socket_path);
}

}  // namespace logd
