// board-emulator [options] IMAGE
// Boots IMAGE on the emulated board. Everything the program sends to the
// UART goes to stdout unchanged; one final line on stderr says how the run
// ended. Exit status: 0 kernel entered (or, with --run-kernel, halted
// after it), 1 any other end, 2 bad usage or image.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

#include "board.h"
#include "elf_file.h"

namespace {

// The defaults shown here are typed out by hand and must be changed together with those in
// board.h.
void usage() {
  std::fprintf(
      stderr,
      "usage: board-emulator [options] IMAGE\n"
      "  --args A0,A1,A2,A3    boot arguments (default 0x3,0x807fff00,0x807fff40,0x10000000)\n"
      "  --entry ADDR          load the segment at ADDR and enter there (e.g. 0x82000000)\n"
      "  --status VALUE        CP0 Status at entry (default 0x0040ff07)\n"
      "  --preload WORD        fill all memory with WORD before loading\n"
      "  --stop-at ADDR        stop before executing ADDR\n"
      "  --run-kernel          keep running after the kernel was entered\n"
      "  --trace FILE          record CACHE, CP0 writes, EHB and SYNC in FILE\n"
      "  --time-limit SECONDS  (default 60)\n"
      "  --instruction-limit N\n"
      "  --dump ADDR,LENGTH,FILE  write memory to FILE at the end\n");
}

// Accepts decimal, 0x hexadecimal and, with a leading 0, octal, so 010 means 8. Empty text,
// trailing characters as in 12x, and numbers above 32 bits are refused, and then value is left
// untouched.
bool parse_number(const char *text, uint32_t &value) {
  char *end = nullptr;
  // strtoull signals overflow through errno and does not clear it on success, so an old error must
  // be wiped first.
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v > 0xFFFFFFFFull) return false;
  value = uint32_t(v);
  return true;
}

bool parse_list(const std::string &text, uint32_t *values, size_t count) {
  size_t pos = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t comma = text.find(',', pos);
    // A comma must be missing after the last item and nowhere else. For count 4, the text 1,2,3
    // fails at the third item, where no comma follows although one more number is due.
    if ((comma == std::string::npos) != (i + 1 == count)) return false;
    if (!parse_number(text.substr(pos, comma - pos).c_str(), values[i])) return false;
    // After the last item comma is npos and this wraps to 0, but the loop ends before pos is used
    // again.
    pos = comma + 1;
  }
  return true;
}

// Returns the exit status for bad usage, so that main can report and leave in one statement.
int fail(const std::string &message) {
  std::fprintf(stderr, "board-emulator: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  board::Options options;
  std::string image_path, trace_path;
  struct Dump {
    uint32_t address = 0, length = 0;
    std::string path;
  };
  std::vector<Dump> dumps;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option whose value is missing or does not parse fails its own test and drops through the
    // chain to the bad option message. --args and --dump take their value first and report a
    // malformed one themselves.
    const bool has_value = i + 1 < argc;
    uint32_t v = 0;
    if (arg == "--args" && has_value) {
      if (!parse_list(argv[++i], options.args, 4))
        return fail("--args needs four numbers separated by commas");
    } else if (arg == "--entry" && has_value && parse_number(argv[i + 1], v)) {
      options.entry = v;
      ++i;
    } else if (arg == "--status" && has_value && parse_number(argv[i + 1], v)) {
      options.status = v;
      ++i;
    } else if (arg == "--preload" && has_value && parse_number(argv[i + 1], v)) {
      options.preload_pattern = v;
      ++i;
    } else if (arg == "--stop-at" && has_value && parse_number(argv[i + 1], v)) {
      options.stop_at = v;
      ++i;
    } else if (arg == "--run-kernel") {
      options.run_kernel = true;
    } else if (arg == "--trace" && has_value) {
      trace_path = argv[++i];
      options.trace = true;
    } else if (arg == "--time-limit" && has_value && parse_number(argv[i + 1], v) && v > 0) {
      // Zero is refused, because Unicorn takes a timeout of 0 as no limit at all.
      options.time_limit_seconds = v;
      ++i;
    } else if (arg == "--instruction-limit" && has_value && parse_number(argv[i + 1], v) && v > 0) {
      options.instruction_limit = v;
      ++i;
    } else if (arg == "--dump" && has_value) {
      const std::string dump_arg = argv[++i];
      // Only the first two commas separate fields, so the file name may contain more. In
      // 0x80001000,256,out,1.bin the commas used are at 10 and 14, the length is the three
      // characters from 11, and the path is out,1.bin.
      const size_t a = dump_arg.find(','),
                   b = dump_arg.find(',', a == std::string::npos ? a : a + 1);
      Dump d;
      if (a == std::string::npos || b == std::string::npos ||
          !parse_number(dump_arg.substr(0, a).c_str(), d.address) ||
          !parse_number(dump_arg.substr(a + 1, b - a - 1).c_str(), d.length) ||
          b + 1 >= dump_arg.size())
        return fail("--dump needs ADDR,LENGTH,FILE");
      d.path = dump_arg.substr(b + 1);
      dumps.push_back(d);
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone dash is not treated as an option and is taken as the image name.
      usage();
      return fail("bad option or missing value: " + arg);
    } else if (image_path.empty()) {
      image_path = arg;
    } else {
      usage();
      return fail("more than one image given");
    }
  }
  if (image_path.empty()) {
    usage();
    return fail("no image given");
  }

  std::string error;
  auto image = elf::read_file(image_path, error);
  if (!image) return fail(error);
  // Checking here rejects an unusable image before 256 MiB are mapped and filled.
  error = board::check_image(*image);
  if (!error.empty()) return fail("'" + image_path + "': " + error);

  options.uart_output = [](char c) {
    // Unbuffered, so that the console shows while the board runs.
    while (::write(STDOUT_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
  };

  // The board is built here instead of through board::boot, because the dumps need its RAM after
  // the run and boot's own board is gone when it returns.
  board::Board b;
  if (options.preload_pattern) b.fill(*options.preload_pattern);
  error = b.load(*image, options.entry);
  if (!error.empty()) return fail("'" + image_path + "': " + error);
  const board::Result result = b.run(options, options.entry ? *options.entry : image->entry);

  if (result.kernel_entry && options.run_kernel) {
    // The real result tells how the kernel's run ended. A copy with the end replaced makes
    // summary() print the entry line as well, before the final line.
    board::Result entered = result;
    entered.end = board::End::kernel_entered;
    std::fprintf(stderr, "%s\n", entered.summary().c_str());
  }
  if (!trace_path.empty()) {
    std::FILE *f = std::fopen(trace_path.c_str(), "w");
    if (!f) return fail("cannot write '" + trace_path + "': " + std::strerror(errno));
    for (const board::TraceEntry &t : result.trace) {
      if (t.kind == board::TraceEntry::cache)
        std::fprintf(f, "cache 0x%02x 0x%08x\n", t.op_or_register, t.value);
      else if (t.kind == board::TraceEntry::cp0_write)
        std::fprintf(f, "mtc0 %u %u 0x%08x\n", t.op_or_register, t.select, t.value);
      else
        std::fprintf(f, "%s\n", t.kind == board::TraceEntry::ehb ? "ehb" : "sync");
    }
    std::fclose(f);
  }
  for (const Dump &d : dumps) {
    std::ofstream out(d.path, std::ios::binary);
    // Does the same conversion as Board::memory, so that the range check below applies to the
    // bytes which that call points to.
    const uint32_t phys =
        d.address >= 0x80000000u && d.address < 0xC0000000u ? d.address & 0x1FFFFFFFu : d.address;
    // Board::memory checks just the first byte, so the full length has to be tested here before
    // writing from its pointer.
    if (phys > board::ram_size || d.length > board::ram_size - phys)
      return fail("--dump: range outside the board's memory");
    out.write(reinterpret_cast<const char *>(b.memory(d.address)), d.length);
    // A failed open also leaves the stream in a failed state, so this one test covers both opening
    // and writing.
    if (!out) return fail("cannot write '" + d.path + "'");
  }
  std::fprintf(stderr, "%s\n", result.summary().c_str());
  // With --run-kernel, entering the kernel is not enough: a run that enters it and then hits the
  // time limit gives status 1.
  const bool ok = result.end == board::End::kernel_entered ||
                  (options.run_kernel && result.kernel_entry && result.end == board::End::halted);
  return ok ? 0 : 1;
}
