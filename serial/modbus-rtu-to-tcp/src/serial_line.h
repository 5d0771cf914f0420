// The serial line to the Modbus devices, through termios.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The termios speed constant of RATE bit/s; false when RATE is not one of
// the standard rates from 50 to 4000000.
bool serial_speed_known(int rate);

// Data bits, parity and stop bits from a mode such as "8N1": data bits
// '5' to '8' (another character: 8), parity 'N', 'E' or 'O' in either case
// (another letter: none), stop bits '1' or '2' (another character: one).
struct serial_mode {
  int data_bits;
  char parity;  // 'N', 'E' or 'O'
  int stop_bits;
};
serial_mode serial_parse_mode(const char *mode);

// Bits one character takes on the line: start, data, parity, stop.
int serial_character_bits(const serial_mode &mode);

// Sets SETTINGS raw, at SPEED (a termios constant) in MODE.
struct termios;
void serial_set_termios(struct termios *settings, unsigned speed, const serial_mode &mode);

// Opens PATH raw and non-blocking at RATE bit/s in MODE. With RTS_CONTROL,
// RTS is cleared (receiving) until serial_send. Returns the descriptor, or
// -1 with errno and a message in ERROR (room for ERROR_SIZE).
int serial_open(const char *path, int rate, const serial_mode &mode, bool rts_control, char *error,
                size_t error_size);

// Drops whatever the line has received and not been read yet.
void serial_discard_input(int fd);

// Writes FRAME whole. With RTS_CONTROL, RTS is asserted before the first
// byte and cleared once the last one has left the line (the call waits for
// that). 0 on success, -1 when the line refused it.
int serial_send(int fd, const uint8_t *frame, size_t length, bool rts_control);
