#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include "image_builder.h"

extern char **environ;

namespace boot_test {

std::string build_path(const std::string &name) { return std::string(BOOT_BUILD_DIR) + "/" + name; }

Bytes read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "boot-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary directory");
  dir_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(dir_, ignored);
}

CommandResult run_command(const std::vector<std::string> &args) {
  TempDir tmp;
  const std::string out_path = tmp.path("out"), err_path = tmp.path("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char *> argv;
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot run " + args[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  CommandResult r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const Bytes out = read_file(out_path), err = read_file(err_path);
  r.out.assign(out.begin(), out.end());
  r.err.assign(err.begin(), err.end());
  return r;
}

Bytes compress(const Bytes &data, const std::vector<std::string> &options) {
  TempDir tmp;
  write_file(tmp.path("in"), data);
  std::vector<std::string> args = {BOOT_LZMA_ALONE, "e", tmp.path("in"), tmp.path("out")};
  args.insert(args.end(), options.begin(), options.end());
  const CommandResult r = run_command(args);
  if (r.status != 0) throw std::runtime_error("lzma_alone failed: " + r.err);
  return read_file(tmp.path("out"));
}

Bytes sample_data(size_t size, uint32_t variant) {
  std::mt19937 random(variant);
  static const char *words[] = {"boot ", "stage ", "kernel ", "modem ",
                                "LTE1 ", "LTE2 ",  "\n",      "0x80001000 "};
  Bytes out;
  while (out.size() < size) {
    if (random() % 4 == 0) {
      out.push_back(uint8_t(random()));
    } else {
      const std::string w = words[random() % 8];
      out.insert(out.end(), w.begin(), w.end());
    }
  }
  out.resize(size);
  return out;
}

Bytes lzma_header(uint8_t properties, uint32_t dictionary, uint32_t size_low, uint32_t size_high) {
  Bytes h(13);
  h[0] = properties;
  elf::store32(&h[1], dictionary);
  elf::store32(&h[5], size_low);
  elf::store32(&h[9], size_high);
  return h;
}

Bytes with_header(Bytes payload, std::optional<uint8_t> properties,
                  std::optional<uint32_t> dictionary, std::optional<uint32_t> size_low,
                  std::optional<uint32_t> size_high) {
  if (properties) payload[0] = *properties;
  if (dictionary) elf::store32(&payload[1], *dictionary);
  if (size_low) elf::store32(&payload[5], *size_low);
  if (size_high) elf::store32(&payload[9], *size_high);
  return payload;
}

uint32_t Image::symbol(const std::string &name) const {
  const auto v = linked.symbol_value(name);
  if (!v) throw std::runtime_error("no symbol " + name);
  return *v;
}

Image build_image(const Bytes &payload) {
  TempDir tmp;
  write_file(tmp.path("payload"), payload);
  image_builder::Request request{tmp.path("payload"), tmp.path("image"), tmp.path("linked.elf")};
  const std::string error = image_builder::build(image_builder::default_tools(), request);
  if (!error.empty()) throw std::runtime_error("image build failed: " + error);
  std::string parse_error;
  auto container = elf::read_file(request.output, parse_error);
  auto linked = elf::read_file(request.linked_elf, parse_error);
  if (!container || !linked) throw std::runtime_error(parse_error);
  return Image{std::move(*container), std::move(*linked)};
}

board::Result boot(const Image &image, board::Options options) {
  if (options.time_limit_seconds > 20) options.time_limit_seconds = 20;
  return board::boot(image.container, options);
}

std::string console(const std::string &text) {
  std::string out;
  for (char c : text) {
    out.push_back(c);
    if (c == '\n') out.push_back('\r');
  }
  return out;
}

const std::string banner = console(
    "\n\nBrantel kernel loader for MIPS based SoC\nTorvel two-modem router, LZMA kernel at "
    "80001000\n");

// cache_ is the last byte not yet sent, and cache_size_ counts it plus the 0xFF bytes waiting
// behind it. They wait because a carry into bit 32 of low_ can still change them: with 0x12, 0xFF,
// 0xFF held, a carry sends 0x13, 0x00, 0x00.
void RangeEncoder::shift_low() {
  if (uint32_t(low_) < 0xFF000000u || (low_ >> 32) != 0) {
    uint8_t temp = cache_;
    do {
      out_.push_back(uint8_t(temp + uint8_t(low_ >> 32)));
      temp = 0xFF;
    } while (--cache_size_ != 0);
    cache_ = uint8_t(uint32_t(low_) >> 24);
  }
  ++cache_size_;
  low_ = uint32_t(low_) << 8;
}

void RangeEncoder::bit(unsigned b) {
  // 1024 of 2048 is half the range: 0xFFFFFFFF gives a bound of 0x7FFFFC00. A 0 keeps the part
  // below it; a 1 moves low_ up by it and keeps 0x800003FF.
  const uint32_t bound = (range_ >> 11) * 1024;
  if (b == 0) {
    range_ = bound;
  } else {
    low_ += bound;
    range_ -= bound;
  }
  while (range_ < (1u << 24)) {
    range_ <<= 8;
    shift_low();
  }
}

void RangeEncoder::bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
}

void RangeEncoder::direct_bits(uint32_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    range_ >>= 1;
    if ((value >> i) & 1) low_ += range_;
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      shift_low();
    }
  }
}

Bytes RangeEncoder::finish() {
  // Five shifts push out the held byte and the four bytes of low_. No more bits may be coded after
  // this.
  for (int i = 0; i < 5; ++i) shift_low();
  return out_;
}

}  // namespace boot_test
