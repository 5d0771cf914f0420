// Fixed addresses of the boot stage. The link-dependent ones (payload,
// stage_vars, stack, decoder workspace) come from the linker script, which
// derives them from the image size.
#pragma once

#include <stdint.h>

namespace memory_map {

constexpr uint32_t kernel_address = 0x80001000u;  // load address, decode target, kernel entry
constexpr uint32_t link_address = 0x82000000u;
constexpr uint32_t max_output_size = link_address - kernel_address;  // 0x1FFF000
constexpr uint32_t cache_line = 32;

}  // namespace memory_map

// The boot stage's variables block: eight words, zeroed by startup.
struct StageVars {
  uint32_t input_remaining;
  uint32_t input_pointer;
  uint32_t lc;
  uint32_t lp;
  uint32_t pb;
  uint32_t probabilities;
  uint32_t output_size;
  uint32_t kernel_address;
};
static_assert(sizeof(StageVars) == 32, "stage_vars is one cache line");

extern "C" {
// Defined by the linker script.
extern StageVars stage_vars;
extern const uint8_t payload_start[];
extern const uint8_t payload_end[];
extern uint32_t decoder_workspace[];
}
