// The gateway's command line:
//
//   modbus-rtu-to-tcp [-c CONFDIR] [-p DEVICE] [-s SPEED] [-m MODE] [-t TRXCNTL]
//                     [-A ADDRESS] [-P PORT] [-C MAXCONN] [-N MAXTRY]
//                     [-R RQSTPAUSE] [-W RESPWAIT] [-T CONNTIMEOUT]
//                     [-v LEVEL] [-L LOGNAME] [-h]
//
// -c reads the package modbus-rtu-to-tcp from CONFDIR; the other options
// then override what it set.
#pragma once

#include "settings.h"

struct command_line {
  const char *confdir;  // NULL: built-in defaults only
  int log_level;
  const char *log_name;  // NULL: no log file
  // Each option given, applied over the package's values.
  gateway_settings overrides;
  bool given[16];
};

enum command_line_result { command_line_ok, command_line_help, command_line_bad };

// Parses ARGV into LINE. A value that is not a number, or is outside its
// limits, is refused with a message on standard error.
command_line_result parse_command_line(int argc, char **argv, command_line *line);

// Applies the options given over SETTINGS.
void apply_command_line(const command_line *line, gateway_settings *settings);

void print_usage(const char *program);
