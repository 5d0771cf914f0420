// Builds a boot image from a payload: links the boot stage with the payload
// at its link address and wraps the result in the firmware's container.
#pragma once

#include <cstdint>
#include <string>

namespace image_builder {

constexpr uint32_t link_address = 0x82000000u;
constexpr uint32_t reserve_size = 0x80000;
constexpr uint32_t max_copy_length = 0x1FFF000;  // link address - load address

struct Tools {
  std::string linker;        // the cross linker
  std::string stage_object;  // the boot stage, linked relocatable
  std::string linker_script;
};

// The tools found by the build.
Tools default_tools();

struct Request {
  std::string payload;
  std::string output;
  std::string linked_elf;  // keep the linked boot stage here when not empty
};

// Returns an empty string on success, else a message for the user.
std::string build(const Tools &tools, const Request &request);

}  // namespace image_builder
