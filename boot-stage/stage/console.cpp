#include "console.h"

#include <stdint.h>

namespace {

// 16550-compatible register block, 32-bit registers 4 bytes apart, reached
// through the uncached segment.
volatile uint32_t* const uart_transmit = reinterpret_cast<volatile uint32_t*>(0xBE000C00u);
volatile uint32_t* const uart_line_status = reinterpret_cast<volatile uint32_t*>(0xBE000C14u);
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

extern "C" void console_write(const char* text, int length) {
  if (length == 1 && text[0] == '\0') return;
  for (int i = 0; i < length; ++i) {
    uart_put_char(text[i]);
    if (text[i] == '\n') uart_put_char('\r');
  }
}
