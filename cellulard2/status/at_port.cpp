#include "at_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int open_at_port(const char *path) {
  int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct termios settings;
  if (tcgetattr(fd, &settings) != 0) {
    // close may overwrite errno, which the caller needs for the reason.
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  cfmakeraw(&settings);
  cfsetispeed(&settings, B115200);
  cfsetospeed(&settings, B115200);
  // CLOCAL ignores the modem control lines and CREAD enables the receiver; hardware flow control
  // is switched off next.
  settings.c_cflag |= CLOCAL | CREAD;
  settings.c_cflag &= ~CRTSCTS;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &settings);
  tcflush(fd, TCIOFLUSH);
  return fd;
}

void close_at_port(int fd) {
  if (fd >= 0) close(fd);
}

// The monotonic clock keeps deadlines right when the system time is changed.
static long now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// OK and ERROR must fill the whole line, so an answer that merely contains them does not end the
// command. The other two carry details and match by prefix.
static bool is_final_line(const char *line) {
  return strcmp(line, "OK") == 0 || strcmp(line, "ERROR") == 0 ||
         strncmp(line, "+CME ERROR:", 11) == 0 || strncmp(line, "+CMS ERROR:", 11) == 0;
}

static at_result write_all(int fd, const char *text, size_t length, long deadline) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, text + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return at_failed;
    long left = deadline - now_ms();
    if (left <= 0) return at_silent;
    struct pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return at_failed;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return at_failed;
  }
  return at_ok;
}

at_result at_command(int fd, const char *command, char *answer, size_t capacity, int timeout_ms) {
  size_t used = 0;
  answer[0] = '\0';
  // Whatever arrived since the last command (unsolicited codes, a late
  // answer) is not part of this answer.
  tcflush(fd, TCIFLUSH);

  long deadline = now_ms() + timeout_ms;
  char line[128];
  size_t line_length = 0;
  bool got_bytes = false;

  at_result result = write_all(fd, command, strlen(command), deadline);
  if (result == at_ok) result = write_all(fd, "\r", 1, deadline);
  if (result != at_ok) return result;

  for (;;) {
    long left = deadline - now_ms();
    if (left <= 0) return got_bytes ? at_timeout : at_silent;
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return at_failed;
    }
    if (ready == 0) continue;
    if (p.revents & (POLLERR | POLLNVAL)) return at_failed;
    char buffer[256];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return at_failed;  // hung up: the modem went away
    got_bytes = true;
    for (ssize_t i = 0; i < n; i++) {
      char c = buffer[i] ? buffer[i] : '?';
      if (used + 1 < capacity) {
        answer[used++] = c;
        answer[used] = '\0';
      }
      if (c == '\r' || c == '\n') {
        line[line_length] = '\0';
        if (line_length && is_final_line(line)) return strcmp(line, "OK") == 0 ? at_ok : at_error;
        line_length = 0;
      } else if (line_length + 1 < sizeof line) {
        line[line_length++] = c;
      }
    }
  }
}
