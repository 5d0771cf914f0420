/*
 * Wraps a raw binary in a 32-bit little-endian MIPS ELF executable built in memory. The output
 * grows front to back: ELF header and one program header, padding, the raw bytes, the symbol
 * table, two string tables and the section headers. Offsets are noted as each part is appended,
 * and the one for the section headers is written into the ELF header at the end, when it is known.
 * Names, section numbers and table order depend on each other, so they must be changed together.
 */
#include "boot_container.h"

#include <string>

#include "elf_file.h"

namespace boot_container {

namespace {

constexpr uint32_t header_size = 52;
constexpr uint32_t program_header_size = 32;
constexpr uint32_t section_header_size = 40;
constexpr uint32_t symbol_size = 16;
constexpr uint16_t section_count = 5;
// The reserved ELF section index for a value that is a plain number and not an address in some
// section.
constexpr uint16_t absolute_section = 0xFFF1;

// The high four bits give the binding and the low four the type: 0x10 is global without a type,
// 0x03 is local and of type section.
constexpr uint8_t global_no_type = 0x10;
constexpr uint8_t local_section = 0x03;

// Rounds up to a multiple of four: 13 becomes 16, and 16 stays 16.
uint32_t align4(uint32_t v) { return (v + 3) & ~3u; }

void append_symbol(std::vector<uint8_t> &out, uint32_t name, uint32_t value, uint8_t info,
                   uint16_t section) {
  // Zeroed first, because the symbol's size at offset 8 and the byte at offset 13 are not set
  // below.
  uint8_t s[symbol_size] = {};
  elf::store32(s, name);
  elf::store32(s + 4, value);
  s[12] = info;
  elf::store16(s + 14, section);
  out.insert(out.end(), s, s + symbol_size);
}

void append_section(std::vector<uint8_t> &out, uint32_t name, uint32_t type, uint32_t flags,
                    uint32_t address, uint32_t offset, uint32_t size, uint32_t link, uint32_t info,
                    uint32_t align, uint32_t entry) {
  uint8_t s[section_header_size];
  const uint32_t fields[] = {name, type, flags, address, offset, size, link, info, align, entry};
  for (int i = 0; i < 10; ++i) elf::store32(s + 4 * i, fields[i]);
  out.insert(out.end(), s, s + section_header_size);
}

// Offset of `name` in a string table made of NUL-terminated names.
uint32_t offset_of(const std::string &table, const char *name) {
  // The closing NUL is part of the search, so a name cannot match the beginning of a longer one.
  // In the section name table, .text gives 27. The name must be present, as a failed search is not
  // reported.
  return uint32_t(table.find(std::string(name) + '\0', 1));
}

}  // namespace

std::vector<uint8_t> wrap(const std::vector<uint8_t> &raw) {
  const uint32_t size = uint32_t(raw.size());
  // The two headers written below take 52 + 32 = 84 bytes, so image_file_offset must be at least
  // that.
  std::vector<uint8_t> out(image_file_offset, 0);

  // This pointer is good only until the vector grows, so the header fields are filled in before
  // anything is appended.
  uint8_t *h = out.data();
  const uint8_t ident[] = {
      0x7f, 'E', 'L', 'F', 1 /* 32-bit */, 1 /* little-endian */, 1 /* version */, 0, 0};
  std::copy(std::begin(ident), std::end(ident), h);
  elf::store16(h + 16, elf::type_executable);
  elf::store16(h + 18, elf::machine_mips);
  elf::store32(h + 20, 1);
  elf::store32(h + 24, load_address);
  elf::store32(h + 28, header_size);
  elf::store32(h + 36, 0);
  elf::store16(h + 40, header_size);
  elf::store16(h + 42, program_header_size);
  elf::store16(h + 44, 1);
  elf::store16(h + 46, section_header_size);
  elf::store16(h + 48, section_count);
  // Index of .shstrtab among the section headers appended at the end.
  elf::store16(h + 50, 4);

  uint8_t *ph = h + header_size;
  const uint32_t segment[] = {elf::segment_load,
                              image_file_offset,
                              load_address,
                              load_address,
                              size,
                              size,
                              5 /* read, execute */,
                              0x1000};
  for (int i = 0; i < 8; ++i) elf::store32(ph + 4 * i, segment[i]);

  out.insert(out.end(), raw.begin(), raw.end());

  const uint32_t symtab_offset = align4(uint32_t(out.size()));
  out.resize(symtab_offset, 0);
  // The explicit length is needed because the text contains NULs, at which the constructor would
  // otherwise stop. It must be updated with the names.
  const std::string strtab(
      "\0startup\0_binary_loader_bin_size\0_binary_loader_bin_start\0_binary_loader_bin_end\0", 81);
  // ELF requires an empty first symbol and local symbols before global ones. Two entries precede
  // startup, which is why .symtab names 2 as its first global.
  append_symbol(out, 0, 0, 0, 0);
  append_symbol(out, 0, load_address, local_section, 1);
  append_symbol(out, offset_of(strtab, "startup"), load_address, global_no_type, 1);
  append_symbol(out, offset_of(strtab, "_binary_loader_bin_size"), size, global_no_type,
                absolute_section);
  append_symbol(out, offset_of(strtab, "_binary_loader_bin_start"), load_address, global_no_type,
                1);
  // Points one past the last byte of the raw data.
  append_symbol(out, offset_of(strtab, "_binary_loader_bin_end"), load_address + size,
                global_no_type, 1);
  const uint32_t symtab_size = uint32_t(out.size()) - symtab_offset;

  const uint32_t strtab_offset = uint32_t(out.size());
  out.insert(out.end(), strtab.begin(), strtab.end());

  const uint32_t shstrtab_offset = uint32_t(out.size());
  const std::string shstrtab("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33);
  out.insert(out.end(), shstrtab.begin(), shstrtab.end());

  const uint32_t section_headers = align4(uint32_t(out.size()));
  out.resize(section_headers, 0);
  // The empty entry takes index 0, making .text 1, .symtab 2, .strtab 3 and .shstrtab 4. The
  // symbols and the link field of .symtab use these numbers.
  append_section(out, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  append_section(out, offset_of(shstrtab, ".text"), 1 /* PROGBITS */, 6 /* alloc, exec */,
                 load_address, image_file_offset, size, 0, 0, 1, 0);
  append_section(out, offset_of(shstrtab, ".symtab"), 2 /* SYMTAB */, 0, 0, symtab_offset,
                 symtab_size, 3, 2 /* first global symbol */, 4, symbol_size);
  append_section(out, offset_of(shstrtab, ".strtab"), 3 /* STRTAB */, 0, 0, strtab_offset,
                 uint32_t(strtab.size()), 0, 0, 1, 0);
  append_section(out, offset_of(shstrtab, ".shstrtab"), 3, 0, 0, shstrtab_offset,
                 uint32_t(shstrtab.size()), 0, 0, 1, 0);
  // Goes through out.data() again, since the appends may have moved the buffer.
  elf::store32(out.data() + 32, section_headers);
  return out;
}

}  // namespace boot_container
