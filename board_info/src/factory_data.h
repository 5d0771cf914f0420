// Reading the board's identity from the factory-data flash partition.
#pragma once

#include <cstddef>

// Where the fields sit in the partition.
constexpr size_t factory_mac_offset = 16;
constexpr size_t factory_mac_length = 6;
constexpr size_t factory_serial_offset = 92;
constexpr size_t factory_serial_capacity = 56;  // up to the board version field
constexpr size_t factory_version_offset = 148;
constexpr size_t factory_version_capacity = 64;
constexpr size_t factory_data_size = 4096;
// A partition shorter than this does not hold every field.
constexpr size_t factory_min_size = factory_version_offset + factory_version_capacity;

struct board_identity {
  unsigned char base_mac[factory_mac_length];
  char serial_number[factory_serial_capacity];   // "" when the field is unusable
  char board_version[factory_version_capacity];  // "" when the field is unusable
};

// Result codes of read_factory_data().
enum {
  factory_ok = 0,
  factory_text_fault = 1,  // identity filled, but a text field was unusable (reported)
  factory_missing = -1,    // partition could not be opened or read
  factory_short = -2,      // partition ends before the last field
};

// Finds the character device of the "hard_config" partition through
// PROC_MTD (normally /proc/mtd); falls back to /dev/mtd2 when the table is
// absent or does not name it. Writes the path into out (capacity out_cap).
void find_factory_partition(const char *proc_mtd, char *out, size_t out_cap);

// Reads and checks the partition at PATH. Every problem is described on
// standard error, naming the field and offset.
int read_factory_data(const char *path, board_identity *identity);

// Parses the identity out of an in-memory copy of the partition.
int parse_factory_data(const unsigned char *data, size_t size, board_identity *identity);
