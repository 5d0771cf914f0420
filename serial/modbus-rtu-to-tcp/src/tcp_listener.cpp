/*
 * Turns a numeric address and a port into a bound, non-blocking listening socket that the caller
 * then owns, without any name lookup.
 */
#include "tcp_listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int tcp_listen(const char *address, int port, char *error, size_t error_size) {
  // Large enough for either address family; both pointers below view this same zeroed memory.
  struct sockaddr_storage storage;
  memset(&storage, 0, sizeof storage);
  socklen_t length;
  auto *v6 = reinterpret_cast<sockaddr_in6 *>(&storage);
  auto *v4 = reinterpret_cast<sockaddr_in *>(&storage);
  if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    // The cast keeps the low 16 bits, so 66038 (65536 + 502) listens on port 502.
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else {
    snprintf(error, error_size, "\"%s\" is neither an IPv6 nor an IPv4 address", address);
    return -1;
  }
  int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    snprintf(error, error_size, "cannot create a socket for %s: %s", address, strerror(errno));
    return -1;
  }
  int on = 1;
  // Lets a restarted gateway bind while old connections on the port are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0 || listen(fd, 64) != 0) {
    snprintf(error, error_size, "cannot listen on %s port %d: %s", address, port, strerror(errno));
    close(fd);
    return -1;
  }
  return fd;
}
