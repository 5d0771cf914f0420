#include "sim_fixture.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// mkdtemp writes the final name over the X's, hence the writable string.
std::string temporary_dir(const char *name) {
  std::string pattern = std::string("/tmp/") + name + ".XXXXXX";
  char *dir = mkdtemp(&pattern[0]);
  return dir ? dir : "";
}

pid_t spawn(const char *const argv[]) {
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], const_cast<char *const *>(argv));
    // _exit leaves the parent's buffered output and exit handlers alone in the forked child.
    _exit(127);
  }
  return pid;
}

void end(pid_t pid) {
  // A failed fork left -1 here, and kill(-1) would signal every process the user may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

bool wait_for_path(const std::string &path, bool present, int timeout_ms) {
  for (int waited = 0; waited <= timeout_ms; waited += 10) {
    struct stat st;
    // lstat looks at the link itself, so a dangling link still counts as present.
    if ((lstat(path.c_str(), &st) == 0) == present) return true;
    usleep(10 * 1000);
  }
  return false;
}

}  // namespace

SimulatedModem::SimulatedModem(const char *type, const std::string &answers) {
  dir_ = temporary_dir("modem_sim");
  port_ = dir_ + "/ttyUSB2";
  answers_ = dir_ + "/answers";
  set_answers(answers);
  const char *argv[] = {MODEM_SIM_PATH, "--type",         type,   "--link", port_.c_str(),
                        "--answers",    answers_.c_str(), nullptr};
  pid_ = spawn(argv);
  wait_for_link(true);
}

SimulatedModem::~SimulatedModem() {
  end(pid_);
  std::string command = "rm -rf " + dir_;
  if (system(command.c_str()) != 0) perror("rm");
}

void SimulatedModem::set_answers(const std::string &answers) {
  // Written beside and renamed, so the simulator never reads half a file.
  std::string next = answers_ + ".new";
  std::ofstream(next) << answers;
  rename(next.c_str(), answers_.c_str());
}

bool SimulatedModem::wait_for_link(bool present, int timeout_ms) const {
  return wait_for_path(port_, present, timeout_ms);
}

BusDaemon::BusDaemon() {
  dir_ = temporary_dir("cellular_bus");
  socket_ = dir_ + "/ubus.sock";
  start();
}

void BusDaemon::start() {
  const char *argv[] = {UBUSD_PATH, "-s", socket_.c_str(), nullptr};
  pid_ = spawn(argv);
  wait_for_path(socket_, true, 3000);
}

void BusDaemon::restart() {
  end(pid_);
  wait_for_path(socket_, false, 3000);
  start();
}

BusDaemon::~BusDaemon() {
  end(pid_);
  std::string command = "rm -rf " + dir_;
  if (system(command.c_str()) != 0) perror("rm");
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}
