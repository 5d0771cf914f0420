// uci: command-line access to the configuration store.
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"

// Reads the options that precede the verb, applies them to a new session and hands the remaining
// arguments to run_command(), whose status becomes the exit status.
int main(int argc, char **argv) {
  uci_cli::Session session;
  session.cursor = uci::Cursor("/etc/config", "/tmp/.uci");
  int i = 1;
  // Stops at the first argument that is not an option; a lone dash also ends the options.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; ++i) {
    const char *opt = argv[i];
    if (std::strcmp(opt, "-q") == 0) {
      session.quiet = true;
    } else if (std::strcmp(opt, "-n") == 0) {
      session.name_anonymous = true;
    } else if (std::strcmp(opt, "-N") == 0) {
      session.name_anonymous = false;
    } else if ((std::strcmp(opt, "-c") == 0 || std::strcmp(opt, "-P") == 0) && i + 1 < argc) {
      if (opt[1] == 'c')
        session.cursor.set_confdir(argv[++i]);
      else
        session.cursor.set_savedir(argv[++i]);
    } else {
      uci_cli::print_usage();
      return uci_cli::usage;
    }
  }
  if (i >= argc) {
    uci_cli::print_usage();
    return uci_cli::usage;
  }
  // The check above leaves at least the verb, which run_command() reads as args[0].
  std::vector<std::string> args(argv + i, argv + argc);
  return uci_cli::run_command(session, args, false);
}
