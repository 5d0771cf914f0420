// A stand-in kernel: reports the boot arguments it received and a checksum
// of its own image as decoded, then stops.
#include <stdint.h>

#include "halt.h"
#include "print.h"

extern "C" {
extern const uint8_t kernel_image_start[];
extern const uint8_t kernel_image_end[];
[[noreturn]] void kernel_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);
}

extern "C" void kernel_main(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  // FNV-1a over every byte of the image.
  uint32_t hash = 2166136261u;
  for (const uint8_t *p = kernel_image_start; p != kernel_image_end; ++p) {
    hash ^= *p;
    hash *= 16777619u;
  }
  const uint32_t size = static_cast<uint32_t>(kernel_image_end - kernel_image_start);
  stage_printf("Test kernel: a0=%08x a1=%08x a2=%08x a3=%08x size=%u fnv1a=%08x\n", a0, a1, a2, a3,
               size, hash);
  spin_forever();
}
