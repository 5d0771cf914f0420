// modbus-rtu-to-tcp: a Modbus TCP server that passes each client's request
// on as an RTU frame on one serial line and returns the device's reply.
// Settings: built-in defaults, the package modbus-rtu-to-tcp (-c), then the
// command line (command_line.h).
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "command_line.h"
#include "gateway.h"
#include "log.h"
#include "serial_line.h"
#include "settings.h"
#include "tcp_listener.h"
#include "uci_config.h"

namespace {

// The handler only stores this flag; gateway_run reads it through a pointer before each wait.
volatile sig_atomic_t stop_requested = 0;
void on_stop(int) { stop_requested = 1; }

}  // namespace

// Settings are complete before the serial line and then the listening socket are opened, and the
// loop runs last. Exits with 2 for a bad command line, 1 when startup or the loop fails, and 0
// after help or a requested stop.
int main(int argc, char **argv) {
  command_line line;
  switch (parse_command_line(argc, argv, &line)) {
    case command_line_help: print_usage(argv[0]); return 0;
    case command_line_bad: print_usage(argv[0]); return 2;
    case command_line_ok: break;
  }
  log_set_level(line.log_level);
  // A log file that cannot be opened is not fatal: messages still go to standard error.
  if (line.log_name && log_set_file(line.log_name) != 0)
    log_message(log_warning, "cannot log to /var/log/%s", line.log_name);

  gateway_settings settings;
  settings_defaults(&settings);
  if (line.confdir && cfg_read_file(&settings, line.confdir) == 0) {
    settings_clamp(&settings);
    // Keeps the low 16 bits, so 66038 would become 502 and 65536 would become 0, which asks for a
    // free port.
    settings.serverport &= 0xFFFF;
  }
  apply_command_line(&line, &settings);

  char error[1200];
  // Checked before the line is opened; gateway_run also divides by this speed to get the time of
  // one character.
  if (!serial_speed_known(settings.ttyspeed)) {
    log_message(log_error, "cannot start: %d bit/s is not a standard serial line rate",
                settings.ttyspeed);
    return 1;
  }
  serial_mode mode = serial_parse_mode(settings.ttymode);
  int serial_fd = serial_open(settings.ttyport, settings.ttyspeed, mode, settings.trxcntl == 1,
                              error, sizeof error);
  if (serial_fd < 0) {
    log_message(log_error, "cannot start: %s", error);
    return 1;
  }
  int listen_fd = tcp_listen(settings.serveraddr, settings.serverport, error, sizeof error);
  if (listen_fd < 0) {
    log_message(log_error, "cannot start: %s", error);
    return 1;
  }

  // Port 0 (a package without serverport) takes whatever port is free: the
  // log says which.
  struct sockaddr_storage bound;
  socklen_t bound_length = sizeof bound;
  int port = settings.serverport;
  // If the query fails, the log shows the configured port instead.
  if (getsockname(listen_fd, reinterpret_cast<sockaddr *>(&bound), &bound_length) == 0)
    port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port
                                             : reinterpret_cast<sockaddr_in *>(&bound)->sin_port);

  // The handlers must be in place before gateway_run. A signal that arrives before its loop starts
  // is not lost, because the flag is tested ahead of the first wait.
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Without this, a log line written to a closed standard error pipe would end the process.
  signal(SIGPIPE, SIG_IGN);

  log_message(log_notice, "serving %s port %d; serial line %s at %d bit/s, %d%c%d%s",
              settings.serveraddr, port, settings.ttyport, settings.ttyspeed, mode.data_bits,
              mode.parity, mode.stop_bits, settings.trxcntl == 1 ? ", RTS while sending" : "");
  log_message(log_notice,
              "at most %d clients, %d retries, pause %d ms, reply wait %d ms, idle timeout %d s",
              settings.maxconn, settings.maxtry, settings.rqstpause, settings.respwait,
              settings.conntimeout);
  int result = gateway_run(&settings, listen_fd, serial_fd, &stop_requested);
  log_message(log_notice, "stopping");
  // gateway_run closes the client sockets itself but leaves these two descriptors to its caller.
  close(listen_fd);
  close(serial_fd);
  return result;
}
