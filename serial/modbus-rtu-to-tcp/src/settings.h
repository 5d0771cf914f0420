// The gateway's settings: built-in defaults, overridden by the UCI package
// (cfg_read_file) and then by the command line.
#pragma once

constexpr int setting_text_size = 1024;  // texts keep up to 1023 characters

struct gateway_settings {
  char ttyport[setting_text_size];
  int ttyspeed;
  char ttymode[setting_text_size];  // data bits, parity, stop bits: "8N1"
  int trxcntl;                      // 0 none, 1 RTS asserted while sending
  char serveraddr[setting_text_size];
  int serverport;
  int maxconn;
  int maxtry;
  int conntimeout;  // seconds, 0 none
  int rqstpause;    // milliseconds
  int respwait;     // milliseconds
  // Read from the package and kept, but not used.
  char logname[setting_text_size];
  char trxcntl_file[setting_text_size];
};

void settings_defaults(gateway_settings *settings);

// The limits of the settings that have them. The command line refuses
// values outside; values from the package are brought inside (clamped).
struct setting_limit {
  const char *name;
  int gateway_settings::*field;
  int minimum;
  int maximum;
};
extern const setting_limit setting_limits[];
extern const int setting_limit_count;

// Clamps every limited setting, logging each one that was outside.
void settings_clamp(gateway_settings *settings);
