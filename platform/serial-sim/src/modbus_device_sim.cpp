// modbus-device-sim: a Modbus RTU device on the far side of a serial port
// of the simulated router.
//
//   modbus-device-sim --link PATH [--unit N] [--no-line-time]
//
// PATH (/dev/ttyS0) becomes a symbolic link to a pseudo-terminal; whatever
// opens it talks to unit N (default 1) on the other side. The device holds
// 1000 coils, discrete inputs, holding and input registers: holding
// register i starts at i, input register i is 1000 + i, coil and input i
// are on when i is a multiple of 3; writes are kept. It answers after the
// time the request and its reply would take on a real line at the rate the
// port is set to (--no-line-time: at once).
#include <errno.h>
#include <fcntl.h>
#include <modbus.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <platform/pseudo_terminal.h>

namespace {

volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

constexpr int register_count = 1000;

// The device's side of the line, published at `link`, at 115200 baud until
// the user of the port sets its own rate. Returns the master.
int open_terminal(const char *link, int *slave) {
  platform::PseudoTerminal line;
  if (!platform::open_pseudo_terminal(link, &line)) {
    fprintf(stderr, "modbus-device-sim: cannot make %s: %s\n", link, strerror(errno));
    return -1;
  }
  struct termios settings;
  tcgetattr(line.slave, &settings);
  cfsetspeed(&settings, B115200);
  tcsetattr(line.slave, TCSANOW, &settings);
  printf("modbus-device-sim: %s -> %s\n", link, line.name.c_str());
  fflush(stdout);
  *slave = line.slave;
  return line.master;
}

// Microseconds that CHARACTERS take on the line as the port is set now.
long line_time_us(int slave, int characters) {
  struct termios settings;
  if (tcgetattr(slave, &settings) != 0) return 0;
  static const struct {
    speed_t constant;
    long rate;
  } rates[] = {{B50, 50},         {B300, 300},        {B1200, 1200},     {B2400, 2400},
               {B4800, 4800},     {B9600, 9600},      {B19200, 19200},   {B38400, 38400},
               {B57600, 57600},   {B115200, 115200},  {B230400, 230400}, {B460800, 460800},
               {B921600, 921600}, {B4000000, 4000000}};
  speed_t speed = cfgetospeed(&settings);
  for (const auto &r : rates)
    if (r.constant == speed) {
      // Start bit, 8 data bits, stop bit: what the gateway's ports use.
      return characters * 10L * 1000000L / r.rate;
    }
  return 0;
}

void sleep_us(long us) {
  if (us <= 0) return;
  struct timespec t = {us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR && !stop_requested) {
  }
}

}  // namespace

int main(int argc, char **argv) {
  const char *link = nullptr;
  int unit = 1;
  bool line_time = true;
  bool usable = true;
  for (int i = 1; i < argc && usable; i++) {
    if (strcmp(argv[i], "--link") == 0 && i + 1 < argc)
      link = argv[++i];
    else if (strcmp(argv[i], "--unit") == 0 && i + 1 < argc)
      unit = atoi(argv[++i]);
    else if (strcmp(argv[i], "--no-line-time") == 0)
      line_time = false;
    else
      usable = false;
  }
  if (!usable || !link || unit < 1 || unit > 247) {
    fprintf(stderr, "usage: modbus-device-sim --link PATH [--unit 1-247] [--no-line-time]\n");
    return 2;
  }
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  int slave = -1;
  int master = open_terminal(link, &slave);
  if (master < 0) return 1;
  modbus_t *ctx = modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
  modbus_set_slave(ctx, unit);
  modbus_set_socket(ctx, master);
  modbus_set_response_timeout(ctx, 0, 1000);  // libmodbus waits this before some exceptions
  modbus_mapping_t *mapping =
      modbus_mapping_new(register_count, register_count, register_count, register_count);
  for (int i = 0; i < register_count; i++) {
    mapping->tab_bits[i] = mapping->tab_input_bits[i] = i % 3 == 0;
    mapping->tab_registers[i] = static_cast<uint16_t>(i);
    mapping->tab_input_registers[i] = static_cast<uint16_t>(1000 + i);
  }

  uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
  while (!stop_requested) {
    struct pollfd readable = {master, POLLIN, 0};
    if (poll(&readable, 1, 200) <= 0) continue;
    int length = modbus_receive(ctx, request);
    if (length <= 0) continue;  // another unit's frame, or a broken one
    // The reply goes into a pipe first, so that it leaves when a real line
    // would have delivered the request and carried the reply.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) continue;
    modbus_set_socket(ctx, pipe_fds[1]);
    modbus_reply(ctx, request, length, mapping);
    modbus_set_socket(ctx, master);
    close(pipe_fds[1]);
    uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
    ssize_t n = read(pipe_fds[0], reply, sizeof reply);
    close(pipe_fds[0]);
    if (n <= 0) continue;  // a broadcast: no reply
    if (line_time) sleep_us(line_time_us(slave, length + static_cast<int>(n)));
    if (write(master, reply, n) != n)
      fprintf(stderr, "modbus-device-sim: reply lost: %s\n", strerror(errno));
  }
  unlink(link);
  modbus_mapping_free(mapping);
  modbus_free(ctx);
  return 0;
}
