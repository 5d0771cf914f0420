/*
 * Supplies the starting values and the allowed ranges of the gateway's settings; settings_clamp
 * walks the range table through pointers to members, so a new limited setting needs only a new
 * row.
 */
#include "settings.h"

#include <string.h>

#include "log.h"

void settings_defaults(gateway_settings *settings) {
  // Also leaves logname and trxcntl_file as empty strings, as no default follows for them.
  memset(settings, 0, sizeof *settings);
  strcpy(settings->ttyport, "/dev/ttyS0");
  settings->ttyspeed = 19200;
  strcpy(settings->ttymode, "8N1");
  settings->trxcntl = 0;
  strcpy(settings->serveraddr, "0.0.0.0");
  settings->serverport = 502;
  settings->maxconn = 32;
  settings->maxtry = 3;
  settings->conntimeout = 60;
  settings->rqstpause = 100;
  settings->respwait = 500;
}

const setting_limit setting_limits[] = {
    {"maxconn", &gateway_settings::maxconn, 1, 128},
    {"maxtry", &gateway_settings::maxtry, 0, 15},
    {"rqstpause", &gateway_settings::rqstpause, 1, 10000},
    {"respwait", &gateway_settings::respwait, 1, 10000},
    {"conntimeout", &gateway_settings::conntimeout, 0, 1000},
};
const int setting_limit_count = sizeof setting_limits / sizeof setting_limits[0];

void settings_clamp(gateway_settings *settings) {
  for (int i = 0; i < setting_limit_count; i++) {
    const setting_limit &limit = setting_limits[i];
    int &value = settings->*limit.field;
    // A maxconn of 500 becomes 128 and a respwait of 0 becomes 1; a value on either limit stays.
    int clamped = value < limit.minimum   ? limit.minimum
                  : value > limit.maximum ? limit.maximum
                                          : value;
    if (clamped == value) continue;
    log_message(log_warning, "%s %d is outside %d to %d: using %d", limit.name, value,
                limit.minimum, limit.maximum, clamped);
    value = clamped;
  }
}
