#include "command_line.h"

#include <errno.h>
#include <getopt.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "log.h"

namespace {

struct number_flag {
  char letter;
  const char *name;
  int gateway_settings::*field;
  int minimum;
  int maximum;
};
// The limited settings take their limits from the settings' own table.
number_flag number_flags[] = {
    {'s', "speed", &gateway_settings::ttyspeed, 50, 4000000},
    {'t', "trxcntl", &gateway_settings::trxcntl, 0, 1},
    {'P', "port", &gateway_settings::serverport, 0, 65535},
    {'C', "maxconn", &gateway_settings::maxconn, 0, 0},
    {'N', "maxtry", &gateway_settings::maxtry, 0, 0},
    {'R', "rqstpause", &gateway_settings::rqstpause, 0, 0},
    {'W', "respwait", &gateway_settings::respwait, 0, 0},
    {'T', "conntimeout", &gateway_settings::conntimeout, 0, 0},
};
constexpr int number_flag_count = sizeof number_flags / sizeof number_flags[0];

struct text_flag {
  char letter;
  char (gateway_settings::*field)[setting_text_size];
};
const text_flag text_flags[] = {
    {'p', &gateway_settings::ttyport},
    {'m', &gateway_settings::ttymode},
    {'A', &gateway_settings::serveraddr},
};
constexpr int text_flag_count = sizeof text_flags / sizeof text_flags[0];

void fill_limits() {
  for (number_flag &flag : number_flags)
    for (int i = 0; i < setting_limit_count; i++)
      if (setting_limits[i].field == flag.field) {
        flag.minimum = setting_limits[i].minimum;
        flag.maximum = setting_limits[i].maximum;
      }
}

bool parse_decimal(const char *text, int minimum, int maximum, int *value) {
  char *end = nullptr;
  errno = 0;
  long number = strtol(text, &end, 10);
  if (!text[0] || *end || errno == ERANGE || number < minimum || number > maximum) return false;
  *value = static_cast<int>(number);
  return true;
}

}  // namespace

void print_usage(const char *program) {
  fprintf(stderr,
          "usage: %s [-c CONFDIR] [-p DEVICE] [-s SPEED] [-m MODE] [-t TRXCNTL]\n"
          "          [-A ADDRESS] [-P PORT] [-C MAXCONN] [-N MAXTRY] [-R RQSTPAUSE]\n"
          "          [-W RESPWAIT] [-T CONNTIMEOUT] [-v LEVEL] [-L LOGNAME] [-h]\n"
          "  -c CONFDIR      read the package modbus-rtu-to-tcp from CONFDIR\n"
          "  -p DEVICE       serial device (/dev/ttyS0)\n"
          "  -s SPEED        line rate in bit/s, a standard rate from 50 to 4000000 (19200)\n"
          "  -m MODE         data bits, parity, stop bits (8N1)\n"
          "  -t TRXCNTL      RS-485 direction control: 0 none, 1 RTS while sending (0)\n"
          "  -A ADDRESS      IPv6 or IPv4 address to listen on (0.0.0.0)\n"
          "  -P PORT         TCP port, 0 to 65535 (502)\n"
          "  -C MAXCONN      most clients at once, 1 to 128 (32)\n"
          "  -N MAXTRY       retries of a request, 0 to 15 (3)\n"
          "  -R RQSTPAUSE    pause between requests, 1 to 10000 ms (100)\n"
          "  -W RESPWAIT     wait for a reply, 1 to 10000 ms (500)\n"
          "  -T CONNTIMEOUT  idle connection timeout, 0 (none) to 1000 s (60)\n"
          "  -v LEVEL        log level, 0 (errors) to 9 (every byte) (2)\n"
          "  -L LOGNAME      also log to /var/log/LOGNAME\n"
          "Options override the package's values.\n",
          program);
}

command_line_result parse_command_line(int argc, char **argv, command_line *line) {
  fill_limits();
  memset(line, 0, sizeof *line);
  line->log_level = log_notice;
  optind = 1;
  opterr = 0;
  int option;
  while ((option = getopt(argc, argv, ":c:p:s:m:t:A:P:C:N:R:W:T:v:L:h")) != -1) {
    if (option == 'h') return command_line_help;
    if (option == '?' || option == ':') {
      fprintf(stderr, "%s: %s -%c\n", argv[0],
              option == '?' ? "unknown option" : "missing value for", optopt);
      return command_line_bad;
    }
    if (option == 'c') {
      line->confdir = optarg;
      continue;
    }
    if (option == 'L') {
      line->log_name = optarg;
      continue;
    }
    if (option == 'v') {
      if (!parse_decimal(optarg, 0, 9, &line->log_level)) {
        fprintf(stderr, "%s: log level \"%s\" is not 0 to 9\n", argv[0], optarg);
        return command_line_bad;
      }
      continue;
    }
    bool known = false;
    for (int i = 0; i < text_flag_count && !known; i++) {
      if (text_flags[i].letter != option) continue;
      if (strlen(optarg) >= setting_text_size) {
        fprintf(stderr, "%s: the value of -%c is longer than %d characters\n", argv[0], option,
                setting_text_size - 1);
        return command_line_bad;
      }
      strcpy(line->overrides.*text_flags[i].field, optarg);
      line->given[i] = known = true;
    }
    for (int i = 0; i < number_flag_count && !known; i++) {
      const number_flag &flag = number_flags[i];
      if (flag.letter != option) continue;
      if (!parse_decimal(optarg, flag.minimum, flag.maximum, &(line->overrides.*flag.field))) {
        fprintf(stderr, "%s: %s \"%s\" is not a whole number from %d to %d\n", argv[0], flag.name,
                optarg, flag.minimum, flag.maximum);
        return command_line_bad;
      }
      line->given[text_flag_count + i] = known = true;
    }
  }
  if (optind < argc) {
    fprintf(stderr, "%s: unexpected argument \"%s\"\n", argv[0], argv[optind]);
    return command_line_bad;
  }
  return command_line_ok;
}

void apply_command_line(const command_line *line, gateway_settings *settings) {
  for (int i = 0; i < text_flag_count; i++)
    if (line->given[i])
      strcpy(settings->*text_flags[i].field, line->overrides.*text_flags[i].field);
  for (int i = 0; i < number_flag_count; i++)
    if (line->given[text_flag_count + i])
      settings->*number_flags[i].field = line->overrides.*number_flags[i].field;
}
