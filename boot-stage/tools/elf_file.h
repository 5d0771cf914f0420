// Reader for 32-bit little-endian ELF files: header, program headers,
// sections and the symbol table. Used by the image builder, the board
// emulator and the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace elf {

constexpr uint16_t type_executable = 2;
constexpr uint16_t machine_mips = 8;
constexpr uint32_t segment_load = 1;

struct Segment {
  uint32_t type, offset, virtual_address, physical_address, file_size, memory_size, flags, align;
};

struct Section {
  std::string name;
  uint32_t name_offset, type, flags, address, offset, size, link, info, align, entry_size;
};

struct Symbol {
  std::string name;
  uint32_t value, size;
  uint8_t info, other;
  uint16_t section_index;
};

struct File {
  std::vector<uint8_t> bytes;
  uint16_t type = 0, machine = 0, section_name_index = 0;
  uint32_t version = 0, entry = 0, program_header_offset = 0, section_header_offset = 0, flags = 0;
  uint16_t header_size = 0, program_header_size = 0, section_header_size = 0;
  std::vector<Segment> segments;
  std::vector<Section> sections;
  std::vector<Symbol> symbols;

  std::optional<uint32_t> symbol_value(const std::string &name) const;
  // The bytes of a segment as stored in the file.
  std::vector<uint8_t> segment_bytes(const Segment &segment) const;
};

// Parses `bytes`; on failure returns nothing and sets `error`.
std::optional<File> parse(std::vector<uint8_t> bytes, std::string &error);

// Reads and parses a file; `error` names the file and the problem.
std::optional<File> read_file(const std::string &path, std::string &error);

// Reads a whole file; on failure returns nothing and sets `error`.
std::optional<std::vector<uint8_t>> read_bytes(const std::string &path, std::string &error);

// Little-endian field access.
uint32_t load32(const uint8_t *p);
uint16_t load16(const uint8_t *p);
void store32(uint8_t *p, uint32_t value);
void store16(uint8_t *p, uint16_t value);

}  // namespace elf
