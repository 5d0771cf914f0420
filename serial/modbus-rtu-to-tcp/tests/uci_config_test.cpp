// The settings as the package sets them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "settings.h"
#include "uci_config.h"

namespace {

// A configuration directory holding one package file.
struct config_dir {
  std::string path;
  // An empty text creates no file at all, which is how a test gets a missing package.
  explicit config_dir(const std::string &package_text) {
    char name[] = "/tmp/gateway-uci-XXXXXX";
    path = mkdtemp(name);
    if (!package_text.empty()) std::ofstream(path + "/modbus-rtu-to-tcp") << package_text;
  }
  // rmdir removes only an empty directory, so the file goes first; if none was written, the unlink
  // just fails.
  ~config_dir() {
    unlink((path + "/modbus-rtu-to-tcp").c_str());
    rmdir(path.c_str());
  }
};

// Starts from the defaults, so a field the package leaves untouched still shows its default. The
// directory is gone when this returns, and the settings come back by value.
gateway_settings read(const std::string &package_text, int *result = nullptr) {
  config_dir dir(package_text);
  gateway_settings settings;
  settings_defaults(&settings);
  int r = cfg_read_file(&settings, dir.path.c_str());
  if (result) *result = r;
  return settings;
}

// The whole text must be a number in C notation, or the result is 0. A leading 0 means octal, so
// 0502 is 5 * 64 + 2 = 322, and 0x1F6 is 256 + 240 + 6 = 502. Trailing letters, a bare 0x, the
// non-octal digits in 089 and a value too big for int all give 0.
TEST(UciConfig, IntegerLiterals) {
  struct {
    const char *value;
    int number;
  } cases[] = {
      {"1502", 1502}, {"0502", 322}, {"0x1F6", 502}, {"0X1f6", 502}, {"-5", -5}, {"0", 0},
      {"", 0},        {"12ms", 0},   {"1.5", 0},     {"0x", 0},      {"089", 0}, {"99999999999", 0},
      {"abc", 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(uci_number(c.value), c.number) << '"' << c.value << '"';
    // The same texts go through a package file too, so the option is shown to follow the same
    // rules as the direct call.
    gateway_settings s =
        read(std::string("config modbus_rtu_to_tcp\n\toption serverport '") + c.value + "'\n");
    EXPECT_EQ(s.serverport, c.number) << '"' << c.value << "\" from the package";
  }
  EXPECT_EQ(uci_number(nullptr), 0);
}

TEST(UciConfig, ShippedPackage) {
  // Starts at -1 so that the 0 expected below must come from the read.
  int result = -1;
  gateway_settings s = read(
      "config global 'global'\n\toption enabled '0'\n\n"
      "config modbus_rtu_to_tcp\n\toption dbglvl '-1'\n\toption logname 'mbus.log'\n"
      "\toption ttyport '/dev/ttyS0'\n\toption ttyspeed '115200'\n\toption ttymode '8N1'\n"
      "\toption trxcntl '0'\n\toption serveraddr '0.0.0.0'\n\toption serverport '1502'\n"
      "\toption maxconn '32'\n\toption maxtry '3'\n\toption conntimeout '60'\n"
      "\toption rqstpause '100'\n\toption respwait '500'\n",
      &result);
  EXPECT_EQ(result, 0);
  EXPECT_STREQ(s.ttyport, "/dev/ttyS0");
  EXPECT_EQ(s.ttyspeed, 115200);
  EXPECT_STREQ(s.ttymode, "8N1");
  EXPECT_EQ(s.trxcntl, 0);
  EXPECT_STREQ(s.serveraddr, "0.0.0.0");
  EXPECT_EQ(s.serverport, 1502);
  EXPECT_EQ(s.maxconn, 32);
  EXPECT_EQ(s.maxtry, 3);
  EXPECT_EQ(s.conntimeout, 60);
  EXPECT_EQ(s.rqstpause, 100);
  EXPECT_EQ(s.respwait, 500);
  EXPECT_STREQ(s.logname, "mbus.log");
}

// Once a package loads, a number it lacks becomes 0 even where the default differs: ttyspeed would
// be 19200 and serverport 502 by default. A missing text leaves the field alone.
TEST(UciConfig, AbsentNumbersAreZeroAbsentTextsKeepDefaults) {
  gateway_settings s = read("config modbus_rtu_to_tcp\n\toption ttymode '7E2'\n");
  EXPECT_EQ(s.ttyspeed, 0);
  EXPECT_EQ(s.serverport, 0);
  EXPECT_EQ(s.maxconn, 0);
  EXPECT_EQ(s.respwait, 0);
  EXPECT_STREQ(s.ttyport, "/dev/ttyS0");
  EXPECT_STREQ(s.serveraddr, "0.0.0.0");
  EXPECT_STREQ(s.ttymode, "7E2");
}

TEST(UciConfig, LastSectionWinsWholly) {
  // The second section sets every number it maps, the absent ones to 0;
  // other section types are not looked at.
  gateway_settings s = read(
      "config modbus_rtu_to_tcp\n\toption ttyport '/dev/ttyS1'\n\toption serverport '1502'\n"
      "\toption maxconn '8'\n\n"
      "config modbus_rtu_to_tcp\n\toption serverport '2502'\n\n"
      "config other\n\toption serverport '9'\n\toption ttyport '/dev/null'\n");
  EXPECT_EQ(s.serverport, 2502);
  EXPECT_EQ(s.maxconn, 0);
  // Texts carry over between sections: the second one has no ttyport, so the first one's value
  // stays rather than the default /dev/ttyS0.
  EXPECT_STREQ(s.ttyport, "/dev/ttyS1");
}

// A longer text is cut, not rejected: of 1500 characters the first 1023 remain, and the result is
// still a terminated string.
TEST(UciConfig, TextsKeepUpTo1023Characters) {
  std::string address(1500, 'a');
  gateway_settings s = read("config modbus_rtu_to_tcp\n\toption serveraddr '" + address + "'\n");
  EXPECT_EQ(std::string(s.serveraddr), address.substr(0, 1023));
}

// The empty text means no package file, the other one fails to parse on its open quote. In both
// cases the numbers keep their defaults too, unlike options absent from a package that loads.
TEST(UciConfig, UnloadablePackageKeepsDefaults) {
  for (const char *text : {"", "config modbus_rtu_to_tcp\n\toption 'unterminated\n"}) {
    testing::internal::CaptureStdout();
    // Starts at 0 so that the -1 expected below must come from the read.
    int result = 0;
    gateway_settings s = read(text, &result);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, -1) << text;
    EXPECT_EQ(printed, "\nError getting configuration file\n") << text;
    EXPECT_EQ(s.ttyspeed, 19200);
    EXPECT_EQ(s.serverport, 502);
    EXPECT_EQ(s.maxconn, 32);
    EXPECT_EQ(s.maxtry, 3);
    EXPECT_EQ(s.conntimeout, 60);
    EXPECT_EQ(s.rqstpause, 100);
    EXPECT_EQ(s.respwait, 500);
    EXPECT_STREQ(s.ttyport, "/dev/ttyS0");
    EXPECT_STREQ(s.ttymode, "8N1");
    EXPECT_STREQ(s.serveraddr, "0.0.0.0");
  }
}

TEST(Settings, PackageValuesOutsideTheLimitsAreClamped) {
  struct {
    // A pointer to member lets one table drive checks on different fields through s.*c.field.
    int gateway_settings::*field;
    int value, clamped;
  } cases[] = {
      {&gateway_settings::maxconn, 0, 1},      {&gateway_settings::maxconn, 500, 128},
      {&gateway_settings::maxtry, -1, 0},      {&gateway_settings::maxtry, 16, 15},
      {&gateway_settings::rqstpause, 0, 1},    {&gateway_settings::respwait, 20000, 10000},
      {&gateway_settings::conntimeout, -3, 0}, {&gateway_settings::conntimeout, 1001, 1000},
      {&gateway_settings::maxconn, 128, 128},  {&gateway_settings::respwait, 1, 1},
  };
  // Values beyond a limit move to that limit, such as maxconn 500 to 128 and maxtry -1 to 0, while
  // those exactly on it (maxconn 128, respwait 1) pass unchanged.
  for (const auto &c : cases) {
    gateway_settings s;
    settings_defaults(&s);
    s.*c.field = c.value;
    testing::internal::CaptureStderr();
    settings_clamp(&s);
    std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.*c.field, c.clamped) << c.value;
    // Something is logged to standard error exactly when the value was changed.
    EXPECT_EQ(logged.empty(), c.value == c.clamped) << logged;
  }
}

}  // namespace
