// Shared helpers of the boot stage tests: build artefacts, temporary
// files, LZMA streams, boot images and boots on the emulated board.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board.h"
#include "elf_file.h"

namespace boot_test {

using Bytes = std::vector<uint8_t>;

std::string build_path(const std::string &name);  // a file of the boot stage's build
Bytes read_file(const std::string &path);
void write_file(const std::string &path, const Bytes &bytes);

// A directory that is removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

// Runs a command (no shell); returns its exit status and stderr.
struct CommandResult {
  int status;
  std::string out, err;
};
CommandResult run_command(const std::vector<std::string> &argv);

// LZMA-alone stream of `data` made by Debian's lzma_alone, size in the header.
Bytes compress(const Bytes &data,
               const std::vector<std::string> &options = {"-lc1", "-lp2", "-pb2", "-d21"});

// Deterministic bytes that compress to a mix of literals and matches.
Bytes sample_data(size_t size, uint32_t variant = 1);

// The 13-byte LZMA-alone header.
Bytes lzma_header(uint8_t properties, uint32_t dictionary, uint32_t size_low, uint32_t size_high);
// `payload` with its header fields replaced where given.
Bytes with_header(Bytes payload, std::optional<uint8_t> properties,
                  std::optional<uint32_t> dictionary, std::optional<uint32_t> size_low,
                  std::optional<uint32_t> size_high = std::nullopt);

// A boot image for `payload`, with the linked boot stage for its symbols.
struct Image {
  elf::File container;
  elf::File linked;
  uint32_t symbol(const std::string &name) const;
};
Image build_image(const Bytes &payload);

// Boots an image with the default board options unless given.
board::Result boot(const Image &image, board::Options options = {});

// Console texts of the boot stage as they leave the UART.
extern const std::string banner;
std::string console(const std::string &text);  // every \n sent as \n\r

// Range encoder for hand-made LZMA streams: every bit coded here uses a
// model cell for the first time (probability 1024) or is a direct bit.
class RangeEncoder {
 public:
  void bit(unsigned b);                  // with a fresh probability of 1024/2048
  void bits(uint32_t value, int count);  // most significant first, fresh cells
  void direct_bits(uint32_t value, int count);
  Bytes finish();  // flush; the stream includes the leading 0

 private:
  void shift_low();
  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFFu;
  uint8_t cache_ = 0;
  uint64_t cache_size_ = 1;
  Bytes out_;
};

}  // namespace boot_test
