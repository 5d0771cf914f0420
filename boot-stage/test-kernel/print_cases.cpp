// A stand-in kernel that runs a few print engine cases on the board's
// console, one per line, and ends with a fatal stop. The host tests run the
// same cases through the same engine and compare.
#include <stdint.h>

#include "halt.h"
#include "print.h"

extern "C" [[noreturn]] void kernel_main(uint32_t, uint32_t, uint32_t, uint32_t);

extern "C" void kernel_main(uint32_t, uint32_t, uint32_t, uint32_t) {
  stage_printf("Starting kernel at %08x...\n\n", 0x80001000u);
  stage_printf("[%d|%d|%u|%o|%b]\n", -2147483647 - 1, 2147483647, 0xFFFFFFFFu, 0xFFFFFFFFu, 5u);
  stage_printf("[%x|%X|%05x|%-05x|%032b]\n", 0x2AFu, 0x2AFu, 0x1Fu, 0x1Fu, 5u);
  stage_printf("[%3d|%03d|%-3d|%8d|%08d]\n", -5, -5, -5, -1, -1);
  stage_printf("[%c|%3c|%-3c|%2c|%c]\n", 0x141, 0x41, 0x41, 0, 0);
  stage_printf("[%s|%3s|%5s|%-5s|%5.3s]\n", "", "", "abc", "abc", "abcdef");
  stage_printf("[%%|%5%|%q%d|%+d|%lld|%0-5d|%-l5d]\n", 7);
  stage_printf("[%d %d %d %d %d %d %d %d]\n", 1, 2, 3, 4, 5, 6, 7, 8);
  stage_printf("[%256d]\n", 1);
  stage_printf("[%257d]\n", 1);
  spin_forever();
}
