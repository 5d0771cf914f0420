// ubusd: the message bus daemon. Usage: ubusd [-s SOCKET]
#include "bus_daemon.h"
#include "ubus/client.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Creates each directory above the last component: "/var/run/ubus/ubus.sock" gives "/var",
// "/var/run" and "/var/run/ubus". The search starts at 1 to skip the root slash. A failure is not
// reported here; bind() then fails and says why.
void make_parent_dirs(const std::string &path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    std::string dir = path.substr(0, slash);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return;
  }
}

// True when a daemon already answers on `path` (then it must not be taken over).
bool socket_in_use(const sockaddr_un &addr) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Only an accepted connection counts as live; a socket file left by a dead daemon refuses it.
  bool live = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
  close(fd);
  return live;
}

}  // namespace

int main(int argc, char **argv) {
  std::string path = ubus::default_socket;
  int opt;
  while ((opt = getopt(argc, argv, "s:")) != -1) {
    if (opt == 's') {
      path = optarg;
    } else {
      fprintf(stderr, "Usage: %s [-s SOCKET]\n", argv[0]);
      return 1;
    }
  }

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The length must leave room for the terminating null that memcpy copies along.
  if (path.empty() || path.size() >= sizeof addr.sun_path) {
    fprintf(stderr, "ubusd: socket path too long: %s\n", path.c_str());
    return 1;
  }
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  make_parent_dirs(path);
  if (socket_in_use(addr)) {
    fprintf(stderr, "ubusd: another bus daemon is listening on %s\n", path.c_str());
    return 1;
  }
  // A leftover socket file would make bind() fail with EADDRINUSE, so it goes, but only after the
  // probe found nobody listening.
  unlink(path.c_str());

  int listen_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 || bind(listen_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(listen_fd, SOMAXCONN) != 0) {
    fprintf(stderr, "ubusd: cannot listen on %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }

  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  // Blocked signals stay pending for signalfd to read; unblocked, their default action would end
  // the process before the cleanup below.
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  // Writing to a client that has hung up then fails with EPIPE instead of killing the daemon.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  if (signal_fd < 0) {
    perror("ubusd: signalfd");
    return 1;
  }

  {
    // The inner scope destroys the daemon before its listening socket is closed.
    ubus::BusDaemon daemon(listen_fd, signal_fd);
    daemon.run();
  }
  close(listen_fd);
  unlink(path.c_str());
  return 0;
}
