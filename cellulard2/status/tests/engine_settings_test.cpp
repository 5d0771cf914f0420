// Reading the generated engine configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine_settings.h"

namespace {

// Puts the text in a temporary file and passes back the reader's result, 1 for accepted or 0 for
// rejected; the file is gone on return, so settings must be complete by then.
int read_text(const std::string &text, engine_settings *settings) {
  char path[] = "/tmp/kerd_conf.XXXXXX";
  int fd = mkstemp(path);
  EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
  close(fd);
  int result = read_engine_settings(path, settings);
  unlink(path);
  return result;
}

TEST(EngineSettings, GeneratedFileGivesModemsInOrder) {
  engine_settings settings;
  ASSERT_EQ(read_text("# shipped\nlogfile = 1\ndelaytime = 7\n\n"
                      "devices = LTE1,LTE2\n"
                      "[LTE1]\ndevice = /dev/ttyUSB2\n"
                      "[LTE2]\ndevice = /dev/ttyUSB5\ndelaytime = 3\nincoming = yes\n",
                      &settings),
            settings_ok);
  ASSERT_EQ(settings.modem_count, 2);
  EXPECT_STREQ(settings.modems[0].name, "LTE1");
  EXPECT_STREQ(settings.modems[0].device, "/dev/ttyUSB2");
  EXPECT_EQ(modem_delaytime(&settings, &settings.modems[0]), 7);
  EXPECT_STREQ(settings.modems[1].device, "/dev/ttyUSB5");
  EXPECT_EQ(modem_delaytime(&settings, &settings.modems[1]), 3);

  ASSERT_EQ(read_text("delaytime = 10\n", &settings), settings_ok);  // no modem in use
  EXPECT_EQ(settings.modem_count, 0);
  EXPECT_EQ(settings.delaytime, 10);
}

TEST(EngineSettings, UnusableFilesAreRejected) {
  struct Case {
    const char *name;
    std::string text;
  } cases[] = {
      {"modem without device", "devices = LTE1\n"},
      {"over-long device", "devices = LTE1\n[LTE1]\ndevice = /dev/" + std::string(200, 'x') + "\n"},
      {"too many modems", "devices = A,B,C,D,E\n"},
      {"delay of zero", "delaytime = 0\n"},
      {"not key = value", "devices LTE1\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    engine_settings settings;
    EXPECT_EQ(read_text(c.text, &settings), settings_invalid);
  }
  engine_settings settings;
  EXPECT_EQ(read_engine_settings("/nonexistent/kerd.conf", &settings), settings_unreadable);
}

}  // namespace
