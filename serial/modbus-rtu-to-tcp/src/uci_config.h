// The gateway's settings from its UCI package modbus-rtu-to-tcp.
#pragma once

#include "settings.h"

struct uci_context;
struct uci_section;

// Reads the package from the directory CONFDIR and applies every section of
// type modbus_rtu_to_tcp in file order, so the last one wins. When the
// package cannot be loaded it prints "Error getting configuration file"
// after an empty line, leaves SETTINGS as they are and returns -1; 0 when
// it was read.
int cfg_read_file(gateway_settings *settings, const char *confdir);

// Applies one section: every numeric setting it maps is set (0 when the
// option is absent, empty or not a whole integer literal: "0x1F6" is 502,
// "0502" octal 322, "12ms" ignored); text settings are set when present,
// cut to 1023 characters.
void set_uci_values(gateway_settings *settings, uci_context *ctx, uci_section *section);

// The numeric rule above for one value (NULL when absent).
int uci_number(const char *value);
