// Benchmark of the gateway: requests per second and the time it adds over
// the line time of request and reply (the simulated device answers at the
// line's pace), at 115200 and 9600 bit/s with a 1 ms pause; resident memory
// idle and with 128 clients connected.
//
//   modbus_gateway_bench GATEWAY DEVICE_SIM
#include <arpa/inet.h>
#include <fcntl.h>
#include <modbus.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rtu_device.h"

namespace {

double now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

pid_t spawn(const std::vector<std::string> &args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

modbus_t *client(int port) {
  for (int i = 0; i < 300; i++) {
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 5, 0);
    if (modbus_connect(ctx) == 0) return ctx;
    modbus_free(ctx);
    usleep(10000);
  }
  return nullptr;
}

long rss_kib(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f))
    if (sscanf(line, "VmRSS: %ld kB", &kib) == 1) break;
  fclose(f);
  return kib;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s GATEWAY DEVICE_SIM\n", argv[0]);
    return 2;
  }
  std::string gateway = argv[1], device_sim = argv[2];
  char dir_template[] = "/tmp/modbus-bench-XXXXXX";
  std::string dir = mkdtemp(dir_template);
  std::string line = dir + "/ttyS0";
  pid_t device = spawn({device_sim, "--link", line});
  for (int i = 0; i < 200 && access(line.c_str(), F_OK) != 0; i++) usleep(10000);

  // Ten holding registers: an 8-byte request and a 25-byte reply.
  const int registers = 10, characters = 8 + 5 + 2 * registers, bits = 10;
  printf(
      "modbus-rtu-to-tcp: %d registers a request (%d characters on the line), pause 1 ms, one "
      "client\n",
      registers, characters);
  int status = 0;
  for (int rate : {115200, 9600}) {
    int count = rate == 115200 ? 1000 : 100, failed = 0;
    uint16_t values[registers];
    // The same requests straight on the line: what the device and the
    // terminal take without the gateway.
    modbus_t *direct = modbus_new_rtu(line.c_str(), rate, 'N', 8, 1);
    modbus_set_slave(direct, 1);
    modbus_set_response_timeout(direct, 5, 0);
    double direct_ms = -1;
    if (modbus_connect(direct) == 0) {
      modbus_read_registers(direct, 0, registers, values);
      double start = now_ms();
      for (int i = 0; i < count; i++) modbus_read_registers(direct, i % 100, registers, values);
      direct_ms = (now_ms() - start) / count;
      modbus_close(direct);
    }
    modbus_free(direct);

    int port = free_port();
    pid_t gw =
        spawn({gateway, "-p", line, "-s", std::to_string(rate), "-A", "127.0.0.1", "-P",
               std::to_string(port), "-R", "1", "-W", "1000", "-N", "0", "-T", "0", "-v", "0"});
    modbus_t *c = client(port);
    if (!c) {
      fprintf(stderr, "no gateway on port %d\n", port);
      return 1;
    }
    modbus_read_registers(c, 0, registers, values);  // warm-up
    double start = now_ms();
    for (int i = 0; i < count; i++)
      if (modbus_read_registers(c, i % 100, registers, values) != registers) failed++;
    double per_request = (now_ms() - start) / count;
    double line_ms = characters * bits * 1000.0 / rate;
    // The pause is quiet line after each reply; the rest is the gateway's own.
    printf(
        "  %6d bit/s: %7.1f requests/s, %.3f ms a request; line time %.3f ms: %.3f ms added;"
        " without the gateway %.3f ms: %.3f ms added by it, %.3f ms beyond the 1 ms pause%s\n",
        rate, 1000.0 / per_request, per_request, line_ms, per_request - line_ms, direct_ms,
        per_request - direct_ms, per_request - direct_ms - 1.0, failed ? " (some failed)" : "");
    if (failed) status = 1;
    modbus_close(c);
    modbus_free(c);
    stop(gw);
  }

  int port = free_port();
  pid_t gw = spawn({gateway, "-p", line, "-s", "115200", "-A", "127.0.0.1", "-P",
                    std::to_string(port), "-C", "128", "-R", "1", "-T", "0", "-v", "0"});
  // Idle: up and served once, no client left.
  modbus_t *probe = client(port);
  uint16_t value;
  if (probe) {
    modbus_read_registers(probe, 0, 1, &value);
    modbus_close(probe);
    modbus_free(probe);
  }
  usleep(200000);
  long idle = rss_kib(gw);
  std::vector<modbus_t *> clients;
  while (clients.size() < 128) {
    modbus_t *c = client(port);
    if (!c) break;
    clients.push_back(c);
  }
  int answered = 0;
  for (modbus_t *c : clients) answered += modbus_read_registers(c, 0, 1, &value) == 1;
  long busy = rss_kib(gw);
  printf("  resident memory: %ld KiB idle, %ld KiB with %zu clients connected (%d answered)\n",
         idle, busy, clients.size(), answered);
  for (modbus_t *c : clients) {
    modbus_close(c);
    modbus_free(c);
  }
  stop(gw);
  stop(device);
  rmdir(dir.c_str());
  return status;
}
