// startup under emulation: the move to the link address, the cache loops,
// the processor state, stage_vars, the stack and the boot arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_support.h"

using namespace boot_test;

namespace {

constexpr uint32_t link_address = 0x82000000u;
constexpr uint32_t pattern = 0x5EEDF00Du;
constexpr uint32_t marker = 0x600DCAFEu;

const Image &small_image() {
  static const Image image = build_image(read_file(build_path("test-kernel.lzma")));
  return image;
}

board::Options stop_at_main(const Image &image) {
  board::Options o;
  o.preload_pattern = pattern;
  o.stop_at = image.symbol("boot_stage_main");
  return o;
}

// Runs the image to the entry of the main routine and keeps the board.
struct AtMain {
  board::Board board;
  board::Result result;
  AtMain(const Image &image, board::Options options, uint32_t marker_at = 0) {
    board.fill(*options.preload_pattern);
    EXPECT_EQ(board.load(image.container, options.entry), "");
    if (marker_at != 0) elf::store32(board.memory(marker_at), marker);
    result = board.run(options, options.entry ? *options.entry : image.container.entry);
  }
};

}  // namespace

TEST(Startup, MemoryMapFollowsTheImageSize) {
  const Image &image = small_image();
  const uint32_t image_end = image.symbol("image_end");
  const uint32_t stage_vars = image.symbol("stage_vars");
  EXPECT_EQ(image.symbol("startup"), link_address);
  EXPECT_EQ(image_end, image.symbol("payload_end"));
  EXPECT_EQ(image_end - link_address, image.container.segments[0].file_size);
  EXPECT_EQ(image.symbol("payload_start") % 4, 0u);
  EXPECT_EQ(stage_vars, ((image_end + 31) & ~31u) + 0x80000);
  EXPECT_EQ(image.symbol("stack_top"), stage_vars + 32 + 0x2000);
  EXPECT_EQ(image.symbol("decoder_workspace"), image.symbol("stack_top"));
}

TEST(Startup, TextsOnWordBoundariesThenThePayload) {
  const Image &image = small_image();
  const Bytes raw = image.linked.segment_bytes(image.linked.segments[0]);
  const size_t payload = image.symbol("payload_start") - link_address;
  const char *texts[] = {"fatal error in lp_Print!",
                         "\nSystem halted!\n",
                         "\n\nBrantel kernel loader for MIPS based SoC\n",
                         "Torvel two-modem router, LZMA kernel at 80001000\n",
                         "Incorrect LZMA stream properties!\n",
                         "Decompressing kernel... ",
                         "failed, ",
                         "data error!\n",
                         "done!\n",
                         "Starting kernel at %08x...\n\n"};
  std::vector<std::pair<size_t, size_t>> placed;  // [begin, end) with the NUL
  for (const char *text : texts) {
    SCOPED_TRACE(text);
    const std::string wanted(text, std::strlen(text) + 1);
    const auto at =
        std::search(raw.begin(), raw.begin() + long(payload), wanted.begin(), wanted.end());
    ASSERT_NE(at, raw.begin() + long(payload));
    const size_t begin = size_t(at - raw.begin());
    EXPECT_EQ(begin % 4, 0u);
    placed.push_back({begin, begin + wanted.size()});
  }
  std::sort(placed.begin(), placed.end());
  // Only zero bytes between the texts and after the last one, and the
  // payload at the first word boundary behind it.
  for (size_t i = 0; i < placed.size(); ++i) {
    const size_t gap_end = i + 1 < placed.size() ? placed[i + 1].first : payload;
    for (size_t at = placed[i].second; at < gap_end; ++at) EXPECT_EQ(raw[at], 0) << "offset " << at;
  }
  EXPECT_EQ(payload, (placed.back().second + 3) & ~size_t(3));
}

TEST(Startup, EntryAtLoadAddressCopiesEverythingBelowStageVars) {
  const Image &image = small_image();
  const uint32_t copy_length = image.symbol("stage_vars") - link_address;
  // The last source word, far behind the loaded segment, carries a marker.
  AtMain run(image, stop_at_main(image), board::kernel_address + copy_length - 4);
  ASSERT_EQ(run.result.end, board::End::stopped_at) << run.result.summary();
  const uint32_t segment = image.container.segments[0].file_size;
  ASSERT_GT(copy_length, segment + 0x80000u);
  // The copy includes what lay in memory behind the loaded segment.
  EXPECT_EQ(std::memcmp(run.board.memory(link_address), run.board.memory(board::kernel_address),
                        copy_length),
            0);
  EXPECT_EQ(run.board.word(link_address + copy_length - 4), marker);
  EXPECT_EQ(run.board.word(link_address + ((segment + 0x100) & ~3u)), pattern);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(run.board.word(image.symbol("stage_vars") + 4 * i), 0u) << i;
  EXPECT_EQ(run.board.word(image.symbol("stage_vars") + 32), pattern);  // the stack is not cleared
  EXPECT_EQ(run.result.registers.sp, image.symbol("stack_top") - 16);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(run.result.registers.a[i], board::default_args[i]);
}

TEST(Startup, EntryAtLinkAddressSkipsCopyAndCacheLoop) {
  const Image &image = small_image();
  board::Options options = stop_at_main(image);
  options.entry = link_address;
  options.trace = true;
  AtMain run(image, options);
  ASSERT_EQ(run.result.end, board::End::stopped_at) << run.result.summary();
  EXPECT_EQ(run.board.word(board::kernel_address),
            pattern);  // nothing copied from the load address
  for (const board::TraceEntry &t : run.result.trace) EXPECT_NE(t.kind, board::TraceEntry::cache);
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(run.board.word(image.symbol("stage_vars") + 4 * i), 0u) << i;
  EXPECT_EQ(run.result.registers.sp, image.symbol("stack_top") - 16);
}

TEST(Startup, ProcessorStateKeepsOtherStatusBits) {
  const Image &image = small_image();
  // Kernel mode through ERL or EXL (KSU may then say anything), BEV, the
  // interrupt mask, CU1 and other bits as a firmware may leave them.
  for (uint32_t status :
       {board::default_status, 0x0000001Eu, 0x2040FC02u, 0x00400004u, 0x0000FF1Fu}) {
    SCOPED_TRACE(status);
    board::Options options = stop_at_main(image);
    options.status = status;
    options.trace = true;
    AtMain run(image, options);
    ASSERT_EQ(run.result.end, board::End::stopped_at) << run.result.summary();
    const uint32_t expected = (status | 0x1000001Fu) ^ 0x1Fu;
    EXPECT_EQ(run.result.status, expected);
    // The writes with their barriers: one after Status, one after Compare.
    std::vector<board::TraceEntry> cp0;
    for (const board::TraceEntry &t : run.result.trace)
      if (t.kind == board::TraceEntry::cp0_write || t.kind == board::TraceEntry::ehb)
        cp0.push_back(t);
    const board::TraceEntry ehb{board::TraceEntry::ehb, 0, 0, 0};
    const std::vector<board::TraceEntry> writes = {{board::TraceEntry::cp0_write, 18, 0, 0},
                                                   {board::TraceEntry::cp0_write, 19, 0, 0},
                                                   {board::TraceEntry::cp0_write, 13, 0, 0},
                                                   {board::TraceEntry::cp0_write, 12, 0, expected},
                                                   ehb,
                                                   {board::TraceEntry::cp0_write, 9, 0, 0},
                                                   {board::TraceEntry::cp0_write, 11, 0, 0},
                                                   ehb};
    EXPECT_EQ(cp0, writes);
  }
}

TEST(Startup, CacheLinesOfBothLoopsInOrder) {
  const Image &image = small_image();
  board::Options options;
  options.trace = true;
  const board::Result r = boot(image, options);
  ASSERT_EQ(r.end, board::End::kernel_entered) << r.summary();

  std::vector<board::TraceEntry> expected;
  auto lines = [&](uint32_t first, uint32_t last) {
    for (uint32_t line = first; line <= last; line += 32) {
      expected.push_back({board::TraceEntry::cache, 0x15, 0, line});
      expected.push_back({board::TraceEntry::cache, 0x10, 0, line});
    }
  };
  lines(link_address, image.symbol("stage_vars") - 32);
  expected.push_back({board::TraceEntry::sync, 0, 0, 0});  // closes the start-up loop
  const uint32_t kernel_size = uint32_t(read_file(build_path("test-kernel.bin")).size());
  lines(board::kernel_address, (board::kernel_address + kernel_size - 1) & ~31u);

  // A SYNC behind the kernel's loop does no harm and is not asked for.
  std::vector<board::TraceEntry> cache;
  for (const board::TraceEntry &t : r.trace)
    if (t.kind == board::TraceEntry::cache || t.kind == board::TraceEntry::sync) cache.push_back(t);
  while (!cache.empty() && cache.back().kind == board::TraceEntry::sync) cache.pop_back();
  ASSERT_EQ(cache.size(), expected.size());
  EXPECT_TRUE(cache == expected);
}

TEST(Startup, BootArgumentsReachTheKernelUnchanged) {
  const Image &image = small_image();
  const uint32_t sets[][4] = {{0, 0, 0, 0},
                              {0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 1},
                              {0x12345678, 0x9ABCDEF0, 0x0F0F0F0F, 0xF0F0F0F0}};
  for (const auto &set : sets) {
    board::Options options;
    std::copy(set, set + 4, options.args);
    const board::Result r = boot(image, options);
    ASSERT_EQ(r.end, board::End::kernel_entered) << r.summary();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.kernel_entry->a[i], set[i]);
    EXPECT_EQ(r.kernel_entry->sp, image.symbol("stack_top") - 16);
  }
}
