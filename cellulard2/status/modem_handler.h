// A modem handler process: owns one modem's AT port and publishes its
// state once per pass.
#pragma once

#include <csignal>

#include "engine_settings.h"

// Loops until *terminate is set: open the port, run the status query,
// publish the record, close the port, sleep the modem's delay (cut short by
// signals). A modem that fails is retried on the next pass.
void run_modem_handler(const engine_settings *settings, const engine_modem *modem,
                       const char *endpoint, volatile sig_atomic_t *terminate);
