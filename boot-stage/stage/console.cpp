#include "console.h"

extern "C" void console_write(const char *text, int length) {
  if (length == 1 && text[0] == '\0') return;  // the print engine's end call
  for (int i = 0; i < length; ++i) {
    uart_put_char(text[i]);
    if (text[i] == '\n') uart_put_char('\r');
  }
}
