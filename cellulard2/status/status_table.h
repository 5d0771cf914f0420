// The status table of the main process: one row per slot (0 LTE1, 1 LTE2),
// written by the status-channel subscriber and read by the bus thread,
// always under status_table_lock.
#pragma once

#include <pthread.h>

#include <cstddef>

#include "status_json.h"
#include "status_record.h"

constexpr int status_slot_count = 2;
constexpr const char *modem_table_path = "/var/quil_modems.json";

struct status_row {
  status_record record;
  char port[64];  // the slot's AT port, "/dev/ttyUSB2"
  char slot[8];   // "LTE1", "LTE2"
  bool in_use;    // the modem table named an AT port at start
};

extern status_row status_table[status_slot_count];
extern pthread_mutex_t status_table_lock;

// What status_table_init() returns when the modem table cannot be read.
constexpr int status_table_unreadable = -1;

// Sets the rows in use from the modem table at PATH (read once; the set is
// fixed until the daemon restarts). Returns the number of rows in use, or
// status_table_unreadable (then no row is in use).
int status_table_init(const char *path);

// Stores the records of a status channel message (JSON array text) in the
// rows named by their "device". Returns the number of records stored.
int status_table_store(const char *message);

// JSON array text of the rows in use, in slot order, as the bus replies it.
status_json_result status_table_reply(char *out, size_t capacity);
