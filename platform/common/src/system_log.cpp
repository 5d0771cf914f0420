#include "platform/system_log.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {
std::string tag_text;
std::string socket_path = default_log_socket;
}  // namespace

std::string format_datagram(const LogRecord &record, time_t when) {
  struct tm tm;
  localtime_r(&when, &tm);
  char stamp[32];
  strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
  std::string out =
      "<" + std::to_string(record.facility * 8 + record.level) + ">" + stamp + " " + record.tag;
  if (!record.pid.empty()) out += "[" + record.pid + "]";
  out += ": " + record.message;
  return out;
}

void send_log(const LogRecord &record, const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  // Connected, so that a full receive queue can be waited for: a burst of
  // output lines must not be dropped, but a stuck log daemon must not stop
  // the sender for long either.
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
    std::string datagram = format_datagram(record, time(nullptr));
    for (int attempt = 0; attempt < 10; ++attempt) {
      if (send(fd, datagram.data(), datagram.size(), MSG_DONTWAIT) >= 0 || errno != EAGAIN) break;
      pollfd p{fd, POLLOUT, 0};
      poll(&p, 1, 100);
    }
  }
  close(fd);
}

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

}  // namespace platform
