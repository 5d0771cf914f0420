// The gateway's log: levels 0 (errors only) to 9 (every byte on the
// line), to standard error and, when set, to a file under /var/log.
#pragma once

enum {
  log_error = 0,
  log_warning = 1,
  log_notice = 2,  // start, stop, clients coming and going
  log_info = 3,    // requests that failed, retries
  log_debug = 5,   // every request and reply
  log_trace = 9,   // the bytes on the line
};

// Messages above LEVEL are dropped; the default is log_notice.
void log_set_level(int level);
int log_level();
// Also appends to /var/log/NAME (NAME without '/'); 0 when it opened.
int log_set_file(const char *name);

void log_message(int level, const char *format, ...) __attribute__((format(printf, 2, 3)));
// "PREFIX: 01 03 00 00 ..." at log_trace.
void log_bytes(const char *prefix, const unsigned char *data, unsigned long length);
