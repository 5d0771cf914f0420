#include "platform/pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

bool open_pseudo_terminal(const std::string &link, PseudoTerminal *terminal) {
  PseudoTerminal t;
  t.master = posix_openpt(O_RDWR | O_NOCTTY);
  bool ok = t.master >= 0 && grantpt(t.master) == 0 && unlockpt(t.master) == 0;
  if (ok) {
    t.name = ptsname(t.master);
    t.slave = open(t.name.c_str(), O_RDWR | O_NOCTTY);
    ok = t.slave >= 0;
  }
  if (ok) {
    struct termios settings;
    ok = tcgetattr(t.slave, &settings) == 0;
    cfmakeraw(&settings);
    ok = ok && tcsetattr(t.slave, TCSANOW, &settings) == 0;
  }
  if (ok) {
    std::string temporary = link + ".new";
    unlink(temporary.c_str());
    ok = symlink(t.name.c_str(), temporary.c_str()) == 0 &&
         rename(temporary.c_str(), link.c_str()) == 0;
  }
  if (!ok) {
    int saved = errno;
    if (t.slave >= 0) close(t.slave);
    if (t.master >= 0) close(t.master);
    errno = saved;
    return false;
  }
  *terminal = t;
  return true;
}

void close_pseudo_terminal(PseudoTerminal *terminal, const std::string &link) {
  unlink(link.c_str());
  if (terminal->master >= 0) close(terminal->master);
  if (terminal->slave >= 0) close(terminal->slave);
  *terminal = PseudoTerminal();
}

}  // namespace platform
