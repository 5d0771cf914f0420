/*
 * Turns one received command into the bytes a modem would send back. Loading a file replaces the
 * state, PIN and overrides; a response then looks for an answer in a fixed order: the overrides,
 * the stateful dialogue, the echo and registration commands, and last the table of the modem type.
 * Whatever text is found goes through one formatter that adds the line framing and the final code.
 * Type must be set by the init call before anything else, since loading leaves it alone.
 */
#include "sim_answers.h"
#include "sim_dialogue.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <platform/text.h>

namespace {

// One command with its answer for each modem type. An empty answer means a bare OK, which differs
// from having no row at all: that ends in ERROR.
struct builtin {
  const char *command, *ec2x, *ec200t;
};

// Answers as the two modules give them with a registered SIM.
const builtin builtins[] = {
    {"AT", "", ""},
    {"AT+CPIN?", "+CPIN: READY", "+CPIN: READY"},
    {"AT+GSN", "867698041234567", "869523056789012"},
    {"AT+CSQ", "+CSQ: 23,99", "+CSQ: 18,99"},
    {"AT+COPS?", "+COPS: 0,0,\"Vodafone.de\",7", "+COPS: 0,0,\"Telekom.de\",7"},
    {"AT+CGATT?", "+CGATT: 1", "+CGATT: 1"},
    {"AT+QNWINFO", "+QNWINFO: \"FDD LTE\",\"26202\",\"LTE BAND 3\",1300",
     "+QNWINFO: \"TDD LTE\",\"26201\",\"LTE BAND 38\",37900"},
    {"ATI", "Quectel\nEC25\nRevision: EC25EFAR06A08M4G",
     "Quectel\nEC200T\nRevision: EC200TCNAAR02A09M08"},
};

// Appends TEXT with its "\n", "\r" and "\\" escapes resolved.
size_t append_unescaped(char *out, size_t used, size_t capacity, const char *text) {
  // A backslash before any other character gives that character, and a lone one at the end is
  // copied as it stands. No terminator is written, so callers go by the returned count.
  for (const char *p = text; *p && used < capacity; p++) {
    char c = *p;
    if (c == '\\' && p[1]) {
      p++;
      c = *p == 'n' ? '\n' : *p == 'r' ? '\r' : *p;
    }
    out[used++] = c;
  }
  return used;
}

size_t append(char *out, size_t used, size_t capacity, const char *text) {
  size_t length = strlen(text);
  // Text that does not fit is cut, not refused. The caller must keep used at or below capacity,
  // because the unsigned subtraction would otherwise wrap to a huge size.
  if (length > capacity - used) length = capacity - used;
  memcpy(out + used, text, length);
  return used + length;
}

// These values end an answer by themselves, so no OK may follow. The error codes and CONNECT are
// compared by prefix because a number or a speed comes after them.
bool is_final(const char *value) {
  return strcmp(value, "ERROR") == 0 || strncmp(value, "+CME ERROR:", 11) == 0 ||
         strncmp(value, "+CMS ERROR:", 11) == 0 || strncmp(value, "CONNECT", 7) == 0 ||
         strcmp(value, "BUSY") == 0 || strcmp(value, "NO CARRIER") == 0 ||
         strcmp(value, "NO DIALTONE") == 0 || strcmp(value, "NO ANSWER") == 0;
}

bool matches(const char *pattern, const char *command) {
  size_t length = strlen(pattern);
  // The star counts only as the last character: AT+QICSGP=1,* compares the 12 characters before
  // it, and a lone * matches every command. Case is ignored either way.
  if (length && pattern[length - 1] == '*') return strncasecmp(pattern, command, length - 1) == 0;
  return strcasecmp(pattern, command) == 0;
}

// Information lines, each framed as the modem frames them, then the final code.
size_t format_answer(const char *value, char *out, size_t capacity) {
  // Each information line gets its own CR LF on both sides, so "A\nB" becomes CR LF A CR LF, CR LF
  // B CR LF, then CR LF OK CR LF. An empty value gives only the OK part.
  size_t used = 0;
  if (strncmp(value, "RAW:", 4) == 0) return append_unescaped(out, 0, capacity, value + 4);
  if (is_final(value)) {
    used = append(out, used, capacity, "\r\n");
    used = append(out, used, capacity, value);
    return append(out, used, capacity, "\r\n");
  }
  if (value[0]) {
    char lines[512];
    // strtok_r writes into the text it splits, so it works on this copy, with one byte held back
    // for the terminator. It also skips empty lines.
    size_t length = append_unescaped(lines, 0, sizeof lines - 1, value);
    lines[length] = '\0';
    for (char *save, *line = strtok_r(lines, "\n", &save); line;
         line = strtok_r(nullptr, "\n", &save)) {
      used = append(out, used, capacity, "\r\n");
      used = append(out, used, capacity, line);
      used = append(out, used, capacity, "\r\n");
    }
  }
  return append(out, used, capacity, "\r\nOK\r\n");
}

size_t garbage(char *out, size_t capacity) {
  // Gives 40 to 79 bytes, fewer when the buffer has less room.
  size_t length = 40 + static_cast<size_t>(rand() % 40);
  if (length > capacity) length = capacity;
  for (size_t i = 0; i < length; i++) out[i] = static_cast<char>(rand() % 256);
  return length;
}

}  // namespace

int sim_answers_init(sim_answers *answers, const char *type) {
  memset(answers, 0, sizeof *answers);
  if (strcmp(type, "EC2x") != 0 && strcmp(type, "EC200T") != 0) return -1;
  snprintf(answers->type, sizeof answers->type, "%s", type);
  answers->state = sim_normal;
  return 0;
}

int sim_answers_load(sim_answers *answers, const char *path) {
  // The reset comes before the file is opened, so a file that has been removed brings back the
  // built-in answers.
  answers->state = sim_normal;
  answers->pin[0] = '\0';
  answers->override_count = 0;
  FILE *file = fopen(path, "r");
  if (!file) return 0;
  char line[512];
  int number = 0, result = 0;
  while (fgets(line, sizeof line, file)) {
    number++;
    platform::trim_in_place(line);
    if (!line[0] || line[0] == '#') continue;
    // " = " ends a key that holds "=" itself (AT+CGDCONT=1,* = ERROR).
    char *equals = strstr(line, " = ");
    char *value = equals ? equals + 3 : nullptr;
    if (!equals && (equals = strchr(line, '='))) value = equals + 1;
    if (!equals) {
      fprintf(stderr, "modem-sim: %s:%d: expected KEY = VALUE\n", path, number);
      result = -1;
      continue;
    }
    *equals = '\0';
    char *key = line;
    platform::trim_in_place(key);
    platform::trim_in_place(value);
    if (strcmp(key, "state") == 0) {
      if (strcmp(value, "normal") == 0)
        answers->state = sim_normal;
      else if (strcmp(value, "silent") == 0)
        answers->state = sim_silent;
      else if (strcmp(value, "garbage") == 0)
        answers->state = sim_garbage;
      else if (strcmp(value, "vanish") == 0)
        answers->state = sim_vanish;
      else {
        fprintf(stderr, "modem-sim: %s:%d: unknown state %s\n", path, number, value);
        result = -1;
      }
      continue;
    }
    if (strcmp(key, "pin") == 0) {
      snprintf(answers->pin, sizeof answers->pin, "%s", value);
      continue;
    }
    // The lengths are checked against the array sizes, terminator included, so the copies below
    // never cut a key or value. A refused line is skipped whole and later lines are still read.
    if (answers->override_count == sim_max_overrides ||
        strlen(key) >= sizeof answers->overrides[0].command ||
        strlen(value) >= sizeof answers->overrides[0].value) {
      fprintf(stderr, "modem-sim: %s:%d: too many or too long answers\n", path, number);
      result = -1;
      continue;
    }
    sim_override *entry = &answers->overrides[answers->override_count++];
    snprintf(entry->command, sizeof entry->command, "%s", key);
    snprintf(entry->value, sizeof entry->value, "%s", value);
  }
  fclose(file);
  return result;
}

const char *sim_answers_override(const sim_answers *answers, const char *command) {
  // Searching from the end lets a file give a broad AT+C* line first and an exception such as
  // AT+CSQ below it.
  for (int i = answers->override_count - 1; i >= 0; i--)
    if (matches(answers->overrides[i].command, command)) return answers->overrides[i].value;
  return nullptr;
}

size_t sim_respond(const sim_answers *answers, sim_modem *modem, const char *command, char *out,
                   size_t capacity) {
  size_t used = 0;
  if (modem->echo) {
    used = append(out, used, capacity, command);
    used = append(out, used, capacity, "\r");
  }
  // Returning 0 drops the echo already placed in the buffer, so a silent modem sends nothing
  // whatsoever.
  if (answers->state == sim_silent || answers->state == sim_vanish) return 0;
  if (answers->state == sim_garbage) return used + garbage(out + used, capacity - used);

  // An override hides the dialogue too, so the command's usual state change does not happen: with
  // ATE0 overridden, the echo stays on. Dialling is the exception handled below.
  const char *value = sim_answers_override(answers, command);
  char generated[256];
  if (value) {
    // A dial answered CONNECT starts a call, whoever wrote the answer.
    if (strncasecmp(command, "ATD", 3) == 0 && strncmp(value, "CONNECT", 7) == 0)
      modem->in_call = true;
  } else if ((value = sim_dialogue(answers, modem, command, generated, sizeof generated))) {
  } else {
    if (strcasecmp(command, "ATE0") == 0 || strcasecmp(command, "ATE1") == 0) {
      modem->echo = command[3] == '1';  // the command itself was still echoed
      value = "";
    } else if (strncasecmp(command, "AT+CREG=", 8) == 0) {
      int mode = atoi(command + 8);
      // A mode outside 0 to 2 is refused and the earlier mode stays in force.
      if (mode < 0 || mode > 2)
        value = "ERROR";
      else {
        modem->creg_mode = mode;
        value = "";
      }
    } else if (strcasecmp(command, "AT+CREG?") == 0) {
      // Mode 2 adds the location fields, fixed for each modem type; mode 0 gives "+CREG: 0,1".
      if (modem->creg_mode == 2)
        snprintf(generated, sizeof generated, "+CREG: 2,1,\"%s\",\"%s\",7",
                 strcmp(answers->type, "EC2x") == 0 ? "1A2B" : "5C6D",
                 strcmp(answers->type, "EC2x") == 0 ? "01C2D3E4" : "0A1B2C3D");
      else
        snprintf(generated, sizeof generated, "+CREG: %d,1", modem->creg_mode);
      value = generated;
    } else {
      bool ec2x = strcmp(answers->type, "EC2x") == 0;
      for (const builtin &b : builtins)
        if (strcasecmp(b.command, command) == 0) value = ec2x ? b.ec2x : b.ec200t;
    }
  }
  if (!value) value = "ERROR";
  // Unlike the silent state, this keeps the echo if it is on and leaves out only the answer.
  if (strcmp(value, "SILENT") == 0) return used;
  if (strcmp(value, "GARBAGE") == 0) return used + garbage(out + used, capacity - used);
  return used + format_answer(value, out + used, capacity - used);
}
