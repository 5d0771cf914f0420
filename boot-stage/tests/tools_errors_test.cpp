// Bad input to the image builder and the board emulator: clear messages,
// non-zero exits, no crashes.
#include <gtest/gtest.h>

#include "test_support.h"

using namespace boot_test;

TEST(ToolErrors, ImageBuilder) {
  TempDir tmp;
  write_file(tmp.path("payload"), read_file(build_path("test-kernel.lzma")));
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    const char *message;
  } cases[] = {
      {"no arguments", {}, 2, "usage"},
      {"missing payload", {tmp.path("absent"), tmp.path("out")}, 1, "cannot read payload"},
      {"directory as payload", {tmp.path(""), tmp.path("out")}, 1, "not a regular file"},
      {"unwritable output",
       {tmp.path("payload"), tmp.path("no/such/dir/out")},
       1,
       "make-boot-image:"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {BOOT_MAKE_BOOT_IMAGE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(ToolErrors, BoardEmulator) {
  TempDir tmp;
  const Bytes image = read_file(build_path("boot-test-kernel.img"));
  write_file(tmp.path("text"), Bytes({'h', 'e', 'l', 'l', 'o', '\n'}));
  Bytes wrong_machine = image;
  wrong_machine[18] = 3;  // x86
  write_file(tmp.path("wrong-machine"), wrong_machine);
  Bytes truncated(image.begin(), image.begin() + 0x800);  // headers only, segment missing
  write_file(tmp.path("truncated"), truncated);
  Bytes big_endian = image;
  big_endian[5] = 2;
  write_file(tmp.path("big-endian"), big_endian);
  struct Case {
    const char *name;
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      {"no image", {}, "no image given"},
      {"missing file", {tmp.path("absent")}, "cannot read"},
      {"not an ELF", {tmp.path("text")}, "not an ELF file"},
      {"wrong machine", {tmp.path("wrong-machine")}, "wrong machine 3"},
      {"truncated", {tmp.path("truncated")}, "outside the file"},
      {"big-endian", {tmp.path("big-endian")}, "little-endian"},
      {"host program", {"/bin/true"}, "32-bit"},
      {"bad option", {"--entry", "zero", build_path("boot-test-kernel.img")}, "bad option"},
      {"bad arguments", {"--args", "1,2,3", build_path("boot-test-kernel.img")}, "four numbers"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {BOOT_BOARD_EMULATOR};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

TEST(ToolErrors, BoardEmulatorReportsHowTheRunEnded) {
  const std::string image = build_path("boot-test-kernel.img");
  struct Case {
    const char *name;
    std::vector<std::string> args;
    int status;
    std::string last_line;
    std::string console_end;
  } cases[] = {
      {"kernel entered",
       {"--args", "1,2,3,4", image},
       0,
       "kernel entered at 0x80001000 with a0..a3 = 0x00000001 0x00000002 0x00000003 0x00000004\n",
       "Starting kernel at 80001000...\n\r\n\r"},
      {"kernel run", {"--run-kernel", image}, 0, "halted at ", "fnv1a="},
      {"instruction limit",
       {"--instruction-limit", "1000", image},
       1,
       "stopped after the instruction limit",
       ""},
      {"stop address",
       {"--entry", "0x82000000", "--stop-at", "0x82000000", image},
       1,
       "stopped at 0x82000000 as requested",
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {BOOT_BOARD_EMULATOR};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const CommandResult r = run_command(argv);
    EXPECT_EQ(r.status, c.status) << r.err;
    const size_t last = r.err.rfind('\n', r.err.size() - 2);
    const std::string last_line = r.err.substr(last == std::string::npos ? 0 : last + 1);
    EXPECT_EQ(last_line.substr(0, c.last_line.size()), c.last_line) << r.err;
    EXPECT_NE(r.out.find(c.console_end), std::string::npos);
  }
}
