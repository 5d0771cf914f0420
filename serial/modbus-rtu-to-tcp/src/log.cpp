/*
 * Formats each message once, then writes it to standard error and, once a file has been opened, to
 * that file behind a local time stamp. Byte dumps take the same path, so one level setting governs
 * both.
 */
#include "log.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

namespace {

int current_level = log_notice;
FILE *log_file = nullptr;

}  // namespace

void log_set_level(int level) { current_level = level; }
int log_level() { return current_level; }

// The new file is opened before the old one is closed, so a failed call leaves the current log in
// place.
int log_set_file(const char *name) {
  if (!name[0] || strchr(name, '/')) return -1;
  char path[1100];
  snprintf(path, sizeof path, "/var/log/%s", name);
  FILE *file = fopen(path, "a");
  if (!file) return -1;
  setvbuf(file, nullptr, _IOLBF, 0);
  if (log_file) fclose(log_file);
  log_file = file;
  return 0;
}

void log_message(int level, const char *format, ...) {
  if (level > current_level) return;
  char text[1400];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // One write per line: the service manager takes each line as one record.
  fprintf(stderr, "%s\n", text);
  if (log_file) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm local;
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", localtime_r(&now, &local));
    fprintf(log_file, "%s %s\n", stamp, text);
  }
}

void log_bytes(const char *prefix, const unsigned char *data, unsigned long length) {
  if (current_level < log_trace) return;
  char text[1024];
  size_t used = 0;
  // Each byte takes three characters, so the dump stops after 340 bytes (1020 characters) with
  // room left for the terminator.
  for (unsigned long i = 0; i < length && used + 4 < sizeof text; i++)
    used += snprintf(text + used, sizeof text - used, " %02x", data[i]);
  text[used] = 0;
  log_message(log_trace, "%s:%s", prefix, text);
}
