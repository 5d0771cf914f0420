// reboot: the simulated router never reboots; the request is recorded in
// the system log so that tests and the log viewer can see it.
#include <platform/system_log.h>

int main() {
  platform::LogRecord record;
  record.facility = 1;  // user
  record.level = 5;     // notice
  record.tag = "reboot";
  record.message = "reboot requested";
  platform::send_log(record);
  return 0;
}
