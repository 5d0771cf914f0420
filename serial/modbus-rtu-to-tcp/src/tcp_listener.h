// The gateway's listening socket.
#pragma once

#include <stddef.h>

// Listens on ADDRESS (read as IPv6, else as IPv4; "0.0.0.0" is every IPv4
// address, "::" every address) and PORT, non-blocking. Returns the socket,
// or -1 with a message in ERROR (room for ERROR_SIZE).
int tcp_listen(const char *address, int port, char *error, size_t error_size);
