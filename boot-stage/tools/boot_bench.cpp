// boot-bench IMAGE LINKED_ELF PAYLOAD XZ
// Figures for a whole boot of IMAGE on the emulated board (instructions
// of the boot, of the decoder and of the boot stage's own work) and the
// host speed of the boot stage's decoder against Debian's liblzma (xz).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "board.h"
#include "elf_file.h"
#include "payload_decoder.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

// One line of the report: the instructions of all listed symbols are added up under the label.
struct CodeGroup {
  const char *label;
  std::vector<std::string> symbols;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of several runs of the decoder on the host.
double host_decode_seconds(const std::vector<uint8_t> &payload, int runs) {
  PayloadProperties p;
  if (!decode_properties(payload.data(), &p)) {
    std::fprintf(stderr, "boot-bench: the payload's properties byte is not valid\n");
    return -1;
  }
  // An LZMA file starts with a properties byte, four bytes of dictionary size and eight of
  // unpacked size, so the size begins at offset 5 and the stream at 13. Only the low 32 bits of
  // the size are read. The caller must have checked that all 13 bytes are there.
  const uint32_t size = elf::load32(&payload[5]);
  std::vector<uint8_t> out(size);
  std::vector<uint32_t> table(lzma_table_cells(p.lc, p.lp));
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    // Decoding alters the probabilities, so each run needs a fresh table. The reset is inside the
    // timed part and counts towards the result.
    std::fill(table.begin(), table.end(), lzma_initial_probability);
    if (decode_payload(payload.data() + 13, uint32_t(payload.size() - 13), out.data(), size,
                       table.data(), p.lc, p.lp, p.pb) != DecodeResult::success) {
      std::fprintf(stderr, "boot-bench: the host decoder rejected the payload\n");
      return -1;
    }
    // The shortest run is the one least disturbed by other work on the host.
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// Best of several runs of `xz --format=lzma -d -c PAYLOAD > /dev/null`.
double xz_decode_seconds(const std::string &xz, const std::string &payload, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> args = {xz, "--format=lzma", "-d", "-c", payload};
    std::vector<char *> argv;
    // The pointers refer to the strings in args, so args must be complete before this loop and
    // stay alive until the spawn.
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    // The time runs until the child has been waited for, so it includes starting the process and
    // reading the file, whereas the host decoder works on bytes already in memory.
    const auto start = Clock::now();
    const int error = posix_spawn(&pid, xz.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // waitpid is reached only if the spawn succeeded, as pid has no usable value otherwise.
    if (error != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "boot-bench: '%s' failed on the payload\n", xz.c_str());
      return -1;
    }
    best = std::min(best, seconds_since(start));
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: boot-bench IMAGE LINKED_ELF PAYLOAD XZ\n");
    return 2;
  }
  std::string error;
  auto image = elf::read_file(argv[1], error);
  // Each file is read only if the one before it was, so error keeps the message of the first
  // failure and payload is empty after any of them.
  auto linked = image ? elf::read_file(argv[2], error) : std::nullopt;
  auto payload = linked ? elf::read_bytes(argv[3], error) : std::nullopt;
  if (!payload || payload->size() < 13) {
    std::fprintf(stderr, "boot-bench: %s\n", error.empty() ? "payload too short" : error.c_str());
    return 1;
  }

  // Code ranges by symbol; startup runs at the load address, the rest after
  // the move at the link address.
  const uint32_t relocation = board::kernel_address - 0x82000000u;
  const std::vector<CodeGroup> groups = {
      {"startup: copy + cache loop", {"startup"}},
      {"kernel write-back loop", {"writeback_invalidate_lines"}},
      {"printing", {"stage_printf", "lp_Print", "format_number", "console_write", "uart_put_char"}},
  };
  board::Options options;
  options.count_instructions = true;
  options.time_limit_seconds = 600;
  const auto decoder_begin = linked->symbol_value("decoder_code_start");
  const auto decoder_end = linked->symbol_value("decoder_code_end");
  if (!decoder_begin || !decoder_end) {
    std::fprintf(stderr, "boot-bench: '%s' lacks the decoder's code range\n", argv[2]);
    return 1;
  }
  // The decoder's range must be pushed first, because the report takes counted[0] as the decoder's
  // figure and starts the groups at 1.
  options.counted_ranges.push_back({*decoder_begin, *decoder_end});
  for (const CodeGroup &group : groups)
    for (const std::string &name : group.symbols)
      for (const elf::Symbol &s : linked->symbols)
        if (s.name == name) {
          // The symbols come from LINKED_ELF, so the counts mean something only if it is the same
          // build that IMAGE contains.
          const uint32_t at = name == "startup" ? s.value + relocation : s.value;
          options.counted_ranges.push_back({at, at + s.size});
        }

  const auto start = Clock::now();
  const board::Result result = board::boot(*image, options);
  const double boot_seconds = seconds_since(start);
  // run_kernel is left off, so a good boot stops at the kernel's first instruction and the counts
  // contain nothing of the kernel.
  if (result.end != board::End::kernel_entered) {
    std::fprintf(stderr, "boot-bench: the boot did not reach the kernel: %s\n",
                 result.summary().c_str());
    return 1;
  }

  const uint64_t total = result.instructions;
  const uint64_t decoder = result.counted[0];
  const uint32_t output_size = elf::load32(&(*payload)[5]);
  std::printf("Boot of %s: %u bytes of payload, %u bytes of kernel\n", argv[1],
              unsigned(payload->size() - 13), output_size);
  std::printf("  emulated instructions, whole boot:        %12llu\n", (unsigned long long)total);
  std::printf("  emulated instructions, decoder alone:     %12llu  (%.1f per output byte)\n",
              (unsigned long long)decoder, double(decoder) / output_size);
  std::printf("  emulated instructions, boot stage's own:  %12llu  (%.2f%% of the decoder's)\n",
              (unsigned long long)(total - decoder),
              100.0 * double(total - decoder) / double(decoder));
  // The loops below visit groups, names and symbols in the same order as those that pushed the
  // ranges, which is what keeps this index matched to its symbol. Change both together.
  size_t range = 1;
  uint64_t listed = 0;
  for (const CodeGroup &group : groups) {
    uint64_t n = 0;
    for (const std::string &name : group.symbols)
      for (const elf::Symbol &s : linked->symbols)
        if (s.name == name) n += result.counted[range++];
    listed += n;
    std::printf("    %-38s %12llu\n", group.label, (unsigned long long)n);
  }
  // Whatever belongs neither to the decoder nor to a listed group is shown as the remainder.
  std::printf("    %-38s %12llu\n", "header, table set-up, decoder call",
              (unsigned long long)(total - decoder - listed));
  std::printf("  emulation wall time: %.2f s (%.0f million instructions per second)\n",
              boot_seconds, double(total) / boot_seconds / 1e6);

  // Both measurements use five runs, the number printed in the heading below; they return -1 on
  // failure, which ends the program before any division by the times.
  const double ours = host_decode_seconds(*payload, 5);
  const double xz = xz_decode_seconds(argv[4], argv[3], 5);
  if (ours < 0 || xz < 0) return 1;
  std::printf("Host decode of the same stream (best of 5):\n");
  std::printf("  boot stage's decoder (LZMA SDK, 32-bit cells): %.3f s, %.1f MB/s\n", ours,
              output_size / ours / 1e6);
  std::printf("  Debian's liblzma (xz --format=lzma -d):        %.3f s, %.1f MB/s\n", xz,
              output_size / xz / 1e6);
  // The ratio divides times, so above 1 means the boot stage's decoder is the faster one: 0.30 s
  // for xz against 0.20 s gives 1.50.
  std::printf("  speed ratio boot stage decoder / liblzma:      %.2f\n", xz / ours);
  return 0;
}
