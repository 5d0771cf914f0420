// Randomly corrupted payloads under emulation: each boot ends in "done!"
// or "data error!", never hangs, and writes only to the kernel range,
// stage_vars and the stack, and the decoder workspace.
#include <gtest/gtest.h>

#include <random>

#include "payload_decoder.h"
#include "test_support.h"

using namespace boot_test;

namespace {

constexpr uint32_t link_address = 0x82000000u;
// The work is split into independent test cases, 8 * 400 = 3200 payloads in total, which a test
// runner can spread over several processes.
constexpr int shards = 8;
constexpr int payloads_per_shard = 400;

class DecoderFuzz : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(DecoderFuzz, CorruptedPayloadsEndCleanly) {
  const Bytes payload = read_file(build_path("test-kernel.lzma"));
  const Image image = build_image(payload);
  const uint32_t output_size = elf::load32(&payload[5]);
  const uint32_t payload_offset = image.symbol("payload_start") - link_address;
  const Bytes raw = image.container.segment_bytes(image.container.segments[0]);
  const uint32_t stage_vars = image.symbol("stage_vars");
  const uint32_t workspace = image.symbol("decoder_workspace");
  const uint32_t cells = lzma_table_cells(payload[0] % 9, (payload[0] / 9) % 5);

  board::Options options;
  options.entry = link_address;  // already in place: each run starts with the decoder
  options.time_limit_seconds = 10;
  options.writable = {{board::kernel_address, board::kernel_address + output_size},
                      {stage_vars, workspace},
                      {workspace, workspace + 4 * cells},
                      {0xBE000C00u, 0xBE000C20u}};
  const std::string done = console("done!\nStarting kernel at 80001000...\n\n");
  const std::string failed = console("failed, data error!\n\nSystem halted!\n");

  std::mt19937 random(0xB007u + unsigned(GetParam()));
  int successes = 0;
  for (int n = 0; n < payloads_per_shard; ++n) {
    Bytes corrupted = raw;
    const uint32_t coded = payload_offset + 13, coded_size = uint32_t(raw.size()) - coded;
    switch (random() % 3) {
      case 0:  // a few flipped bits
        for (int i = 0, count = 1 + int(random() % 4); i < count; ++i)
          corrupted[coded + random() % coded_size] ^= uint8_t(1u << (random() % 8));
        break;
      case 1:  // a few random bytes
        for (int i = 0, count = 1 + int(random() % 8); i < count; ++i)
          corrupted[coded + random() % coded_size] = uint8_t(random());
        break;
      default: {  // a random run
        const uint32_t at = coded + random() % coded_size;
        for (uint32_t i = at; i < std::min<uint32_t>(uint32_t(raw.size()), at + 1 + random() % 64);
             ++i)
          corrupted[i] = uint8_t(random());
      }
    }
    board::Board board;
    board.load_bytes(link_address, corrupted);
    const board::Result r = board.run(options, link_address);
    SCOPED_TRACE("payload " + std::to_string(n));
    const bool ok = r.end == board::End::kernel_entered && r.console.size() >= done.size() &&
                    r.console.compare(r.console.size() - done.size(), done.size(), done) == 0;
    const bool failed_cleanly =
        r.end == board::End::halted && r.console.size() >= failed.size() &&
        r.console.compare(r.console.size() - failed.size(), failed.size(), failed) == 0;
    ASSERT_TRUE(ok || failed_cleanly) << r.summary() << "\n" << r.console;
    ASSERT_TRUE(r.stray_writes.empty())
        << "write outside the allowed ranges at 0x" << std::hex << r.stray_writes[0];
    successes += ok;
  }
  // Both ends must have been reached for the run to mean anything.
  EXPECT_GT(successes, 0);
  EXPECT_LT(successes, payloads_per_shard);
}

// The parameter runs from 0 to 7 and does nothing but vary the seed.
INSTANTIATE_TEST_SUITE_P(Shards, DecoderFuzz, ::testing::Range(0, shards));
