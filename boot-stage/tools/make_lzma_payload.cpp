// make-lzma-payload INPUT OUTPUT
// Compresses INPUT into an LZMA-alone payload for the boot image with
// Debian's lzma_alone (the shipped kernel's parameters: lc 1, lp 2, pb 2,
// 2 MiB dictionary) and makes sure the header carries the real size, which
// the boot stage needs: an all-ones "unknown" size is replaced.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "elf_file.h"
#include "process.h"

#ifndef LZMA_ALONE
#define LZMA_ALONE "lzma_alone"
#endif

namespace {

// lzma_alone names itself on every run; only what else it says is shown.
void show_messages(const std::string &text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.find_first_not_of(" \r") == std::string::npos ||
        line.find("Igor Pavlov") != std::string::npos)
      continue;
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make-lzma-payload INPUT OUTPUT\n");
    return 2;
  }
  const std::string input = argv[1], output = argv[2];
  struct stat info;
  errno = 0;
  if (stat(input.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fprintf(stderr, "make-lzma-payload: cannot read '%s'%s%s\n", input.c_str(),
                 errno ? ": " : "", errno ? std::strerror(errno) : "");
    return 1;
  }
  if (uint64_t(info.st_size) > 0xFFFFFFFFull) {
    std::fprintf(stderr, "make-lzma-payload: '%s' is larger than 4 GiB\n", input.c_str());
    return 1;
  }
  std::string messages;
  std::string error =
      run_program({LZMA_ALONE, "e", input, output, "-lc1", "-lp2", "-pb2", "-d21"}, &messages);
  show_messages(messages);
  std::optional<std::vector<uint8_t>> payload;
  if (error.empty()) payload = elf::read_bytes(output, error);
  if (!payload || payload->size() < 13) {
    std::fprintf(stderr, "make-lzma-payload: %s\n",
                 error.empty() ? "no LZMA-alone header written" : error.c_str());
    return 1;
  }
  const uint32_t size = uint32_t(info.st_size);
  uint8_t *header = payload->data();
  if (elf::load32(header + 5) != size || elf::load32(header + 9) != 0) {
    elf::store32(header + 5, size);
    elf::store32(header + 9, 0);
    std::ofstream out(output, std::ios::binary | std::ios::in | std::ios::out);
    out.write(reinterpret_cast<const char *>(header), 13);
    if (!out.flush()) {
      std::fprintf(stderr, "make-lzma-payload: cannot write '%s'\n", output.c_str());
      return 1;
    }
  }
  return 0;
}
