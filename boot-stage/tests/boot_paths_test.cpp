// The three ends of a boot under emulation, with the exact console bytes:
// success, header rejected and data error, and the accepted edges.
#include <gtest/gtest.h>

#include <cstring>

#include "payload_decoder.h"
#include "test_support.h"

using namespace boot_test;

namespace {

const std::string decompressing = console("Decompressing kernel... ");
const std::string started = console("done!\nStarting kernel at 80001000...\n\n");
const std::string rejected = console("Incorrect LZMA stream properties!\n\nSystem halted!\n");
const std::string data_error = console("failed, data error!\n\nSystem halted!\n");
// A filler value for memory words. A word that still holds it after a run was never written, which
// is how the tests below find where the decoder's writes stop.
constexpr uint32_t pattern = 0xC0DEC0DEu;

const Bytes &data() {
  static const Bytes d = sample_data(6000, 21);
  return d;
}
const Bytes &payload() {
  static const Bytes p = compress(data());
  return p;
}

// Keeps the board alive next to its result, so that a test can still read memory after the run has
// ended.
struct Booted {
  board::Board board;
  board::Result result;
};

std::unique_ptr<Booted> boot_kept(const Image &image, board::Options options = {}) {
  auto b = std::make_unique<Booted>();
  if (options.preload_pattern) b->board.fill(*options.preload_pattern);
  EXPECT_EQ(b->board.load(image.container), "");
  b->result = b->board.run(options, image.container.entry);
  return b;
}

bool output_is(board::Board &b, const Bytes &expected) {
  return std::memcmp(b.memory(board::kernel_address), expected.data(), expected.size()) == 0;
}

}  // namespace

TEST(BootPaths, SuccessPrintsAndEntersTheKernel) {
  const board::Result r = boot(build_image(read_file(build_path("test-kernel.lzma"))));
  ASSERT_EQ(r.end, board::End::kernel_entered) << r.summary();
  EXPECT_EQ(r.console, banner + decompressing + started);
  EXPECT_EQ(
      r.summary(),
      "kernel entered at 0x80001000 with a0..a3 = 0x00000003 0x807fff00 0x807fff40 0x10000000");
}

TEST(BootPaths, TestKernelRunsAndSeesItsWholeImage) {
  board::Options options;
  options.run_kernel = true;
  options.args[0] = 0xA0A0A0A0;
  const Bytes kernel = read_file(build_path("test-kernel.bin"));
  uint32_t hash = 2166136261u;
  for (uint8_t b : kernel) hash = (hash ^ b) * 16777619u;
  char line[160];
  std::snprintf(
      line, sizeof line,
      "Test kernel: a0=a0a0a0a0 a1=807fff00 a2=807fff40 a3=10000000 size=%zu fnv1a=%08x\n",
      kernel.size(), hash);
  const board::Result r = boot(build_image(read_file(build_path("test-kernel.lzma"))), options);
  EXPECT_EQ(r.end, board::End::halted) << r.summary();
  ASSERT_TRUE(r.kernel_entry);
  EXPECT_EQ(r.console, banner + decompressing + started + console(line));
}

TEST(BootPaths, RejectedHeadersPrintNothingBeforeTheMessage) {
  const Bytes &p = payload();
  struct Case {
    const char *name;
    Bytes payload;
  } cases[] = {
      {"properties 225", with_header(p, 225, {}, {}, {})},
      {"properties 255", with_header(p, 255, {}, {}, {})},
      {"output size 0", with_header(p, {}, {}, 0u, {})},
      {"output size 0x1FFF001", with_header(p, {}, {}, 0x1FFF001u, {})},
      {"high half of the size non-zero", with_header(p, {}, {}, {}, 1u)},
      {"size all ones", with_header(p, {}, {}, 0xFFFFFFFFu, 0xFFFFFFFFu)},
      {"payload of 12 bytes", Bytes(p.begin(), p.begin() + 12)},
      {"empty payload", Bytes()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const board::Result r = boot(build_image(c.payload));
    EXPECT_EQ(r.end, board::End::halted) << r.summary();
    EXPECT_EQ(r.console, banner + rejected);
  }
}

TEST(BootPaths, DataErrorsHalt) {
  const Bytes &p = payload();
  // A first symbol that is a match, on the shipped properties.
  RangeEncoder first_match;
  first_match.bit(1);      // is-match
  first_match.bit(0);      // is-rep: a new distance
  first_match.bit(0);      // length choice: low
  first_match.bits(0, 3);  // length 2
  first_match.bits(0, 6);  // distance slot 0: one byte back, before the first
  Bytes bad_first = lzma_header(0x6D, 1 << 21, 100, 0);
  const Bytes coded = first_match.finish();
  bad_first.insert(bad_first.end(), coded.begin(), coded.end());
  bad_first.insert(bad_first.end(), 32, 0);

  // A literal, then a match two bytes back when one byte exists.
  RangeEncoder far_match;
  far_match.bit(0);
  far_match.bits(0x41, 8);
  far_match.bit(1);      // is-match
  far_match.bit(0);      // is-rep: a new distance
  far_match.bit(0);      // length choice: low
  far_match.bits(0, 3);  // length 2
  far_match.bits(1, 6);  // distance slot 1: distance 2
  Bytes bad_distance = lzma_header(0x6D, 1 << 21, 100, 0);
  const Bytes far_coded = far_match.finish();
  bad_distance.insert(bad_distance.end(), far_coded.begin(), far_coded.end());
  bad_distance.insert(bad_distance.end(), 32, 0);

  struct Case {
    const char *name;
    Bytes payload;
  } cases[] = {
      {"match reaching before the first byte", bad_distance},
      {"stream cut short", Bytes(p.begin(), p.end() - 40)},
      {"last byte missing", Bytes(p.begin(), p.end() - 1)},
      {"only the header", Bytes(p.begin(), p.begin() + 13)},
      {"first symbol a match", bad_first},
  };
  board::Options options;
  options.trace = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const board::Result r = boot(build_image(c.payload), options);
    EXPECT_EQ(r.end, board::End::halted) << r.summary();
    EXPECT_EQ(r.console, banner + decompressing + data_error);
    // Nothing of a failed decode is written back: the only cache loop is
    // the start-up one over the moved image.
    for (const board::TraceEntry &t : r.trace) {
      if (t.kind == board::TraceEntry::cache) {
        ASSERT_GE(t.value, 0x82000000u);
      }
    }
  }
}

TEST(BootPaths, AcceptedPropertiesSizeTheTableAsTheyShould) {
  struct Case {
    uint8_t properties;
    std::vector<std::string> options;
    uint32_t cells;
  } cases[] = {
      {0x6D, {"-lc1", "-lp2", "-pb2", "-d21"}, 7990},
      {0, {"-lc0", "-lp0", "-pb0"}, 2614},
      {224, {"-lc8", "-lp4", "-pb4"}, 3147574},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(int(c.properties));
    const Bytes stream = compress(data(), c.options);
    ASSERT_EQ(stream[0], c.properties);
    ASSERT_EQ(lzma_table_cells(c.properties % 9, (c.properties / 9) % 5), c.cells);
    const Image image = build_image(stream);
    board::Options options;
    options.preload_pattern = pattern;
    auto b = boot_kept(image, options);
    ASSERT_EQ(b->result.end, board::End::kernel_entered) << b->result.summary();
    EXPECT_EQ(b->result.console, banner + decompressing + started);
    EXPECT_TRUE(output_is(b->board, data()));
    // stage_vars as the decoder left it, and the table's exact extent.
    const uint32_t vars = image.symbol("stage_vars"), table = image.symbol("decoder_workspace");
    // Input remaining and input pointer describe the data behind the header.
    EXPECT_EQ(b->board.word(vars), stream.size() - 13);
    EXPECT_EQ(b->board.word(vars + 4), image.symbol("payload_start") + 13);
    EXPECT_EQ(b->board.word(vars + 8), c.properties % 9u);
    EXPECT_EQ(b->board.word(vars + 12), (c.properties / 9u) % 5);
    EXPECT_EQ(b->board.word(vars + 16), c.properties / 45u);
    EXPECT_EQ(b->board.word(vars + 20), table);
    EXPECT_EQ(b->board.word(vars + 24), data().size());
    EXPECT_EQ(b->board.word(vars + 28), board::kernel_address);
    EXPECT_NE(b->board.word(table + 4 * (c.cells - 1)), pattern);
    EXPECT_EQ(b->board.word(table + 4 * c.cells), pattern);
  }
}

// One byte less than the rejected 0x1FFF001. The 6000-byte stream cannot fill such an output, so a
// data error in place of the header message is the sign that the size was accepted.
TEST(BootPaths, LargestOutputSizeIsAcceptedAndDecodingStarts) {
  const board::Result r = boot(build_image(with_header(payload(), {}, {}, 0x1FFF000u, {})));
  EXPECT_EQ(r.console, banner + decompressing + data_error);  // the stream ends long before 32 MiB
}

TEST(BootPaths, EndMarkerBeforeTheDeclaredSizeWritesBackTheWholeRange) {
  const Bytes stream = compress(data(), {"-eos", "-lc1", "-lp2", "-pb2"});
  const uint32_t declared = 0x10000;  // beyond the stream's data and the loaded image
  board::Options options;
  options.preload_pattern = pattern;
  options.trace = true;
  auto b = boot_kept(build_image(with_header(stream, {}, {}, declared, 0u)), options);
  ASSERT_EQ(b->result.end, board::End::kernel_entered) << b->result.summary();
  EXPECT_EQ(b->result.console, banner + decompressing + started);
  EXPECT_TRUE(output_is(b->board, data()));
  EXPECT_EQ(b->board.word(board::kernel_address + declared - 4),
            pattern);  // untouched behind the stream's end
  board::TraceEntry last{board::TraceEntry::sync, 0, 0, 0};
  for (const board::TraceEntry &t : b->result.trace)
    if (t.kind == board::TraceEntry::cache) last = t;
  EXPECT_EQ(last.kind, board::TraceEntry::cache);
  EXPECT_EQ(last.value, (board::kernel_address + declared - 1) & ~31u);
}

TEST(BootPaths, TrailingBytesAndDictionarySizeChangeNothing) {
  // Matches far back in the output: a decoder that honoured a small
  // dictionary size would fail on these.
  Bytes far = sample_data(3000, 4);
  const Bytes noise = sample_data(70000, 99);
  far.insert(far.end(), noise.begin(), noise.end());
  far.insert(far.end(), far.begin(), far.begin() + 3000);
  const Bytes stream = compress(far, {"-lc1", "-lp2", "-pb2", "-d21"});
  Bytes trailing = stream;
  trailing.insert(trailing.end(), 1000, 0xEE);
  struct Case {
    const char *name;
    Bytes payload;
  } cases[] = {
      {"as encoded", stream},
      {"trailing bytes", trailing},
      {"dictionary 0", with_header(stream, {}, 0u, {}, {})},
      {"dictionary 4096", with_header(stream, {}, 4096u, {}, {})},
      {"dictionary all ones", with_header(stream, {}, 0xFFFFFFFFu, {}, {})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto b = boot_kept(build_image(c.payload));
    ASSERT_EQ(b->result.end, board::End::kernel_entered) << b->result.summary();
    EXPECT_TRUE(output_is(b->board, far));
  }
}

TEST(BootPaths, LargePayloadOfTheShippedSize) {
  std::string error;
  auto image = elf::read_file(build_path("boot-large.img"), error);
  ASSERT_TRUE(image) << error;
  const Bytes payload = read_file(build_path("test-kernel-large.lzma"));
  const Bytes payload_header(payload.begin(), payload.begin() + 13);
  // The 13 header bytes are little-endian: properties 0x6D, a dictionary of 0x00200000 and an
  // output size of 0x00B411CB, which is the 11801035 checked below.
  EXPECT_EQ(payload_header, Bytes({0x6D, 0x00, 0x00, 0x20, 0x00, 0xCB, 0x11, 0xB4, 0, 0, 0, 0, 0}));
  board::Options options;
  options.time_limit_seconds = 120;
  options.run_kernel = true;
  options.args[3] = 0x0BADCAFE;
  const board::Result r = board::boot(*image, options);
  ASSERT_TRUE(r.kernel_entry) << r.summary();
  EXPECT_EQ(r.kernel_entry->a[3], 0x0BADCAFEu);
  const Bytes kernel = read_file(build_path("test-kernel-large.bin"));
  ASSERT_EQ(kernel.size(), 11801035u);
  uint32_t hash = 2166136261u;
  for (uint8_t b : kernel) hash = (hash ^ b) * 16777619u;
  char line[160];
  std::snprintf(line, sizeof line, "size=11801035 fnv1a=%08x\n\r", hash);
  // Searches for the end of the kernel's report only, as the size and the hash are what matter
  // here.
  EXPECT_NE(r.console.find(line), std::string::npos) << r.console;
}

TEST(BootPaths, LargePayloadWritesBackTheShippedKernelRange) {
  std::string error;
  auto image = elf::read_file(build_path("boot-large.img"), error);
  // The stop address comes from the linked ELF, because the container's own symbol table carries
  // just a few loader symbols.
  auto linked = elf::read_file(build_path("boot-large.elf"), error);
  ASSERT_TRUE(image && linked) << error;
  board::Options options;
  options.time_limit_seconds = 120;
  options.stop_at = linked->symbol_value("writeback_invalidate_lines");
  const board::Result r = board::boot(*image, options);
  ASSERT_EQ(r.end, board::End::stopped_at) << r.summary();
  EXPECT_EQ(r.registers.a[0], 0x80001000u);  // first line
  // The kernel's last byte is at 0x80001000 + 0xB411CB - 1 = 0x80B421CA, and its 32-byte line
  // starts at 0x80B421C0. The argument is the last line itself, not the address behind it.
  EXPECT_EQ(r.registers.a[1], 0x80B421C0u);  // last line
}

TEST(BootPaths, HandMadeStreamWithAValidMatchDecodes) {
  // The control for the hand-made data errors above: distance 1 is fine.
  RangeEncoder e;
  e.bit(0);
  e.bits(0x41, 8);
  e.bit(1);
  e.bit(0);
  e.bit(0);
  e.bits(0, 3);
  e.bits(0, 6);
  // Three bytes are declared: the literal gives one and the match of length 2 copies it twice.
  Bytes stream = lzma_header(0x6D, 1 << 21, 3, 0);
  const Bytes coded = e.finish();
  stream.insert(stream.end(), coded.begin(), coded.end());
  auto b = boot_kept(build_image(stream));
  ASSERT_EQ(b->result.end, board::End::kernel_entered) << b->result.summary();
  EXPECT_TRUE(output_is(b->board, {'A', 'A', 'A'}));
}
