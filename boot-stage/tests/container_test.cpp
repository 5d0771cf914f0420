// The ELF container, field by field, for raw images of each size class.
#include <gtest/gtest.h>

#include "boot_container.h"
#include "image_builder.h"
#include "test_support.h"

using namespace boot_test;

namespace {

void expect_container(const Bytes &file, const Bytes &raw) {
  std::string error;
  auto parsed = elf::parse(file, error);
  ASSERT_TRUE(parsed) << error;
  const elf::File &f = *parsed;
  const uint32_t size = uint32_t(raw.size());
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 16),
            Bytes({0x7F, 'E', 'L', 'F', 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f.type, 2);
  EXPECT_EQ(f.machine, 8);
  EXPECT_EQ(f.version, 1u);
  EXPECT_EQ(f.entry, 0x80001000u);
  EXPECT_EQ(f.flags, 0u);
  EXPECT_EQ(f.program_header_offset, 52u);
  EXPECT_EQ(f.header_size, 52);
  EXPECT_EQ(f.program_header_size, 32);
  EXPECT_EQ(f.section_header_size, 40);
  EXPECT_EQ(f.section_name_index, 4);
  EXPECT_EQ(Bytes(file.begin() + 84, file.begin() + 0x1000), Bytes(0x1000 - 84, 0));

  ASSERT_EQ(f.segments.size(), 1u);
  const elf::Segment &s = f.segments[0];
  EXPECT_EQ(s.type, 1u);
  EXPECT_EQ(s.offset, 0x1000u);
  EXPECT_EQ(s.virtual_address, 0x80001000u);
  EXPECT_EQ(s.physical_address, 0x80001000u);
  EXPECT_EQ(s.file_size, size);
  EXPECT_EQ(s.memory_size, size);
  EXPECT_EQ(s.flags, 5u);
  EXPECT_EQ(s.align, 0x1000u);
  EXPECT_EQ(f.segment_bytes(s), raw);

  ASSERT_EQ(f.sections.size(), 5u);
  const uint32_t symtab = (0x1000 + size + 3) & ~3u;
  struct Expected {
    const char *name;
    uint32_t type, flags, address, offset, size, link, info, align, entry;
  } expected[] = {
      {"", 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {".text", 1, 6, 0x80001000, 0x1000, size, 0, 0, 1, 0},
      {".symtab", 2, 0, 0, symtab, 96, 3, 2, 4, 16},
      {".strtab", 3, 0, 0, symtab + 96, 81, 0, 0, 1, 0},
      {".shstrtab", 3, 0, 0, symtab + 96 + 81, 33, 0, 0, 1, 0},
  };
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    const elf::Section &sec = f.sections[size_t(i)];
    const Expected &e = expected[i];
    EXPECT_EQ(sec.name, e.name);
    EXPECT_EQ(sec.type, e.type);
    EXPECT_EQ(sec.flags, e.flags);
    EXPECT_EQ(sec.address, e.address);
    EXPECT_EQ(sec.offset, e.offset);
    EXPECT_EQ(sec.size, e.size);
    EXPECT_EQ(sec.link, e.link);
    EXPECT_EQ(sec.info, e.info);
    EXPECT_EQ(sec.align, e.align);
    EXPECT_EQ(sec.entry_size, e.entry);
  }
  const std::string shstrtab(file.begin() + symtab + 96 + 81, file.begin() + symtab + 96 + 81 + 33);
  EXPECT_EQ(shstrtab, std::string("\0.symtab\0.strtab\0.shstrtab\0.text\0", 33));
  const uint32_t headers = (symtab + 96 + 81 + 33 + 3) & ~3u;
  EXPECT_EQ(f.section_header_offset, headers);
  EXPECT_EQ(file.size(), headers + 5 * 40u);

  struct Sym {
    const char *name;
    uint32_t value;
    uint8_t info;
    uint16_t section;
  } symbols[] = {
      {"", 0, 0, 0},
      {"", 0x80001000, 0x03, 1},
      {"startup", 0x80001000, 0x10, 1},
      {"_binary_loader_bin_size", size, 0x10, 0xFFF1},
      {"_binary_loader_bin_start", 0x80001000, 0x10, 1},
      {"_binary_loader_bin_end", 0x80001000 + size, 0x10, 1},
  };
  ASSERT_EQ(f.symbols.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(symbols[i].name);
    EXPECT_EQ(f.symbols[size_t(i)].name, symbols[i].name);
    EXPECT_EQ(f.symbols[size_t(i)].value, symbols[i].value);
    EXPECT_EQ(f.symbols[size_t(i)].info, symbols[i].info);
    EXPECT_EQ(f.symbols[size_t(i)].section_index, symbols[i].section);
    EXPECT_EQ(f.symbols[size_t(i)].size, 0u);
  }
}

}  // namespace

TEST(Container, FieldsForEveryRemainderOfTheImageSize) {
  // 4096 to 4099 cover the remainders 0 to 3 modulo 4, and so each amount of padding before the
  // symbol table. The first size is a multi-megabyte image.
  for (size_t size : {size_t(0x736DB1), size_t(4096), size_t(4097), size_t(4098), size_t(4099)}) {
    SCOPED_TRACE(size);
    Bytes raw(size);
    // Neighbouring bytes differ, so contents shifted by a few bytes would not compare equal.
    for (size_t i = 0; i < size; ++i) raw[i] = uint8_t(i * 7 + 3);
    expect_container(boot_container::wrap(raw), raw);
  }
}

TEST(Container, BuiltImageWrapsTheLinkedBootStageAndReadelfAgrees) {
  const Bytes payload = read_file(build_path("test-kernel.lzma"));
  const Image image = build_image(payload);
  const Bytes raw = image.linked.segment_bytes(image.linked.segments[0]);
  expect_container(image.container.bytes, raw);
  // The image ends with the payload, which starts right after the texts.
  EXPECT_EQ(Bytes(raw.end() - long(payload.size()), raw.end()), payload);
  EXPECT_EQ(raw.size() - payload.size(), image.symbol("payload_start") - 0x82000000u);

  TempDir tmp;
  write_file(tmp.path("image"), image.container.bytes);
  const CommandResult r = run_command({"readelf", "-W", "-h", "-l", "-S", "-s", tmp.path("image")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char *needle :
       {"MIPS R3000", "0x80001000", "_binary_loader_bin_end", "startup", "LOAD"})
    EXPECT_NE(r.out.find(needle), std::string::npos) << needle << "\n" << r.out;
}

TEST(Container, BuilderRefusesAPayloadWhoseCopyWouldOverlap) {
  const uint32_t stage =
      build_image(Bytes(13)).symbol("payload_start") - image_builder::link_address;
  // Largest payload: image rounded to 32 plus the reserve fills 0x1FFF000.
  const uint32_t largest = image_builder::max_copy_length - image_builder::reserve_size - stage;
  TempDir tmp;
  for (uint32_t size : {largest, largest + 1}) {
    SCOPED_TRACE(size);
    write_file(tmp.path("payload"), Bytes(size, 0x11));
    const CommandResult r =
        run_command({BOOT_MAKE_BOOT_IMAGE, tmp.path("payload"), tmp.path("image")});
    if (size == largest) {
      EXPECT_EQ(r.status, 0) << r.err;
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("too large: the copied length 0x1FFF020 exceeds 0x1FFF000 bytes"),
                std::string::npos)
          << r.err;
    }
  }
}
