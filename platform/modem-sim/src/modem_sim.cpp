// modem-sim: a simulated cellular modem on a pseudo-terminal.
//
//   modem-sim --type EC2x|EC200T --link PATH [--answers FILE]
//
// PATH becomes a symbolic link to the terminal, where the modem's AT port
// would be (/dev/ttyUSB2). The answers file is read again whenever it
// changes, so a test can change what the modem says while it runs; with
// "state = vanish" the terminal goes away and the link is removed, and it
// comes back (as a new terminal) when the state changes again.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "sim_answers.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

struct terminal {
  int master = -1;
  int slave = -1;  // kept open so the master never sees a hang-up between clients
};

int open_terminal(terminal *t, const char *link) {
  t->master = posix_openpt(O_RDWR | O_NOCTTY);
  if (t->master < 0 || grantpt(t->master) != 0 || unlockpt(t->master) != 0) return -1;
  const char *name = ptsname(t->master);
  t->slave = open(name, O_RDWR | O_NOCTTY);
  if (t->slave < 0) return -1;
  struct termios settings;
  tcgetattr(t->slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(t->slave, TCSANOW, &settings);
  fcntl(t->master, F_SETFL, fcntl(t->master, F_GETFL) | O_NONBLOCK);
  // Replace the link in one step.
  char temporary[512];
  snprintf(temporary, sizeof temporary, "%s.new", link);
  unlink(temporary);
  if (symlink(name, temporary) != 0 || rename(temporary, link) != 0) {
    fprintf(stderr, "modem-sim: cannot link %s to %s: %s\n", link, name, strerror(errno));
    return -1;
  }
  printf("modem-sim: %s -> %s\n", link, name);
  fflush(stdout);
  return 0;
}

void close_terminal(terminal *t, const char *link) {
  unlink(link);
  if (t->master >= 0) close(t->master);
  if (t->slave >= 0) close(t->slave);
  t->master = t->slave = -1;
}

// Reloads the answers when the file's identity or time stamp changed.
void refresh_answers(sim_answers *answers, const char *path, struct stat *seen) {
  if (!path) return;
  struct stat now;
  if (stat(path, &now) != 0) memset(&now, 0, sizeof now);
  if (now.st_ino == seen->st_ino && now.st_size == seen->st_size &&
      now.st_mtim.tv_sec == seen->st_mtim.tv_sec && now.st_mtim.tv_nsec == seen->st_mtim.tv_nsec)
    return;
  *seen = now;
  sim_answers_load(answers, path);
}

void write_all(int fd, const char *data, size_t length) {
  while (length) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      usleep(1000);
      continue;
    }
    if (n <= 0) return;
    data += n;
    length -= static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char **argv) {
  const char *type = nullptr, *link = nullptr, *answers_path = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--type") == 0) type = argv[i + 1];
    else if (strcmp(argv[i], "--link") == 0) link = argv[i + 1];
    else if (strcmp(argv[i], "--answers") == 0) answers_path = argv[i + 1];
  }
  sim_answers answers;
  if (!type || !link || sim_answers_init(&answers, type) != 0) {
    fprintf(stderr, "usage: %s --type EC2x|EC200T --link PATH [--answers FILE]\n", argv[0]);
    return 2;
  }
  signal(SIGTERM, on_stop);
  signal(SIGINT, on_stop);
  signal(SIGPIPE, SIG_IGN);
  srand(static_cast<unsigned>(time(nullptr)) ^ static_cast<unsigned>(getpid()));

  struct stat seen;
  memset(&seen, 0, sizeof seen);
  seen.st_ino = static_cast<ino_t>(-1);
  refresh_answers(&answers, answers_path, &seen);

  sim_modem modem = {true, 0};
  terminal t;
  char command[256];
  size_t command_length = 0;
  while (!stop_requested) {
    refresh_answers(&answers, answers_path, &seen);
    if (answers.state == sim_vanish) {
      if (t.master >= 0) close_terminal(&t, link);
      usleep(50 * 1000);
      continue;
    }
    if (t.master < 0) {
      if (open_terminal(&t, link) != 0) return 1;
      modem = {true, 0};  // a modem that comes back starts afresh
      command_length = 0;
    }
    struct pollfd p = {t.master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0 || !(p.revents & POLLIN)) continue;
    char buffer[256];
    ssize_t n = read(t.master, buffer, sizeof buffer);
    if (n <= 0) continue;
    for (ssize_t i = 0; i < n; i++) {
      char c = buffer[i];
      if (c == '\n') continue;
      if (c != '\r') {
        if (command_length + 1 < sizeof command) command[command_length++] = c;
        continue;
      }
      command[command_length] = '\0';
      command_length = 0;
      if (!command[0]) continue;
      refresh_answers(&answers, answers_path, &seen);
      char out[2048];
      size_t length = sim_respond(&answers, &modem, command, out, sizeof out);
      write_all(t.master, out, length);
    }
  }
  close_terminal(&t, link);
  return 0;
}
