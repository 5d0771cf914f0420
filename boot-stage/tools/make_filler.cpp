// make-filler TOTAL BASE OUTPUT
// Writes TOTAL minus the size of file BASE bytes of deterministic data that
// compresses about as well as a MIPS kernel image: instruction-like words
// with skewed fields, text and tables, so that the decoder sees a realistic
// mix of literals and matches.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A xorshift generator with a fixed seed, so equal sizes give equal output. The state must not be
// zero, or it would stay zero. Each draw advances the shared state, so adding or reordering draws
// changes the data that follows.
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return uint32_t(state >> 16);
  }
  uint32_t below(uint32_t n) { return next() % n; }
  // Small values far more often than large ones.
  uint32_t skewed(uint32_t n) { return below(1 + below(n)); }
};

void put32(std::vector<uint8_t> &out, uint32_t w) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
}

void code(std::vector<uint8_t> &out, Random &r, size_t words) {
  static const uint32_t opcodes[] = {0x23, 0x2B, 0x09, 0x00, 0x0F, 0x04, 0x05,
                                     0x03, 0x0D, 0x0C, 0x20, 0x24, 0x28};
  for (size_t i = 0; i < words; ++i) {
    const uint32_t op = opcodes[r.skewed(sizeof opcodes / sizeof opcodes[0])];
    const uint32_t rs = r.skewed(20), rt = r.skewed(20);
    uint32_t low;
    if (op == 0x00)
      low = (r.skewed(32) << 11) | r.below(64);
    else if (op == 0x03)
      low = r.next() & 0xFFFF;
    else
      low = r.skewed(1024) * 4;
    put32(out, op << 26 | rs << 21 | rt << 16 | (low & 0xFFFF));
  }
}

void text(std::vector<uint8_t> &out, Random &r, size_t bytes) {
  static const char *words[] = {
      "device",   "driver",  "failed", "memory", "error",  "init",   "usb",    "net", "irq",
      "register", "timeout", "%s: ",   "%d\n",   "buffer", "kernel", "cannot", "mtd"};
  const size_t end = out.size() + bytes;
  while (out.size() < end) {
    const std::string w = words[r.skewed(sizeof words / sizeof words[0])];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(r.below(6) == 0 ? '\0' : ' ');
  }
}

void table(std::vector<uint8_t> &out, Random &r, size_t words) {
  const uint32_t base = 0x80000000u | (r.next() & 0x00FFFFF0u);
  for (size_t i = 0; i < words; ++i) put32(out, r.below(4) == 0 ? 0 : base + r.skewed(4096) * 4);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make-filler TOTAL BASE OUTPUT\n");
    return 2;
  }
  char *end = nullptr;
  const unsigned long total = std::strtoul(argv[1], &end, 0);
  if (end == argv[1] || *end != '\0') {
    std::fprintf(stderr, "make-filler: bad size '%s'\n", argv[1]);
    return 2;
  }
  std::FILE *base = std::fopen(argv[2], "rb");
  long base_size = -1;
  if (base && std::fseek(base, 0, SEEK_END) == 0) base_size = std::ftell(base);
  if (base) std::fclose(base);
  if (base_size < 0 || static_cast<unsigned long>(base_size) > total) {
    std::fprintf(stderr, "make-filler: cannot read '%s' or it exceeds %lu bytes\n", argv[2], total);
    return 2;
  }
  const size_t size = total - static_cast<unsigned long>(base_size);

  Random r;
  std::vector<uint8_t> out;
  out.reserve(size + 65536);
  while (out.size() < size) {
    const uint32_t kind = r.below(16);
    if (kind < 12)
      code(out, r, 64 + r.below(2048));
    else if (kind < 14)
      text(out, r, 256 + r.below(4096));
    else if (kind < 15)
      table(out, r, 64 + r.below(512));
    else
      out.insert(out.end(), 16 * (1 + r.below(64)), 0);
  }
  out.resize(size);
  std::FILE *f = std::fopen(argv[3], "wb");
  if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "make-filler: cannot write '%s'\n", argv[3]);
    return 1;
  }
  return 0;
}
