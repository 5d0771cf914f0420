// ubus: command-line client of the message bus.
//   ubus [-s SOCKET] [-t TIMEOUT] [-S] [-v] list [-v] [PATTERN]
//   ubus ... call OBJECT METHOD [JSON]
//   ubus ... wait_for OBJECT...
// Exit status: 0, the bus status code of a failed command, 255 when the bus
// is unreachable or the JSON argument does not parse, 254 for bad usage.
#include "reply_format.h"
#include "ubus/client.h"

#include <platform/json.h>

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr int exit_failure = 255;
constexpr int exit_usage = 254;

struct Options {
  std::string socket = ubus::default_socket;
  // Zero or less makes wait_for wait without a deadline.
  int timeout_s = 30;
  bool simple = false;
  bool verbose = false;
};

// Returns the exit status, so main() can print the help and leave in one statement.
int usage(const char *prog) {
  fprintf(stderr,
          "Usage: %s [<options>] <command> [arguments...]\n"
          "Options:\n"
          " -s <socket>:\t\tSet the unix domain socket to connect to\n"
          " -t <timeout>:\t\tSet the timeout (in seconds) for a command to complete\n"
          " -S:\t\t\tUse simplified output (for scripts)\n"
          " -v:\t\t\tMore verbose output\n"
          "\n"
          "Commands:\n"
          " - list [<path>]\t\t\tList objects\n"
          " - call <path> <method> [<message>]\tCall an object method\n"
          " - wait_for <object> [<object>...]\tWait for multiple objects to appear on ubus\n"
          "\n",
          prog);
  return exit_usage;
}

// The argument must be exactly one JSON object (blanks around it allowed).
platform::JsonPtr parse_message(const char *text) {
  // Text that does not parse and valid JSON of another type, such as [1] or 5, both end as null.
  platform::JsonPtr message = platform::parse_json_text(text);
  if (message && !json_object_is_type(message.get(), json_type_object)) message.reset();
  return message;
}

int run_list(ubus::Connection &conn, const Options &opt, int argc, char **argv) {
  std::string pattern = argc > 0 ? argv[0] : "";
  std::vector<ubus::ObjectInfo> objects;
  ubus::Status s = conn.describe(pattern, &objects);
  // Bus status codes double as the command's result; main() prints their text and exits with them.
  if (s != ubus::Status::ok) return static_cast<int>(s);
  for (const auto &obj : objects) {
    if (!opt.verbose) {
      printf("%s\n", obj.name.c_str());
      continue;
    }
    printf("'%s' @%08x\n", obj.name.c_str(), obj.id);
    for (const auto &method : obj.methods) {
      // Built as a JSON object so that the reply formatter can print the signature, for example
      // {"id":"Integer"}. The added strings belong to sig and are freed with it.
      platform::JsonPtr sig(json_object_new_object());
      for (const auto &arg : method.second)
        json_object_object_add(sig.get(), arg.first.c_str(),
                               json_object_new_string(ubus::arg_type_name(arg.second)));
      printf("\t\"%s\":%s\n", method.first.c_str(), ubus::format_reply(sig.get(), false).c_str());
    }
  }
  return 0;
}

int run_call(ubus::Connection &conn, const Options &opt, int argc, char **argv) {
  platform::JsonPtr args;
  // Without a third argument args stays null, and that is what invoke() gets.
  if (argc == 3) {
    args = parse_message(argv[2]);
    if (!args) {
      if (!opt.simple) fprintf(stderr, "Failed to parse message data\n");
      // Negative marks a failure already reported here: main() exits with 255 and adds no bus
      // status text.
      return -1;
    }
  }
  json_object *got = nullptr;
  // Seconds become milliseconds; main() caps the timeout at 86400, so the product of at most
  // 86,400,000 fits an int.
  ubus::Status s = conn.invoke(argv[0], argv[1], args.get(), &got, opt.timeout_s * 1000);
  platform::JsonPtr reply(got);
  // Printed whatever the status is, so a reply that comes with a failed call is still shown.
  if (reply) printf("%s\n", ubus::format_reply(reply.get(), !opt.simple).c_str());
  return static_cast<int>(s);
}

// Polls the bus by name. `next` only moves forward, so an object once found is not looked up
// again, even if it disappears while later ones are awaited.
int run_wait_for(ubus::Connection &conn, const Options &opt, int argc, char **argv) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers all the objects together, not each of them.
  const auto deadline = Clock::now() + std::chrono::seconds(opt.timeout_s);
  for (int next = 0;;) {
    uint32_t id;
    ubus::Status s = ubus::Status::ok;
    while (next < argc && (s = conn.lookup(argv[next], &id)) == ubus::Status::ok) next++;
    if (next == argc) return 0;
    // Only a missing object is worth another try; other errors end the wait at once.
    if (s != ubus::Status::not_found) return static_cast<int>(s);
    // Tested after the lookups, so objects already present are found however short the timeout is.
    if (opt.timeout_s > 0 && Clock::now() >= deadline)
      return static_cast<int>(ubus::Status::timeout);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  const char *prog = argv[0];
  int c;
  // glibc's getopt() also picks up options that follow the command, which lets `list -v` work like
  // `-v list`.
  while ((c = getopt(argc, argv, "s:t:Sv")) != -1) {
    switch (c) {
      case 's': opt.socket = optarg; break;
      case 't': opt.timeout_s = std::min(atoi(optarg), 86400); break;
      case 'S': opt.simple = true; break;
      case 'v': opt.verbose = true; break;
      default: return usage(prog);
    }
  }
  // Skips the options and then the command word, so the run functions see their first argument as
  // argv[0].
  argc -= optind;
  argv += optind;
  if (argc < 1) return usage(prog);
  std::string command = argv[0];
  argc--;
  argv++;

  // Argument counts are settled here; run_call() and run_wait_for() index argv relying on it. A
  // wrong count leaves run null and ends in the usage text before the bus is contacted.
  int (*run)(ubus::Connection &, const Options &, int, char **) = nullptr;
  if (command == "list" && argc <= 1)
    run = run_list;
  else if (command == "call" && (argc == 2 || argc == 3))
    run = run_call;
  else if (command == "wait_for" && argc >= 1)
    run = run_wait_for;
  if (!run) return usage(prog);

  ubus::Status status;
  auto conn = ubus::connect(opt.socket, &status);
  if (!conn) {
    if (!opt.simple) fprintf(stderr, "Failed to connect to ubus\n");
    return exit_failure;
  }
  int ret = run(*conn, opt, argc, argv);
  // Positive values are bus status codes. Negative ones have had their message printed and become
  // 255 below.
  if (ret > 0 && !opt.simple)
    fprintf(stderr, "Command failed: %s\n", ubus::status_text(static_cast<ubus::Status>(ret)));
  return ret < 0 ? exit_failure : ret;
}
