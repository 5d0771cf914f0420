/*
 * Plays both sides around a gateway under test: a Modbus RTU unit answering on the master end of a
 * pseudo-terminal, and the gateway itself as a child process whose output lands in a temporary
 * file. A background thread polls the master, counts and logs each request, then answers it or
 * delays, drops or corrupts the answer as the current fault says. Fault settings and the count
 * cross between threads as atomics, the log under a mutex. The device has to exist before the
 * gateway starts, since the gateway opens its path, and clients connect once wait_listening() has
 * returned true.
 */
#include "rtu_device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

rtu_device::rtu_device() {
  char name[128];
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) abort();
  struct termios raw;
  tcgetattr(slave_, &raw);
  // Without raw mode the terminal would echo frames back and translate binary bytes, such as 0x0D
  // into 0x0A.
  cfmakeraw(&raw);
  tcsetattr(slave_, TCSANOW, &raw);
  path_ = name;
  // The context is never connected, so the device name is not opened; libmodbus works on the
  // master descriptor set below.
  ctx_ = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
  modbus_set_slave(ctx_, 1);
  modbus_set_socket(ctx_, master_);
  // libmodbus waits this long before some exception replies.
  modbus_set_response_timeout(ctx_, 0, 1000);
  mapping_ = modbus_mapping_new(200, 200, 200, 200);
  for (int i = 0; i < 200; i++) {
    mapping_->tab_bits[i] = mapping_->tab_input_bits[i] = i % 3 == 0;
    mapping_->tab_registers[i] = static_cast<uint16_t>(i);
    mapping_->tab_input_registers[i] = static_cast<uint16_t>(1000 + i);
  }
  // Started last, because serve() uses the context and the mapping at once.
  thread_ = std::thread([this] { serve(); });
}

rtu_device::~rtu_device() {
  // An idle serve() notices this within its 20 ms poll. The join comes before the frees, as the
  // thread uses both until it ends.
  stop_ = true;
  thread_.join();
  modbus_mapping_free(mapping_);
  modbus_free(ctx_);
  close(master_);
  close(slave_);
}

void rtu_device::set_fault(device_fault fault, int count, int late_ms) {
  // Stored before fault_, which serve() reads first, so a request that newly meets late finds its
  // delay in place.
  late_ms_ = late_ms;
  fault_count_ = count;
  fault_ = static_cast<int>(fault);
}

void rtu_device::serve() {
  uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
  while (!stop_) {
    struct pollfd readable = {master_, POLLIN, 0};
    if (poll(&readable, 1, 20) <= 0) continue;
    int length = modbus_receive(ctx_, request);
    if (length <= 0) continue;  // another unit's frame or a bad one
    requests_++;
    size_t entry;
    {
      std::lock_guard<std::mutex> lock(log_mutex_);
      entry = log_.size();
      // Bytes 2 and 3 of the frame are the address, high byte first: 0x01 0x2C gives 300. The
      // reply time stays at the clock's epoch until replied() fills it in.
      log_.push_back({std::chrono::steady_clock::now(), {}, request[2] << 8 | request[3]});
    }
    auto replied = [this, entry] {
      std::lock_guard<std::mutex> lock(log_mutex_);
      log_[entry].replied = std::chrono::steady_clock::now();
    };
    device_fault fault = device_fault::none;
    // A count of 2 spoils two requests and then reaches 0, which means no fault; a negative count
    // is not decremented, so the fault stays.
    if (fault_count_ != 0) {
      fault = static_cast<device_fault>(fault_.load());
      if (fault_count_ > 0) fault_count_--;
    }
    switch (fault) {
      // This goes on with the outer loop: the request is counted and logged, but its reply time
      // stays unset.
      case device_fault::silent: continue;
      case device_fault::late:
        std::this_thread::sleep_for(std::chrono::milliseconds(late_ms_));
        break;
      case device_fault::bad_crc:
      case device_fault::none: break;
    }
    if (fault == device_fault::bad_crc) {
      // libmodbus writes its reply into a pipe; it goes on with its last
      // (CRC) byte flipped.
      int pipe_fds[2];
      if (pipe(pipe_fds) != 0) continue;
      modbus_set_socket(ctx_, pipe_fds[1]);
      modbus_reply(ctx_, request, length, mapping_);
      modbus_set_socket(ctx_, master_);
      // With the write end closed, the read below returns 0 instead of blocking if libmodbus wrote
      // nothing.
      close(pipe_fds[1]);
      uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
      ssize_t n = read(pipe_fds[0], reply, sizeof reply);
      close(pipe_fds[0]);
      if (n > 0) {
        reply[n - 1] ^= 0xFF;
        (void)!write(master_, reply, n);
        replied();
      }
      continue;
    }
    if (modbus_reply(ctx_, request, length, mapping_) > 0) replied();
  }
}

std::vector<device_request> rtu_device::log() const {
  std::lock_guard<std::mutex> lock(log_mutex_);
  return log_;
}

// Binding to port 0 lets the kernel pick the port, and getsockname reads back which one it was.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

gateway_process::gateway_process(const std::vector<std::string> &args) {
  char log_template[] = "/tmp/gateway-test-XXXXXX";
  int log_fd = mkstemp(log_template);
  log_ = log_template;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(log_fd, 1);
    dup2(log_fd, 2);
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(GATEWAY_BIN));
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    execv(GATEWAY_BIN, argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from the
    // test process.
    _exit(127);
  }
  close(log_fd);
}

gateway_process::~gateway_process() {
  // pid_ is -1 once the child has been reaped, so no signal goes to a process id that may have
  // been reused.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (wait_exit(3000) < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  unlink(log_.c_str());
}

bool gateway_process::wait_listening(int port) {
  // 500 rounds with 10 ms sleeps: a gateway that runs but does not listen gives false after about
  // 5 s.
  for (int i = 0; i < 500; i++) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool up = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    // Once the gateway has closed this probe, it no longer counts it.
    if (up) {
      shutdown(fd, SHUT_WR);
      closed_by_peer(fd, 2000);
    }
    close(fd);
    if (up) return true;
    usleep(10000);
  }
  return false;
}

int gateway_process::wait_exit(int timeout_ms) {
  if (pid_ <= 0) return -1;
  for (int waited = 0; waited < timeout_ms; waited += 10) {
    int status;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      // Death by signal is reported as 128 plus its number, so SIGKILL (9) gives 137. As pid_ is
      // now -1, a later call returns -1.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(10000);
  }
  return -1;
}

std::string gateway_process::output() const {
  std::ifstream in(log_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

modbus_t *connect_client(int port, int unit) {
  modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
  modbus_set_slave(ctx, unit);
  modbus_set_response_timeout(ctx, 5, 0);
  if (modbus_connect(ctx) != 0) {
    modbus_free(ctx);
    return nullptr;
  }
  return ctx;
}

int connect_raw(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool closed_by_peer(int fd, int timeout_ms) {
  struct pollfd readable = {fd, POLLIN, 0};
  if (poll(&readable, 1, timeout_ms) <= 0) return false;
  char byte;
  // Only an orderly close reads as 0. Pending data gives 1, hence false, and one byte of it is
  // consumed.
  return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}
