/*
 * Turns the command line into an Options value in two passes over one index: options up to `--` or
 * the first plain word, then the rest as the command. A bad option, value or process id stops
 * parsing with false, and fields set before that keep their values.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sandbox {

void print_usage(const char *program) {
  std::fprintf(stderr,
               "usage: %s [--rootfs DIR] [--boot] [--isolated-net] [--pid-file FILE]\n"
               "          [--env NAME=VALUE]... [--hostname NAME] [-- COMMAND ARGS...]\n"
               "       %s --enter PID [--] COMMAND ARGS...\n",
               program, program);
}

namespace {

// Moves the caller's index onto the value, so the loop's own increment then steps past it.
bool take_value(int argc, char **argv, int *i, std::string *value) {
  if (*i + 1 >= argc) {
    std::fprintf(stderr, "router-sandbox: %s needs a value\n", argv[*i]);
    return false;
  }
  *value = argv[++*i];
  return true;
}

bool parse_pid(const std::string &text, int *pid) {
  char *end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // Trailing text such as `12x` leaves `end` short of the terminator. Zero is refused because
  // `enter_pid` 0 means not entering. The upper limit keeps the cast within int and also catches
  // overflow, where strtol returns the largest long.
  if (text.empty() || *end != '\0' || value <= 0 || value > 0x3fffffff) return false;
  *pid = static_cast<int>(value);
  return true;
}

}  // namespace

bool parse_options(int argc, char **argv, Options *options) {
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    if (arg == "--") {
      ++i;
      break;
    } else if (arg == "--boot") {
      options->boot = true;
    } else if (arg == "--isolated-net") {
      options->isolated_net = true;
    } else if (arg == "--rootfs") {
      if (!take_value(argc, argv, &i, &options->rootfs)) return false;
    } else if (arg == "--pid-file") {
      if (!take_value(argc, argv, &i, &options->pid_file)) return false;
    } else if (arg == "--hostname") {
      if (!take_value(argc, argv, &i, &options->hostname)) return false;
    } else if (arg == "--env") {
      if (!take_value(argc, argv, &i, &value)) return false;
      // `A=` passes with an empty value; `=x` fails for want of a name.
      if (value.find('=') == std::string::npos || value[0] == '=') {
        std::fprintf(stderr, "router-sandbox: --env wants NAME=VALUE, got '%s'\n", value.c_str());
        return false;
      }
      options->env.push_back(value);
    } else if (arg == "--enter") {
      if (!take_value(argc, argv, &i, &value)) return false;
      if (!parse_pid(value, &options->enter_pid)) {
        std::fprintf(stderr, "router-sandbox: --enter wants a process id, got '%s'\n", value.c_str());
        return false;
      }
    } else if (arg == "-h" || arg == "--help") {
      print_usage(argv[0]);
      std::exit(0);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "router-sandbox: unknown option '%s'\n", arg.c_str());
      print_usage(argv[0]);
      return false;
    } else {
      break;  // first word of the command
    }
  }
  // Option-like words are kept here: `ls --boot` passes `--boot` to ls.
  for (; i < argc; ++i) options->command.push_back(argv[i]);
  if (options->enter_pid && options->command.empty()) {
    std::fprintf(stderr, "router-sandbox: --enter needs a command\n");
    return false;
  }
  return true;
}

}  // namespace sandbox
