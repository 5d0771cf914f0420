#include <stdint.h>

#include "console.h"

namespace {

// 16550-compatible register block, 32-bit registers 4 bytes apart, reached
// through the uncached segment.
volatile uint32_t *const uart_transmit = reinterpret_cast<volatile uint32_t *>(0xBE000C00u);
volatile uint32_t *const uart_line_status = reinterpret_cast<volatile uint32_t *>(0xBE000C14u);
constexpr uint32_t transmitter_empty = 0x40;

void wait_transmitter_empty() {
  while ((*uart_line_status & transmitter_empty) == 0) {
  }
}

}  // namespace

extern "C" void uart_put_char(char c) {
  wait_transmitter_empty();
  *uart_transmit = static_cast<uint8_t>(c);
  wait_transmitter_empty();
}
