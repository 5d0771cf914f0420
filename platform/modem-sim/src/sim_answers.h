// What a simulated modem answers: the built-in answers of the modem type,
// overridden per test by an answers file.
//
// Answers file: "KEY = VALUE" lines, '#' comments. Keys:
//   state = normal | silent | garbage | vanish
//   pin = 1234                the SIM asks for this PIN until AT+CPIN gives it
//   AT+<COMMAND> = answer     (the command as sent, without the CR)
//   AT+<PREFIX>* = answer     every command that begins with PREFIX
//   qmi <request> = <error>   the control device refuses the request (see sim_qmi.h)
// The first " = " ends the key, so a key may hold "=" itself
// (AT+QICSGP=1,* = ERROR); without " = " the first "=" does.
// Answer values: lines separated by "\n"; "OK" is appended unless the value
// is a final result itself ("ERROR", "+CME ERROR: ...", "+CMS ERROR: ...",
// or a dial result: "CONNECT...", "BUSY", "NO CARRIER", "NO DIALTONE",
// "NO ANSWER"). "SILENT" gives no answer at all, "GARBAGE" random bytes,
// "RAW:<text>" sends <text> as it stands (with \r and \n escapes) and
// nothing else.
#pragma once

#include <cstddef>

enum sim_state { sim_normal, sim_silent, sim_garbage, sim_vanish };

constexpr int sim_max_overrides = 32;

struct sim_override {
  char command[128];
  char value[256];
};

struct sim_answers {
  char type[16];  // "EC2x" or "EC200T"
  sim_state state;
  char pin[16];  // "" when the SIM asks for no PIN
  int override_count;
  sim_override overrides[sim_max_overrides];
};

// Sets the built-in answers of TYPE; returns 0, or -1 for an unknown type.
int sim_answers_init(sim_answers *answers, const char *type);

// Replaces state, PIN and overrides with the content of PATH (a missing
// file means none). Returns 0, or -1 with a message on stderr for a bad line.
int sim_answers_load(sim_answers *answers, const char *path);

// The override for COMMAND (the last matching line wins), or nullptr.
const char *sim_answers_override(const sim_answers *answers, const char *command);

// Modem state the simulator keeps between commands. A modem that comes
// back after "vanish" starts afresh; a hang-up of its modem port (the last
// client closing it) ends a call but keeps the rest.
struct sim_modem {
  bool echo = true;                          // ATE0/ATE1, AT&F
  int creg_mode = 0;                         // AT+CREG=<n>
  bool in_call = false;                      // after CONNECT: the port carries data, not commands
  bool pin_entered = false;                  // AT+CPIN with the right PIN
  int cfun = 1;                              // AT+CFUN=<n>
  char roamservice[8] = "255";               // AT+QCFG="roamservice",<n>
  char profile[200] = "1,\"\",\"\",\"\",0";  // AT+QICSGP=1,<...>
  char context[200] = "";                    // AT+CGDCONT=1,<...>
};

// What to send for COMMAND (without CR): writes the bytes into OUT and
// returns their count (0: say nothing). Updates MODEM for the commands
// that change its state.
size_t sim_respond(const sim_answers *answers, sim_modem *modem, const char *command, char *out,
                   size_t capacity);
