/*
 * Answers the commands whose reply depends on, or changes, what the modem remembers: calls, PIN,
 * contexts, profile and radio mode. Commands are tried from top to bottom and the first match
 * returns bare answer text, which the caller frames and completes with OK. Set commands store
 * their text in the modem so that the matching query can give it back.
 */
#include "sim_dialogue.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

bool starts_with(const char *text, const char *prefix) {
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// "AT+CPIN=1234" and "AT+CPIN=\"1234\"" both give 1234.
void unquote(const char *text, char *out, size_t capacity) {
  size_t length = strlen(text);
  // The length test keeps a lone quote from counting as both the opening and the closing one.
  if (length >= 2 && text[0] == '"' && text[length - 1] == '"') {
    text++;
    length -= 2;
  }
  snprintf(out, capacity, "%.*s", static_cast<int>(length), text);
}

// Once the right PIN has been accepted, a further attempt gets code 3, even with the same PIN.
const char *pin_answer(const sim_answers *answers, sim_modem *modem, const char *given) {
  if (!answers->pin[0] || modem->pin_entered) return "+CME ERROR: 3";  // no PIN asked for
  char pin[32];
  unquote(given, pin, sizeof pin);
  if (strcmp(pin, answers->pin) != 0) return "+CME ERROR: 16";  // incorrect password
  modem->pin_entered = true;
  return "";
}

// A context type 1 to 3 first, then whatever the module stores.
bool valid_profile(const char *profile) {
  // An empty profile fails at the first comparison, so the second character is read only when
  // there is a first.
  return profile[0] >= '1' && profile[0] <= '3' && profile[1] == ',';
}

}  // namespace

const char *sim_dialogue(const sim_answers *answers, sim_modem *modem, const char *command,
                         char *generated, size_t capacity) {
  if (strcasecmp(command, "AT&F") == 0) {
    modem->echo = true;
    return "";
  }
  if (starts_with(command, "ATD")) {
    modem->in_call = true;
    return "CONNECT 150000000";
  }
  if (strcasecmp(command, "ATH") == 0 || strcasecmp(command, "ATH0") == 0) {
    modem->in_call = false;
    return "";
  }
  // With no PIN set, or after it was entered, this falls through and the caller's table answers
  // READY.
  if (strcasecmp(command, "AT+CPIN?") == 0 && answers->pin[0] && !modem->pin_entered)
    return "+CPIN: SIM PIN";
  if (starts_with(command, "AT+CPIN=")) return pin_answer(answers, modem, command + 8);
  if (starts_with(command, "AT+CGDCONT=1,")) {
    snprintf(modem->context, sizeof modem->context, "%s", command + 13);
    return "";
  }
  if (strcasecmp(command, "AT+CGDCONT?") == 0) {
    if (!modem->context[0]) return "";
    snprintf(generated, capacity, "+CGDCONT: 1,%s", modem->context);
    return generated;
  }
  if (strcasecmp(command, "AT+QCFG=\"roamservice\"") == 0) {
    snprintf(generated, capacity, "+QCFG: \"roamservice\",%s", modem->roamservice);
    return generated;
  }
  if (starts_with(command, "AT+QCFG=\"roamservice\",")) {
    // The offset is the length of the prefix just matched, quotes and comma included.
    const char *value = command + 22;
    if (strcmp(value, "1") != 0 && strcmp(value, "2") != 0 && strcmp(value, "255") != 0)
      return "ERROR";
    snprintf(modem->roamservice, sizeof modem->roamservice, "%s", value);
    return "";
  }
  if (strcasecmp(command, "AT+QICSGP=1") == 0) {
    snprintf(generated, capacity, "+QICSGP: %s", modem->profile);
    return generated;
  }
  if (starts_with(command, "AT+QICSGP=1,")) {
    // An overlong profile is refused whole, so a stored one is never cut.
    if (!valid_profile(command + 12) || strlen(command + 12) >= sizeof modem->profile)
      return "ERROR";
    snprintf(modem->profile, sizeof modem->profile, "%s", command + 12);
    return "";
  }
  if (strcasecmp(command, "AT+CFUN=0") == 0 || strcasecmp(command, "AT+CFUN=1") == 0) {
    modem->cfun = command[8] - '0';
    return "";
  }
  if (strcasecmp(command, "AT+CFUN?") == 0) {
    snprintf(generated, capacity, "+CFUN: %d", modem->cfun);
    return generated;
  }
  // Null means not handled here and sends the caller on to its own commands; an empty string would
  // mean a plain OK.
  return nullptr;
}
