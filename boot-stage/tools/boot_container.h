// The boot image's ELF container around a raw boot image.
#pragma once

#include <cstdint>
#include <vector>

namespace boot_container {

constexpr uint32_t load_address = 0x80001000u;
constexpr uint32_t image_file_offset = 0x1000;

// Wraps `raw` (the boot stage and its payload, linked at 0x82000000) into
// the container the firmware loads: one LOAD segment at 0x80001000.
std::vector<uint8_t> wrap(const std::vector<uint8_t> &raw);

}  // namespace boot_container
