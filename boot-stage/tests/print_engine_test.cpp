// The print engine and the console, built for the host from the boot
// stage's own sources with a capturing UART; a few of the same cases run on
// the emulated board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "print.h"
#include "test_support.h"

using namespace boot_test;

namespace {

// Thrown by spin_forever below and caught in print(), so a fatal stop comes back to the test. It
// carries no data: the message has already gone through the UART by then.
struct FatalStop {};

std::string sent;  // what left the UART

struct Call {
  const char *text;
  int length;
};
std::vector<Call> calls;  // what lp_Print handed to console_write

print_word W(uint32_t v) { return v; }
print_word S(const char *s) { return reinterpret_cast<print_word>(s); }

struct Printed {
  std::string sent;
  bool fatal;
};

Printed print(const char *format, std::vector<print_word> args = {}) {
  sent.clear();
  calls.clear();
  args.resize(args.size() + 4, 0xDEADBEEF);  // a stray read shows up as a wrong field
  bool fatal = false;
  try {
    lp_Print(format, args.data());
  } catch (const FatalStop &) {
    fatal = true;
  }
  return Printed{sent, fatal};
}

const std::string fatal_message = "fatal error in lp_Print!";

}  // namespace

extern "C" {
void uart_put_char(char c) { sent.push_back(c); }
[[noreturn]] void spin_forever() { throw FatalStop{}; }
void __real_console_write(const char *text, int length);
void __wrap_console_write(const char *text, int length) {
  calls.push_back(Call{text, length});
  __real_console_write(text, length);
}
}

TEST(PrintEngine, ConversionsAndFlags) {
  const std::string run256(256, 'r');
  const std::string a257(257, 'a');
  struct Case {
    const char *format;
    std::vector<print_word> args;
    std::string expected;
  } cases[] = {
      {"Starting kernel at %08x...\n\n", {W(0x80001000)}, "Starting kernel at 80001000...\n\r\n\r"},
      {"%d", {W(0)}, "0"},
      {"%d", {W(0x80000000)}, "-2147483648"},
      {"%d", {W(2147483647)}, "2147483647"},
      {"%D|%U|%O", {W(uint32_t(-3)), W(3), W(8)}, "-3|3|10"},
      {"%u", {W(0xFFFFFFFF)}, "4294967295"},
      {"%o", {W(0xFFFFFFFF)}, "37777777777"},
      {"%b", {W(5)}, "101"},
      {"%032b", {W(5)}, std::string(29, '0') + "101"},
      {"%x %X", {W(0x2AF), W(0x2AF)}, "2af 2AF"},
      {"%05x", {W(0x1F)}, "0001f"},
      {"%-05x", {W(0x1F)}, "1f   "},
      {"%2d", {W(12345)}, "12345"},
      {"%5d|%05d|%-5d",
       {W(uint32_t(-42)), W(uint32_t(-42)), W(uint32_t(-42))},
       "  -42|-0042|-42  "},
      {"%3d|%03d|%-3d", {W(uint32_t(-5)), W(uint32_t(-5)), W(uint32_t(-5))}, " -5|-05|-5 "},
      {"%02d|%01d|%0d", {W(uint32_t(-5)), W(uint32_t(-5)), W(uint32_t(-5))}, "-5|-5|-5"},
      {"%8d|%08d", {W(uint32_t(-1)), W(uint32_t(-1))}, "      -1|-0000001"},
      {"%005d|%00d|%l-5d|%l05d", {W(5), W(5), W(5), W(5)}, "00005|5|5    |00005"},
      {"%5.3d|%.3d|%5.3s", {W(5), W(5), S("abcdef")}, "    5|5|abcdef"},
      {"%%|%5%|%q%d|%+d|%*d|%lld|%i|%p|%B", {W(7)}, "%|%|q7|+d|*d|ld|i|p|B"},
      {"%0-5d|%-l5d", {}, "-5d|l5d"},
      {"%c|%3c|%03c|%-3c", {W(0x141), W(0x41), W(0x41), W(0x41)}, "A|  A|  A|A  "},
      {"%c", {W(0x0A)}, "\n\r"},
      {"<%c>", {W(0)}, "<>"},
      {"<%2c>", {W(0)}, std::string("< \0>", 4)},
      {"<%s|%3s|%5s|%05s|%2s>",
       {S(""), S(""), S("abc"), S("abc"), S("abc")},
       "<|   |  abc|  abc|abc>"},
      {"%s", {S("a\nb")}, "a\n\rb"},
      {"\r\n", {}, "\r\n\r"},
      {"", {}, ""},
      {"ab%", {}, "ab"},
      {"ab%-", {}, "ab"},
      {"ab%08", {}, "ab"},
      {"ab%l", {}, "ab"},
      {"ab%.", {}, "ab"},
      {"ab%5.2", {}, "ab"},
      {"%300%", {}, "%"},
      {"%256d", {W(1)}, std::string(255, ' ') + "1"},
      {"%-256s|", {S("a")}, "a" + std::string(255, ' ') + "|"},
      {"%s|%-256s", {S(""), S("")}, "|" + std::string(256, ' ')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    const Printed p = print(c.format, c.args);
    EXPECT_FALSE(p.fatal);
    EXPECT_EQ(p.sent, c.expected);
  }
  EXPECT_EQ(print(run256.c_str()).sent, run256);
}

TEST(PrintEngine, FatalStopOnFieldsAndRunsOver256Characters) {
  const std::string run257(257, 'r');
  const std::string d_then_run = "%d" + run257;
  const std::string text257(257, 't');
  struct Case {
    std::string format;
    std::vector<print_word> args;
    std::string before;  // sent before the fatal message
  } cases[] = {
      {run257, {}, ""},
      {d_then_run, {W(42)}, "42"},
      {"ab%257d", {W(1)}, "ab"},
      {"%257c", {W('x')}, ""},
      {"%-257s", {S("a")}, ""},
      {"%s", {S(text257.c_str())}, ""},
      {"%99999999999999999999d", {W(1)}, ""},
      {"%x%0300X", {W(0xA), W(1)}, "a"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format.substr(0, 24));
    const Printed p = print(c.format.c_str(), c.args);
    EXPECT_TRUE(p.fatal);
    EXPECT_EQ(p.sent, c.before + fatal_message);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().length, 24);  // the fatal message is the last call, no end call
  }
}

TEST(PrintEngine, OutputRoutineCalls) {
  // Runs (also empty ones), fields, stray characters from the format, then
  // the end call: a NUL of length 1.
  const char *format = "a%db";
  print(format, {W(5)});
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].text, format);
  EXPECT_EQ(calls[0].length, 1);
  EXPECT_EQ(std::string(calls[1].text, 1), "5");
  EXPECT_EQ(calls[2].text, format + 3);
  EXPECT_EQ(calls[2].length, 1);
  EXPECT_EQ(calls[3].length, 1);
  EXPECT_EQ(calls[3].text[0], '\0');

  const char *two = "%d%q";
  print(two, {W(1)});
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].length, 0);
  EXPECT_EQ(calls[1].length, 1);
  EXPECT_EQ(calls[2].length, 0);
  EXPECT_EQ(calls[3].text, two + 3);  // the stray character, from its place in the format
  EXPECT_EQ(calls[3].length, 1);
  EXPECT_EQ(calls[4].length, 0);  // the empty run after it
  EXPECT_EQ(calls[5].length, 1);
  EXPECT_EQ(calls[5].text[0], '\0');

  print("%5d", {W(7)});
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(std::string(calls[1].text, size_t(calls[1].length)), "    7");
}

TEST(PrintEngine, ConsoleTranslatesLineFeedsOnly) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"\n", "\n\r"},
      {"a\n\nb", "a\n\r\n\rb"},
      {"\r", "\r"},
      {std::string("\0", 1), ""},
      {std::string("\0\0", 2), std::string("\0\0", 2)},
      {"", ""},
  };
  for (const Case &c : cases) {
    sent.clear();
    console_write(c.text.data(), int(c.text.size()));
    EXPECT_EQ(sent, c.expected);
  }
}

TEST(PrintEngine, EachCharacterWaitsForTheEmptyTransmitterBeforeAndAfter) {
  // A UART that stays busy for a few reads after each character, with every
  // line status bit but "transmitter empty" set while busy.
  constexpr uint32_t busy_reads = 2;
  std::string error;
  auto image = elf::read_file(build_path("boot-test-kernel.img"), error);
  ASSERT_TRUE(image) << error;
  board::Options options;
  options.uart_busy_reads = busy_reads;
  const board::Result r = board::boot(*image, options);
  ASSERT_EQ(r.end, board::End::kernel_entered) << r.summary();
  ASSERT_FALSE(r.console.empty());

  // 0xBF has bit 0x40 clear and the rest set; 0x60 has it set. A wait on bit 0x20 instead would
  // take a busy read for ready and break the expected sequence.
  const board::UartAccess ready{false, 0x1E000C14u, 4, 0x60}, busy{false, 0x1E000C14u, 4, 0xBF};
  std::vector<board::UartAccess> expected;
  // With two busy reads a character takes five accesses: ready, write, busy, busy, ready. Between
  // two characters the ready status is therefore read twice in a row.
  for (char c : r.console) {
    expected.push_back(ready);
    expected.push_back({true, 0x1E000C00u, 4, uint8_t(c)});
    expected.insert(expected.end(), busy_reads, busy);
    expected.push_back(ready);
  }
  ASSERT_EQ(r.uart_accesses.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.uart_accesses[i].write, expected[i].write);
    EXPECT_EQ(r.uart_accesses[i].address, expected[i].address);
    EXPECT_EQ(r.uart_accesses[i].size, expected[i].size);
    ASSERT_EQ(r.uart_accesses[i].value, expected[i].value);
  }
}

TEST(PrintEngine, SameCasesOnTheBoard) {
  std::string error;
  auto program = elf::read_file(build_path("print-cases.elf"), error);
  ASSERT_TRUE(program) << error;
  board::Options options;
  options.time_limit_seconds = 20;
  options.status = board::default_status & ~1u;  // no start-up here to disable interrupts
  const board::Result r = board::boot(*program, options);
  const std::string expected = console(
      "Starting kernel at 80001000...\n\n"
      "[-2147483648|2147483647|4294967295|37777777777|101]\n"
      "[2af|2AF|0001f|1f   |00000000000000000000000000000101]\n"
      "[ -5|-05|-5 |      -1|-0000001]\n" +
      std::string("[A|  A|A  | \0|]\n", 16) +
      "[|   |  abc|abc  |abcdef]\n"
      "[%|%|q7|+d|ld|-5d|l5d]\n"
      "[1 2 3 4 5 6 7 8]\n"
      "[" +
      std::string(255, ' ') +
      "1]\n"
      "[fatal error in lp_Print!");
  EXPECT_EQ(r.console, expected);
  EXPECT_EQ(r.end, board::End::halted) << r.summary();
}
