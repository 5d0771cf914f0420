#include "elf_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace elf {

uint32_t load32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t load16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
void store32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void store16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

namespace {

bool in_file(const std::vector<uint8_t> &bytes, uint64_t offset, uint64_t size) {
  return offset <= bytes.size() && size <= bytes.size() - offset;
}

std::string string_at(const std::vector<uint8_t> &bytes, const Section &table, uint32_t offset) {
  if (offset >= table.size) return {};
  std::string s;
  for (uint64_t i = uint64_t(table.offset) + offset;
       i < uint64_t(table.offset) + table.size && i < bytes.size() && bytes[i]; ++i)
    s.push_back(char(bytes[i]));
  return s;
}

}  // namespace

std::optional<uint32_t> File::symbol_value(const std::string &name) const {
  for (const Symbol &s : symbols)
    if (s.name == name) return s.value;
  return std::nullopt;
}

std::vector<uint8_t> File::segment_bytes(const Segment &segment) const {
  return std::vector<uint8_t>(bytes.begin() + segment.offset,
                              bytes.begin() + segment.offset + segment.file_size);
}

std::optional<File> parse(std::vector<uint8_t> bytes, std::string &error) {
  if (bytes.size() < 52 || std::memcmp(bytes.data(),
                                       "\x7f"
                                       "ELF",
                                       4) != 0) {
    error = "not an ELF file";
    return std::nullopt;
  }
  if (bytes[4] != 1 || bytes[5] != 1) {
    error = "not a 32-bit little-endian ELF file";
    return std::nullopt;
  }
  File f;
  const uint8_t *h = bytes.data();
  f.type = load16(h + 16);
  f.machine = load16(h + 18);
  f.version = load32(h + 20);
  f.entry = load32(h + 24);
  f.program_header_offset = load32(h + 28);
  f.section_header_offset = load32(h + 32);
  f.flags = load32(h + 36);
  f.header_size = load16(h + 40);
  f.program_header_size = load16(h + 42);
  const uint16_t program_header_count = load16(h + 44);
  f.section_header_size = load16(h + 46);
  const uint16_t section_count = load16(h + 48);
  f.section_name_index = load16(h + 50);

  if (program_header_count != 0) {
    if (f.program_header_size < 32 ||
        !in_file(bytes, f.program_header_offset,
                 uint64_t(program_header_count) * f.program_header_size)) {
      error = "program headers lie outside the file";
      return std::nullopt;
    }
    for (unsigned i = 0; i < program_header_count; ++i) {
      const uint8_t *p = h + f.program_header_offset + i * f.program_header_size;
      Segment s{load32(p),      load32(p + 4),  load32(p + 8),  load32(p + 12),
                load32(p + 16), load32(p + 20), load32(p + 24), load32(p + 28)};
      if (s.type == segment_load && !in_file(bytes, s.offset, s.file_size)) {
        error = "a loadable segment lies outside the file";
        return std::nullopt;
      }
      f.segments.push_back(s);
    }
  }
  if (section_count != 0) {
    if (f.section_header_size < 40 ||
        !in_file(bytes, f.section_header_offset, uint64_t(section_count) * f.section_header_size)) {
      error = "section headers lie outside the file";
      return std::nullopt;
    }
    for (unsigned i = 0; i < section_count; ++i) {
      const uint8_t *p = h + f.section_header_offset + i * f.section_header_size;
      Section s{{},
                load32(p),
                load32(p + 4),
                load32(p + 8),
                load32(p + 12),
                load32(p + 16),
                load32(p + 20),
                load32(p + 24),
                load32(p + 28),
                load32(p + 32),
                load32(p + 36)};
      const bool has_bytes = s.type != 0 && s.type != 8;  // neither null nor NOBITS
      if (has_bytes && !in_file(bytes, s.offset, s.size)) {
        error = "a section lies outside the file";
        return std::nullopt;
      }
      f.sections.push_back(s);
    }
    if (f.section_name_index < f.sections.size())
      for (Section &s : f.sections)
        s.name = string_at(bytes, f.sections[f.section_name_index], s.name_offset);
    for (const Section &table : f.sections) {
      if (table.type != 2 || table.entry_size < 16 || table.link >= f.sections.size()) continue;
      const Section &names = f.sections[table.link];
      for (uint32_t off = 0; off + 16 <= table.size; off += table.entry_size) {
        const uint8_t *p = h + table.offset + off;
        f.symbols.push_back(Symbol{string_at(bytes, names, load32(p)), load32(p + 4), load32(p + 8),
                                   p[12], p[13], load16(p + 14)});
      }
    }
  }
  f.bytes = std::move(bytes);
  return f;
}

std::optional<std::vector<uint8_t>> read_bytes(const std::string &path, std::string &error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read '" + path + "': " + std::strerror(errno);
    return std::nullopt;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read '" + path + "'";
    return std::nullopt;
  }
  return bytes;
}

std::optional<File> read_file(const std::string &path, std::string &error) {
  auto bytes = read_bytes(path, error);
  if (!bytes) return std::nullopt;
  auto f = parse(std::move(*bytes), error);
  if (!f) error = "'" + path + "': " + error;
  return f;
}

}  // namespace elf
