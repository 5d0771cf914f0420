#include "log.h"

#include <cstdarg>
#include <cstdio>

static char log_title[32] = "MAINPROCESS";

void set_log_title(const char *title) { snprintf(log_title, sizeof log_title, "%s", title); }

void log_line(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // One write per line, so lines of the processes do not mix.
  printf("%s: %s\n", log_title, text);
  fflush(stdout);
}
