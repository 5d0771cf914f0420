// The board information file: one line of JSON for the web status page.
#pragma once

#include <cstddef>

#include "factory_data.h"

// Where the router keeps it (RAM, rewritten at every boot).
constexpr const char *board_info_path = "/var/quil_board_info.json";

// The LAN and WAN addresses follow the platform's usual rule for boards
// with one factory base address: the kernel gives the Ethernet device (and
// so the LAN bridge) base + 1, and the WAN address is the LAN address + 1.
// As with the platform's MAC helper, the sum is taken over the lower three
// bytes (the device part) and wraps there, so the vendor prefix never changes.
void mac_add(const unsigned char *mac, unsigned add, unsigned char *out);
constexpr unsigned lan_mac_offset = 1;
constexpr unsigned wan_mac_offset = 2;

// 12 upper-case hexadecimal digits without separators (out: 13 bytes).
void format_mac(const unsigned char *mac, char *out);

// Builds {"mac_internal":..,"serial_number":..,"mac_wan":..,"board_version":..,"mac_lan":..}
// into out without a line end. Returns 0, or -1 when it does not fit.
int format_board_info(const board_identity *identity, char *out, size_t out_cap);

// Replaces PATH whole with TEXT (written to a temporary file beside it,
// then renamed), so readers never see a torn file. Returns 0 or -1 (reported).
int write_file_atomically(const char *path, const char *text);
