// The emulated board itself: UART, memory map, how runs end.
#include <gtest/gtest.h>

#include "boot_container.h"
#include "test_support.h"

using namespace boot_test;

namespace {

// A program of raw MIPS words at the load address, in the firmware's container.
elf::File program(const std::vector<uint32_t> &words) {
  Bytes raw(words.size() * 4);
  for (size_t i = 0; i < words.size(); ++i) elf::store32(&raw[4 * i], words[i]);
  std::string error;
  auto f = elf::parse(boot_container::wrap(raw), error);
  EXPECT_TRUE(f) << error;
  return *f;
}

constexpr uint32_t spin = 0x1000FFFF, nop = 0;

}  // namespace

TEST(Board, HowRunsEnd) {
  struct Case {
    const char *name;
    std::vector<uint32_t> words;
    uint32_t status;
    board::End end;
    std::string console;
    std::string summary_start;
  } cases[] = {
      {"UART through kseg1, then a halt",
       {0x3C08BE00 /* lui t0,0xbe00 */, 0x24090078 /* li t1,'x' */,
        0xAD090C00 /* sw t1,0xc00(t0) */, 0x8D0A0C14 /* lw t2,0xc14(t0) */,
        0xAD0A0C00 /* sw t2,0xc00(t0): line status */, spin, nop},
       0x00400004,
       board::End::halted,
       "x\x60",
       "halted at 0x80001014"},
      {"a loop with interrupts enabled is no halt",
       {nop, spin, nop},
       0x00400005,
       board::End::time_limit,
       "",
       "stopped after the time limit"},
      {"DSP instruction while MX is clear",
       {0x3C098000 /* lui t1,0x8000 */, 0x7D29518A /* lbux t2,t1(t1) */, spin, nop},
       0x00400004,
       board::End::fault,
       "",
       "stopped: processor exception"},
      {"read beyond the memory",
       {0x3C08B000 /* lui t0,0xb000 */, 0x8D090000 /* lw t1,0(t0) */, spin, nop},
       0x00400004,
       board::End::fault,
       "",
       "stopped: "},
      {"kseg0 and kseg1 alias the same memory",
       {0x3C08A000 /* lui t0,0xa000 */, 0x24090041, 0xA1092000 /* sb t1,0x2000(t0) */, 0x3C0A8000,
        0x814B2000 /* lb t3,0x2000(t2) */, 0x3C0CBE00, 0xAD8B0C00 /* sw t3,0xc00(t4) */, spin, nop},
       0x00400004,
       board::End::halted,
       "A",
       "halted"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    board::Options options;
    options.status = c.status;
    options.time_limit_seconds = 1;
    const board::Result r = board::boot(program(c.words), options);
    EXPECT_EQ(r.end, c.end) << r.summary();
    EXPECT_EQ(r.console, c.console);
    EXPECT_EQ(r.summary().substr(0, c.summary_start.size()), c.summary_start);
  }
}
