// The modem's AT port: a serial line set up through termios.
#pragma once

#include <cstddef>

// Results of at_command(): the answer is complete for at_ok and at_error.
enum at_result {
  at_ok = 0,        // final "OK"
  at_error = 1,     // final "ERROR", "+CME ERROR: ..." or "+CMS ERROR: ..."
  at_failed = -1,   // the port failed or hung up (modem gone)
  at_silent = -2,   // not a single byte within the timeout
  at_timeout = -3,  // bytes arrived, but no final result code
};

// Opens PATH raw at 115200 baud, non-blocking: a descriptor, or -1 with
// errno set.
int open_at_port(const char *path);
void close_at_port(int fd);

// Sends COMMAND with a carriage return and collects what comes back until a
// final result code or TIMEOUT_MS; ANSWER always holds a C string (NUL bytes
// from the modem become '?', the rest is cut at CAPACITY).
at_result at_command(int fd, const char *command, char *answer, size_t capacity, int timeout_ms);
