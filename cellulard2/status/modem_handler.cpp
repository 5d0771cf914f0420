#include "modem_handler.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "at_port.h"
#include "log.h"
#include "status_channel.h"
#include "status_query.h"

void run_modem_handler(const engine_settings *settings, const engine_modem *modem,
                       const char *endpoint, volatile sig_atomic_t *terminate) {
  status_publisher publisher = {nullptr, nullptr};
  status_publisher_open(&publisher, endpoint);
  status_publisher_wait(&publisher, 2000);
  log_line("handling %s", modem->device);

  // Problems are logged when they start and when they end, not every pass.
  enum { state_fine, state_no_port, state_no_answer } state = state_fine;
  status_record record;
  clear_status_record(&record);
  while (!*terminate) {
    int fd = open_at_port(modem->device);
    if (fd < 0) {
      if (state != state_no_port) log_line("cannot open %s: %s", modem->device, strerror(errno));
      state = state_no_port;
    } else {
      query_result result = run_status_query(fd, &record);
      close_at_port(fd);
      if (result == query_ok) {
        if (state != state_fine) log_line("modem answers again");
        state = state_fine;
        if (status_publish(&publisher, &record, modem->name) != channel_ok)
          log_line("status not published");
      } else {
        if (state != state_no_answer) log_line("modem does not answer the status query");
        state = state_no_answer;
      }
    }
    if (*terminate) break;
    sleep(static_cast<unsigned>(modem_delaytime(settings, modem)));
  }
  status_publisher_close(&publisher);
}
