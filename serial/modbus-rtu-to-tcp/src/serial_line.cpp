/*
 * Maps the gateway's serial settings onto termios and moves bytes out over the descriptor.
 * serial_open looks up the rate, opens the device, has serial_set_termios turn the mode into raw
 * flags, then drops old input before it hands the descriptor over. The caller owns that descriptor
 * and passes it back to serial_send and serial_discard_input, with the same rts_control choice as
 * at opening. The one piece of shared state is the flag that limits the RTS warning to a single
 * log line.
 */
#include "serial_line.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "log.h"

namespace {

struct speed_entry {
  int rate;
  speed_t constant;
};
const speed_entry speeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// The output is written only on a match, so a caller must test the result before it uses the
// constant.
bool speed_constant(int rate, speed_t *constant) {
  for (const speed_entry &entry : speeds) {
    if (entry.rate != rate) continue;
    *constant = entry.constant;
    return true;
  }
  return false;
}

// A warning once per descriptor kind: a line without modem control (a
// pseudo-terminal) would otherwise log it for every request.
bool rts_warned = false;

void set_rts(int fd, bool on) {
  int bits = TIOCM_RTS;
  if (ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bits) == 0 || rts_warned) return;
  rts_warned = true;
  log_message(log_warning, "cannot set RTS on the serial line: %s", strerror(errno));
}

}  // namespace

bool serial_speed_known(int rate) {
  speed_t constant;
  return speed_constant(rate, &constant);
}

serial_mode serial_parse_mode(const char *mode) {
  serial_mode parsed = {8, 'N', 1};
  size_t length = strlen(mode);
  // Each position is checked on its own, so a bad or missing character leaves that field at its
  // 8N1 default: "7" gives 7N1, and "9E2" gives 8E2.
  if (length > 0 && mode[0] >= '5' && mode[0] <= '8') parsed.data_bits = mode[0] - '0';
  if (length > 1) {
    // Clearing bit 0x20 folds ASCII case, so 'e' (0x65) becomes 'E' (0x45).
    char parity = mode[1] & ~0x20;  // upper case
    if (parity == 'E' || parity == 'O') parsed.parity = parity;
  }
  if (length > 2 && mode[2] == '2') parsed.stop_bits = 2;
  return parsed;
}

// The leading 1 is the start bit: 8N1 takes 1 + 8 + 0 + 1 = 10 bits and 8E1 takes 11.
int serial_character_bits(const serial_mode &mode) {
  return 1 + mode.data_bits + (mode.parity == 'N' ? 0 : 1) + mode.stop_bits;
}

void serial_set_termios(struct termios *settings, unsigned speed, const serial_mode &mode) {
  cfmakeraw(settings);
  settings->c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
  settings->c_cflag |= CREAD | CLOCAL;
  static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
  // Data bits must be 5 to 8, as serial_parse_mode ensures; 8 picks index 3, CS8.
  settings->c_cflag |= sizes[mode.data_bits - 5];
  if (mode.parity != 'N') settings->c_cflag |= PARENB | (mode.parity == 'O' ? PARODD : 0);
  if (mode.stop_bits == 2) settings->c_cflag |= CSTOPB;
  settings->c_iflag &= ~(IXON | IXOFF | IXANY);
  // With both at zero, a read returns at once with whatever has arrived, even nothing.
  settings->c_cc[VMIN] = 0;
  settings->c_cc[VTIME] = 0;
  cfsetispeed(settings, speed);
  cfsetospeed(settings, speed);
}

int serial_open(const char *path, int rate, const serial_mode &mode, bool rts_control, char *error,
                size_t error_size) {
  speed_t speed;
  if (!speed_constant(rate, &speed)) {
    snprintf(error, error_size, "%d bit/s is not a serial line rate", rate);
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK keeps open from waiting for a carrier signal, and O_NOCTTY keeps the line from
  // becoming the controlling terminal.
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    snprintf(error, error_size, "cannot open %s: %s", path, strerror(errno));
    return -1;
  }
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) {
    // snprintf and close may change errno, so it is kept aside for the caller.
    int saved = errno;
    snprintf(error, error_size, "%s is not a serial line: %s", path, strerror(saved));
    close(fd);
    errno = saved;
    return -1;
  }
  serial_set_termios(&settings, speed, mode);
  if (tcsetattr(fd, TCSANOW, &settings) != 0) {
    int saved = errno;
    snprintf(error, error_size, "cannot set up %s: %s", path, strerror(saved));
    close(fd);
    errno = saved;
    return -1;
  }
  if (rts_control) set_rts(fd, false);
  serial_discard_input(fd);
  return fd;
}

void serial_discard_input(int fd) {
  tcflush(fd, TCIFLUSH);
  uint8_t scratch[256];
  // Ends on 0 as well as on -1, since an empty raw line may report either.
  while (read(fd, scratch, sizeof scratch) > 0) {
  }
}

int serial_send(int fd, const uint8_t *frame, size_t length, bool rts_control) {
  if (rts_control) set_rts(fd, true);
  size_t sent = 0;
  int result = 0;
  while (sent < length) {
    ssize_t n = write(fd, frame + sent, length - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // The output buffer is full: wait until the line takes more.
      struct pollfd writable = {fd, POLLOUT, 0};
      if (poll(&writable, 1, 1000) > 0) continue;
    }
    result = -1;
    break;
  }
  if (rts_control) {
    // The transceiver may turn round only after the last stop bit.
    tcdrain(fd);
    set_rts(fd, false);
  }
  return result;
}
