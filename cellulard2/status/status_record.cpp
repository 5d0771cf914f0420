/*
 * Zeroes a record and fills its fixed text fields, keeping each text terminated when cut.
 */
#include "status_record.h"

#include <cstring>

void clear_status_record(status_record *record) { memset(record, 0, sizeof *record); }

void set_record_text(char *field, size_t capacity, const char *text) {
  size_t length = strnlen(text, capacity - 1);
  memcpy(field, text, length);
  field[length] = '\0';
}
