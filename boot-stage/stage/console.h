// Write-only polled console on the first UART.
#pragma once

extern "C" {
// Sends one character and returns once it has left the transmitter.
void uart_put_char(char c);
// Sends `length` characters, each line feed followed by a carriage return.
// A single NUL of length 1 is the print engine's end call and sends nothing.
void console_write(const char *text, int length);
}
