// The serial line as the gateway sets it up, seen through a
// pseudo-terminal's termios.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "serial_line.h"

namespace {

// The refused rates include near misses (49, 9601, 4000001) and rates in real use that have no
// termios constant on Linux (14400, 128000).
TEST(SerialLine, StandardRatesOnly) {
  for (int rate : {50, 300, 1200, 9600, 19200, 115200, 230400, 921600, 4000000})
    EXPECT_TRUE(serial_speed_known(rate)) << rate;
  for (int rate : {0, -9600, 49, 9601, 14400, 128000, 4000001})
    EXPECT_FALSE(serial_speed_known(rate)) << rate;
}

// The last column counts the start bit, data bits, parity bit and stop bits: 8E1 is 1 + 8 + 1 + 1
// = 11, 5N2 is 1 + 5 + 0 + 2 = 8. Parity letters work in either case.
TEST(SerialLine, ModesAsTermiosSettings) {
  struct {
    const char *mode;
    tcflag_t size;
    bool parity, odd, two_stop;
    int character_bits;
  } cases[] = {
      {"8N1", CS8, false, false, false, 10},
      {"8E1", CS8, true, false, false, 11},
      {"8o1", CS8, true, true, false, 11},
      {"7e2", CS7, true, false, true, 11},
      {"5N2", CS5, false, false, true, 8},
      {"6X1", CS6, false, false, false, 8},   // another letter: no parity
      {"9N3", CS8, false, false, false, 10},  // 8 bits, one stop bit
      {"", CS8, false, false, false, 10},
  };
  for (const auto &c : cases) {
    serial_mode mode = serial_parse_mode(c.mode);
    struct termios t;
    // With every bit set beforehand, a flag that serial_set_termios fails to clear shows up in the
    // checks below.
    memset(&t, 0xFF, sizeof t);  // whatever the line had before
    serial_set_termios(&t, B9600, mode);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.mode;
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity) << c.mode;
    // PARODD has no effect while PARENB is off, so it is compared only for modes with parity.
    if (c.parity) {
      EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << c.mode;
    }
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.two_stop) << c.mode;
    EXPECT_EQ(t.c_cflag & (CRTSCTS | CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD))
        << c.mode;
    // Frames are binary: with these input and local flags on, 0x03 could raise a signal, 0x0D
    // become 0x0A and 0x11 be swallowed as flow control.
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u) << c.mode;
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | IXOFF | ISTRIP), 0u) << c.mode;
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.mode;
    EXPECT_EQ(serial_character_bits(mode), c.character_bits) << c.mode;
  }
}

// A pseudo-terminal keeps 8 bits without parity whatever is asked, but
// takes the rate, the stop bits and raw mode.
TEST(SerialLine, RateReachesTheTerminal) {
  struct {
    int rate;
    speed_t speed;
  } cases[] = {{50, B50}, {9600, B9600}, {115200, B115200}, {4000000, B4000000}};
  for (const auto &c : cases) {
    int master, slave;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    char error[256];
    // Two stop bits, because a new pseudo-terminal starts with one: CSTOPB then proves that the
    // mode was applied.
    int fd = serial_open(name, c.rate, serial_parse_mode("8N2"), false, error, sizeof error);
    ASSERT_GE(fd, 0) << error;
    struct termios t;
    // Read through the test's own slave descriptor; the settings belong to the terminal, not to
    // the descriptor that changed them.
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.rate;
    EXPECT_EQ(cfgetispeed(&t), c.speed) << c.rate;
    EXPECT_NE(t.c_cflag & CSTOPB, 0u) << c.rate;
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON), 0u) << c.rate;
    close(fd);
    close(slave);
    close(master);
  }
}

TEST(SerialLine, OpenFailuresSayWhy) {
  char error[256];
  serial_mode mode = serial_parse_mode("8N1");
  EXPECT_LT(serial_open("/nonexistent/ttyS9", 9600, mode, false, error, sizeof error), 0);
  EXPECT_STREQ(error, "cannot open /nonexistent/ttyS9: No such file or directory");
  EXPECT_LT(serial_open("/dev/null", 9600, mode, false, error, sizeof error), 0);
  EXPECT_NE(std::string(error).find("/dev/null is not a serial line"), std::string::npos) << error;
  // The same path as above now gives the rate message, so an unknown rate is reported ahead of the
  // device not being a terminal.
  EXPECT_LT(serial_open("/dev/null", 14400, mode, false, error, sizeof error), 0);
  EXPECT_STREQ(error, "14400 bit/s is not a serial line rate");
}

}  // namespace
