// modem-sim: one port of a simulated cellular modem on a pseudo-terminal.
//
//   modem-sim --type EC2x|EC200T --link PATH [--port at|modem|qmi]
//             [--answers FILE] [--journal FILE]
//
// PATH becomes a symbolic link to the terminal, where the modem's port
// would be (/dev/ttyUSB2). The answers file is read again whenever it
// changes, so a test can change what the modem says while it runs; with
// "state = vanish" the terminal goes away and the link is removed, and it
// comes back (as a new terminal) when the state changes again.
//
// Ports: `at` (the default) answers AT commands; `modem`, the PPP port,
// answers them too and carries a call after CONNECT until the last client
// closes the port (a hang-up, as the module drops the call when DTR
// drops); `qmi` is the control device (sim_qmi.h). The journal gets every
// command or request received, one per line, as it arrived.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <string>

#include <platform/pseudo_terminal.h>

#include "sim_answers.h"
#include "sim_qmi.h"

namespace {

volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

enum port_kind { port_at, port_modem, port_qmi };

// Opens the port's line and publishes it at `link`. The AT port's device side
// stays open, so the master never sees a hang-up between clients; the
// others' is closed, so that a hang-up shows no client has the port.
int open_terminal(platform::PseudoTerminal *t, const char *link, bool keep_slave) {
  if (!platform::open_pseudo_terminal(link, t)) {
    fprintf(stderr, "modem-sim: cannot make %s: %s\n", link, strerror(errno));
    return -1;
  }
  if (!keep_slave) {
    close(t->slave);
    t->slave = -1;
  }
  fcntl(t->master, F_SETFL, fcntl(t->master, F_GETFL) | O_NONBLOCK);
  printf("modem-sim: %s -> %s\n", link, t->name.c_str());
  fflush(stdout);
  return 0;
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

void journal(const char *path, const char *line) {
  if (!path) return;
  FILE *file = fopen(path, "a");
  if (!file) return;
  fprintf(file, "%s\n", line);
  fclose(file);
}

}  // namespace

int main(int argc, char **argv) {
  const char *type = nullptr, *link = nullptr, *answers_path = nullptr, *journal_path = nullptr;
  const char *port_name = "at";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--type") == 0)
      type = argv[i + 1];
    else if (strcmp(argv[i], "--link") == 0)
      link = argv[i + 1];
    else if (strcmp(argv[i], "--answers") == 0)
      answers_path = argv[i + 1];
    else if (strcmp(argv[i], "--journal") == 0)
      journal_path = argv[i + 1];
    else if (strcmp(argv[i], "--port") == 0)
      port_name = argv[i + 1];
  }
  port_kind port = strcmp(port_name, "modem") == 0 ? port_modem
                   : strcmp(port_name, "qmi") == 0 ? port_qmi
                                                   : port_at;
  sim_answers answers;
  if (!type || !link || sim_answers_init(&answers, type) != 0 ||
      (port == port_at && strcmp(port_name, "at") != 0)) {
    fprintf(stderr,
            "usage: %s --type EC2x|EC200T --link PATH [--port at|modem|qmi] [--answers FILE] "
            "[--journal FILE]\n",
            argv[0]);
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

  sim_modem modem;
  sim_qmi qmi;
  platform::PseudoTerminal t;
  char command[512];
  size_t command_length = 0;
  while (!stop_requested) {
    refresh_answers(&answers, answers_path, &seen);
    if (answers.state == sim_vanish) {
      if (t.master >= 0) platform::close_pseudo_terminal(&t, link);
      usleep(50 * 1000);
      continue;
    }
    if (t.master < 0) {
      if (open_terminal(&t, link, port == port_at) != 0) return 1;
      modem = sim_modem();  // a modem that comes back starts afresh
      qmi = sim_qmi();
      command_length = 0;
    }
    struct pollfd p = {t.master, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    if (!(p.revents & POLLIN)) {
      if (p.revents & POLLHUP) {  // no client has the port open: a call ends
        modem.in_call = false;
        command_length = 0;
        usleep(20 * 1000);
      }
      continue;
    }
    char buffer[256];
    ssize_t n = read(t.master, buffer, sizeof buffer);
    if (n <= 0) continue;
    if (modem.in_call) continue;  // data of the call, not commands
    for (ssize_t i = 0; i < n; i++) {
      char c = buffer[i];
      char end = port == port_qmi ? '\n' : '\r';
      if (c != end) {
        if (c != '\n' && command_length + 1 < sizeof command) command[command_length++] = c;
        continue;
      }
      command[command_length] = '\0';
      command_length = 0;
      if (!command[0]) continue;
      journal(journal_path, command);
      refresh_answers(&answers, answers_path, &seen);
      if (port == port_qmi) {
        std::string answer = sim_qmi_respond(&answers, &qmi, command);
        if (!answer.empty()) {
          answer += "\n";
          write_all(t.master, answer.data(), answer.size());
        }
        continue;
      }
      char out[2048];
      size_t length = sim_respond(&answers, &modem, command, out, sizeof out);
      write_all(t.master, out, length);
      if (modem.in_call) break;  // what follows the dial belongs to the call
    }
  }
  platform::close_pseudo_terminal(&t, link);
  return 0;
}
