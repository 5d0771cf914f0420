/*
 * Walks argv once from left to right, storing options in the caller's Options and leaving the
 * remaining words as the command. The helpers share the loop index by pointer: an option with a
 * value moves it onto that value, and the loop's own increment then steps past it. Checks that
 * involve several options wait until the whole line is read. An error ends parsing at once, and
 * fields set before it keep their new values.
 */
#include "options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sandbox {

void print_usage(const char *program) {
  std::fprintf(
      stderr,
      "usage: %s [--rootfs DIR] [--boot] [--pid-file FILE] [--forward HOSTPORT:ROUTERPORT]...\n"
      "          [--env NAME=VALUE]... [--hostname NAME] [--user-ns-of PID] [-- COMMAND ARGS...]\n"
      "       %s --enter PID [--] COMMAND ARGS...\n"
      "       %s --link PID:INTERFACE:ADDRESS/PREFIX PID:INTERFACE:ADDRESS/PREFIX\n",
      program, program, program);
}

namespace {

// The next word is taken whatever it looks like, so "--hostname --boot" sets the host name to
// "--boot". On failure the index stays on the option.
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
  // Empty text needs its own test because strtol then stops on the terminator, as it does after a
  // full number. "12x" stops at the x and is refused. Zero is refused too, which lets 0 in Options
  // mean that no pid was given.
  if (text.empty() || *end != '\0' || value <= 0 || value > 0x3fffffff) return false;
  *pid = static_cast<int>(value);
  return true;
}

bool take_pid(int argc, char **argv, int *i, int *pid) {
  std::string value;
  if (!take_value(argc, argv, i, &value)) return false;
  if (parse_pid(value, pid)) return true;
  // take_value has moved the index onto the value, so the option's name is one word back.
  std::fprintf(stderr, "router-sandbox: %s wants a process id, got '%s'\n", argv[*i - 1],
               value.c_str());
  return false;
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
    } else if (arg == "--rootfs") {
      if (!take_value(argc, argv, &i, &options->rootfs)) return false;
    } else if (arg == "--pid-file") {
      if (!take_value(argc, argv, &i, &options->pid_file)) return false;
    } else if (arg == "--hostname") {
      if (!take_value(argc, argv, &i, &options->hostname)) return false;
    } else if (arg == "--env") {
      if (!take_value(argc, argv, &i, &value)) return false;
      // "A=" passes with an empty value, while "=x" has no name and is refused.
      if (value.find('=') == std::string::npos || value[0] == '=') {
        std::fprintf(stderr, "router-sandbox: --env wants NAME=VALUE, got '%s'\n", value.c_str());
        return false;
      }
      options->env.push_back(value);
    } else if (arg == "--forward") {
      if (!take_value(argc, argv, &i, &value)) return false;
      ForwardRule rule;
      if (!parse_forward_rule(value, &rule)) {
        std::fprintf(stderr, "router-sandbox: --forward wants HOSTPORT:ROUTERPORT, got '%s'\n",
                     value.c_str());
        return false;
      }
      // Only the host port must be unique: 8080:80 with 8081:80 is accepted, 8080:80 with 8080:81
      // is not.
      for (const ForwardRule &other : options->forwards) {
        if (other.host_port == rule.host_port) {
          std::fprintf(stderr, "router-sandbox: host port %u is forwarded twice\n", rule.host_port);
          return false;
        }
      }
      options->forwards.push_back(rule);
    } else if (arg == "--user-ns-of") {
      if (!take_pid(argc, argv, &i, &options->user_ns_of)) return false;
    } else if (arg == "--enter") {
      if (!take_pid(argc, argv, &i, &options->enter_pid)) return false;
    } else if (arg == "--link") {
      // Checked once for both ends, so the increments below stay within argv: with --link at index
      // 1, argc must be at least 4.
      if (i + 2 >= argc) {
        std::fprintf(stderr,
                     "router-sandbox: --link needs two ends PID:INTERFACE:ADDRESS/PREFIX\n");
        return false;
      }
      for (int end = 0; end < 2; ++end) {
        LinkEnd parsed;
        if (!parse_link_end(argv[++i], &parsed)) return false;
        options->link.push_back(parsed);
      }
    } else if (arg == "-h" || arg == "--help") {
      print_usage(argv[0]);
      std::exit(0);
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "router-sandbox: unknown option '%s'\n", arg.c_str());
      print_usage(argv[0]);
      return false;
    } else {
      // The index stays on this word, whereas "--" is stepped over. Later words belong to the
      // command even if they look like options.
      break;  // first word of the command
    }
  }
  for (; i < argc; ++i) options->command.push_back(argv[i]);
  if (options->enter_pid && options->command.empty()) {
    std::fprintf(stderr, "router-sandbox: --enter needs a command\n");
    return false;
  }
  if (!options->link.empty() && (options->enter_pid || !options->command.empty())) {
    std::fprintf(stderr, "router-sandbox: --link takes no command\n");
    return false;
  }
  return true;
}

}  // namespace sandbox
