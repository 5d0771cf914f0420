// A simulated serial device's line: a pseudo-terminal in raw mode whose
// slave side is published at a path of the router (/dev/ttyS0,
// /dev/ttyUSB2, ...) as a symbolic link, replaced in one step so that a user
// never finds the path missing. The simulators of the modems and of the
// serial devices are at its master side.
#pragma once

#include <string>

namespace platform {

struct PseudoTerminal {
  int master = -1;
  int slave = -1;    // held by the device, so the master sees no hang-up between users
  std::string name;  // the slave's own path (/dev/pts/N)
};

// Opens one and links `link` to its slave. False with errno set when that
// fails; nothing is left open then.
bool open_pseudo_terminal(const std::string &link, PseudoTerminal *terminal);

// Removes the link and closes what is still open.
void close_pseudo_terminal(PseudoTerminal *terminal, const std::string &link);

}  // namespace platform
