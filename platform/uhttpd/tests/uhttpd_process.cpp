#include "uhttpd_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char **environ;

namespace uhttpd_test {
namespace {

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace

void UhttpdProcess::start(const std::string &docroot, const std::string &bus_socket,
                          const std::vector<std::string> &args) {
  port_ = free_port();
  out_path_ = docroot + ".out";
  err_path_ = docroot + ".err";
  std::vector<std::string> argv_text = {UHTTPD, "-h", docroot, "-s", bus_socket};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &arg : argv_text) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  std::string env_port = "ROUTER_HTTP_PORT=" + std::to_string(port_);
  const char *envp[] = {env_port.c_str(), "ROUTER_PASSWORD=must-not-leak", "PATH=/usr/bin:/bin",
                        nullptr};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&files, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn(&pid_, UHTTPD, &files, nullptr, argv.data(), const_cast<char **>(envp));
  posix_spawn_file_actions_destroy(&files);
  for (int i = 0; i < 200; ++i) {
    RawConnection probe(port_);
    if (probe.connected()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

void UhttpdProcess::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

long UhttpdProcess::status_kb(const char *field) const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line, prefix = std::string(field) + ":";
  while (std::getline(status, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

RawConnection::RawConnection(int port) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) close(fd_);
}

bool RawConnection::send(const std::string &bytes) {
  size_t done = 0;
  while (fd_ >= 0 && done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return fd_ >= 0;
}

std::string RawConnection::read_until_close(std::chrono::milliseconds timeout, bool *closed) {
  std::string text;
  auto end = std::chrono::steady_clock::now() + timeout;
  if (closed) *closed = false;
  while (fd_ >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return text;
}

bool RawConnection::closed_within(std::chrono::milliseconds timeout) {
  bool closed = false;
  read_until_close(timeout, &closed);
  return closed;
}

std::vector<int> statuses(const std::string &text) {
  std::vector<int> found;
  for (size_t at = text.find("HTTP/1.1 "); at != std::string::npos;
       at = text.find("HTTP/1.1 ", at + 1))
    if (at + 12 < text.size() && std::isdigit(static_cast<unsigned char>(text[at + 9])) &&
        text[at + 12] == ' ')
      found.push_back(std::atoi(text.c_str() + at + 9));
  return found;
}

}  // namespace uhttpd_test
