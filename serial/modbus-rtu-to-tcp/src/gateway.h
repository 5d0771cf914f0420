// The gateway's event loop: Modbus TCP clients on one side, the serial
// line on the other, one request on the line at a time, clients served in
// the order their requests arrived.
#pragma once

#include <signal.h>

#include "settings.h"

// Most clients the gateway can hold (the largest maxconn).
constexpr int gateway_max_clients = 128;

// Serves on LISTEN_FD (a listening socket) and SERIAL_FD (an open line set
// up for SETTINGS) until *STOP is set (by a signal handler): 0, or 1 when
// the serial line went away.
int gateway_run(const gateway_settings *settings, int listen_fd, int serial_fd,
                volatile sig_atomic_t *stop);
