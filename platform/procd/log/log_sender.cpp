#include "log_sender.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace logd {

void send_log(const LogRecord &record, const std::string &socket_path) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  strncpy(addr.sun_path, socket_path.c_str(), sizeof addr.sun_path - 1);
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

}  // namespace logd
