// Small formatted print for the boot console.
#pragma once

#include <stdint.h>

// One argument word; 32 bits on the board. A host build of the engine uses a
// pointer-sized word so that "%s" can carry a host address.
typedef uintptr_t print_word;

extern "C" {
// Formats and prints; the variable arguments are read as 32-bit words.
void stage_printf(const char *format, ...);
// The format engine: `args` points at the argument words in call order.
void lp_Print(const char *format, const print_word *args);
// Writes one number field (without a NUL) into `buffer`, returns its length.
int format_number(char *buffer, uint32_t value, int base, bool negative, int width,
                  bool left_adjust, char pad, bool upper_case);
}
