// Progress lines on standard output (the service manager sends them to the
// system log), each starting with the process's title.
#pragma once

// "MAINPROCESS" in the main process, the modem name in a handler.
void set_log_title(const char *title);
void log_line(const char *format, ...) __attribute__((format(printf, 1, 2)));
