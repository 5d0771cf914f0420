// logd: the system log daemon. Receives syslog datagrams on /dev/log and
// appends one line per record to /var/log/messages.
//   logd [-S SOCKET] [-F FILE]   (other paths for tests outside the router)
#include "syslog_line.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The handler only sets a flag, as little else is allowed inside a signal handler; the receive
// loop does the actual shutdown.
volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

// The search starts at 1 to pass over the root slash. "/var/log/messages" creates "/var" and then
// "/var/log", but not the last part. Results are ignored because existing directories fail too; a
// real problem shows up in the later open or bind.
void make_parent_dirs(const std::string &path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    mkdir(path.substr(0, slash).c_str(), 0755);
}

int open_socket(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  strcpy(addr.sun_path, path.c_str());
  make_parent_dirs(path);
  // A socket file left from an earlier run would make bind fail with "address in use".
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) < 0) {
    close(fd);
    return -1;
  }
  // The umask restricts the mode that bind gives the file, so it is widened explicitly.
  chmod(path.c_str(), 0666);  // every program may log
  return fd;
}

}  // namespace

int main(int argc, char **argv) {
  std::string socket_path = "/dev/log";
  std::string file_path = "/var/log/messages";
  int opt;
  while ((opt = getopt(argc, argv, "S:F:")) != -1) {
    if (opt == 'S')
      socket_path = optarg;
    else if (opt == 'F')
      file_path = optarg;
    else {
      fprintf(stderr, "Usage: logd [-S SOCKET] [-F FILE]\n");
      return 2;
    }
  }

  struct sigaction sa {};
  sa.sa_handler = on_stop;  // no SA_RESTART: recv() returns on a stop request
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);

  // The file is opened before the socket exists, so no record can arrive without a place to go.
  make_parent_dirs(file_path);
  int out = open(file_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (out < 0) {
    fprintf(stderr, "logd: %s: %s\n", file_path.c_str(), strerror(errno));
    return 1;
  }
  int in = open_socket(socket_path);
  if (in < 0) {
    fprintf(stderr, "logd: %s: %s\n", socket_path.c_str(), strerror(errno));
    return 1;
  }

  // recv cuts a longer datagram to this size and discards the rest.
  char buf[8192];
  while (!stop_requested) {
    ssize_t n = recv(in, buf, sizeof buf, 0);
    if (n < 0) {
      // A signal ends recv with EINTR; going back to the loop condition is what notices the stop
      // request.
      if (errno == EINTR) continue;
      break;
    }
    logd::LogRecord record = logd::parse_datagram(std::string(buf, static_cast<size_t>(n)));
    // The time of receipt is written; parse_datagram skips the sender's own stamp.
    std::string line = logd::format_file_line(record, time(nullptr)) + "\n";
    if (write(out, line.data(), line.size()) < 0)
      fprintf(stderr, "logd: write: %s\n", strerror(errno));
  }
  unlink(socket_path.c_str());
  return 0;
}
