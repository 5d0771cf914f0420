// RS-485 direction control: RTS is asserted before the request's first
// byte and cleared only once its last byte has left the line. The calls on
// the line's descriptor are recorded (the linker wraps ioctl, write and
// tcdrain for this test), so the order shows.
#include <gtest/gtest.h>
#include <pty.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "serial_line.h"

namespace {
int watched = -1;
std::vector<std::string> calls;
}  // namespace

extern "C" {
int __real_ioctl(int fd, unsigned long request, ...);
ssize_t __real_write(int fd, const void *data, size_t length);
int __real_tcdrain(int fd);

int __wrap_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void *argument = va_arg(args, void *);
  va_end(args);
  if (fd == watched && (request == TIOCMBIS || request == TIOCMBIC)) {
    // A pseudo-terminal has no RTS line: recorded, not passed on.
    int bits = *static_cast<int *>(argument);
    calls.push_back(std::string(request == TIOCMBIS ? "set" : "clear") +
                    (bits == TIOCM_RTS ? " RTS" : " ?"));
    return 0;
  }
  return __real_ioctl(fd, request, argument);
}

ssize_t __wrap_write(int fd, const void *data, size_t length) {
  if (fd == watched) calls.push_back("write " + std::to_string(length));
  return __real_write(fd, data, length);
}

int __wrap_tcdrain(int fd) {
  if (fd == watched) calls.push_back("drain");
  return __real_tcdrain(fd);
}
}

namespace {

TEST(RtsControl, RtsFramesEachRequestAndIsLeftAloneWithout) {
  struct {
    bool rts;
    std::vector<std::string> at_open, at_send;
  } cases[] = {
      {true, {"clear RTS"}, {"set RTS", "write 8", "drain", "clear RTS"}},
      {false, {}, {"write 8"}},
  };
  for (const auto &c : cases) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    char error[256];
    calls.clear();
    // The descriptor open() will hand out next is the line's.
    watched = dup(0);
    close(watched);
    int fd = serial_open(name, 9600, serial_parse_mode("8N1"), c.rts, error, sizeof error);
    ASSERT_EQ(fd, watched) << error;
    EXPECT_EQ(calls, c.at_open) << c.rts;
    calls.clear();
    const uint8_t request[] = {1, 3, 0, 0, 0, 1, 0x84, 0x0A};
    ASSERT_EQ(serial_send(fd, request, sizeof request, c.rts), 0);
    EXPECT_EQ(calls, c.at_send) << c.rts;
    uint8_t received[16];
    EXPECT_EQ(read(master, received, sizeof received), 8) << "the request reached the line";
    watched = -1;
    close(fd);
    close(slave);
    close(master);
  }
}

}  // namespace
