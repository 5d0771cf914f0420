// What a simulated modem answers: the built-in answers of the modem type,
// overridden per test by an answers file.
//
// Answers file: "KEY = VALUE" lines, '#' comments. Keys:
//   state = normal | silent | garbage | vanish
//   AT+<COMMAND> = answer     (the command as sent, without the CR)
// Answer values: lines separated by "\n"; "OK" is appended unless the value
// is a final result itself ("ERROR", "+CME ERROR: ...", "+CMS ERROR: ...").
// "SILENT" gives no answer at all, "GARBAGE" random bytes, "RAW:<text>"
// sends <text> as it stands (with \r and \n escapes) and nothing else.
#pragma once

#include <cstddef>

enum sim_state { sim_normal, sim_silent, sim_garbage, sim_vanish };

constexpr int sim_max_overrides = 32;

struct sim_override {
  char command[32];
  char value[256];
};

struct sim_answers {
  char type[16];  // "EC2x" or "EC200T"
  sim_state state;
  int override_count;
  sim_override overrides[sim_max_overrides];
};

// Sets the built-in answers of TYPE; returns 0, or -1 for an unknown type.
int sim_answers_init(sim_answers *answers, const char *type);

// Replaces state and overrides with the content of PATH (a missing file
// means none). Returns 0, or -1 with a message on stderr for a bad line.
int sim_answers_load(sim_answers *answers, const char *path);

// Modem state the simulator keeps between commands.
struct sim_modem {
  bool echo;         // ATE0/ATE1
  int creg_mode;     // AT+CREG=<n>
};

// What to send for COMMAND (without CR): writes the bytes into OUT and
// returns their count (0: say nothing). Updates MODEM for ATE/AT+CREG=.
size_t sim_respond(const sim_answers *answers, sim_modem *modem, const char *command, char *out,
                   size_t capacity);
