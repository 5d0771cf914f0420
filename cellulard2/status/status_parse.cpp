#include "status_parse.h"

#include <climits>
#include <cstring>

#include "modem_text.h"

namespace {

// Next non-empty line of TEXT from *pos: start and length, or 0 at the end.
bool next_line(const char *text, size_t *pos, const char **start, size_t *length) {
  size_t i = *pos;
  while (text[i] == '\r' || text[i] == '\n') i++;
  if (!text[i]) {
    *pos = i;
    return false;
  }
  size_t begin = i;
  while (text[i] && text[i] != '\r' && text[i] != '\n') i++;
  *start = text + begin;
  *length = i - begin;
  *pos = i;
  return true;
}

// The modem echoes the command when echo is still on.
bool is_echo(const char *line, size_t length) {
  return length >= 2 && (line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't');
}

bool line_starts_with(const char *line, size_t length, const char *prefix) {
  size_t prefix_length = strlen(prefix);
  return length >= prefix_length && memcmp(line, prefix, prefix_length) == 0;
}

// Like next_line, but passes over the echoed command.
bool next_reply_line(const char *text, size_t *pos, const char **start, size_t *length) {
  while (next_line(text, pos, start, length))
    if (!is_echo(*start, *length)) return true;
  return false;
}

// The rest of the last line that starts with PREFIX (":" included in it).
bool find_answer_line(const char *answer, const char *prefix, const char **rest, size_t *length) {
  if (!answer) return false;
  size_t prefix_length = strlen(prefix), pos = 0, line_length;
  const char *line;
  bool found = false;
  while (next_line(answer, &pos, &line, &line_length)) {
    if (line_starts_with(line, line_length, prefix)) {
      *rest = line + prefix_length;
      *length = line_length - prefix_length;
      found = true;
    }
  }
  return found;
}

// Field INDEX of TEXT, split at commas outside quotation marks.
bool locate_field(const char *text, size_t length, int index, const char **field,
                  size_t *field_length) {
  int current = 0;
  bool quoted = false;
  size_t begin = 0;
  for (size_t i = 0; i <= length; i++) {
    if (i < length && text[i] == '"') quoted = !quoted;
    if (i == length || (text[i] == ',' && !quoted)) {
      if (current == index) {
        *field = text + begin;
        *field_length = i - begin;
        return true;
      }
      current++;
      begin = i + 1;
    }
  }
  return false;
}

// The whole field as a whole number: blanks, an optional sign, any number
// of digits, blanks. False when the field is not such a number or the
// number does not fit into a long long.
bool field_number(const char *text, size_t length, long long *value) {
  size_t i = 0;
  while (i < length && text[i] == ' ') i++;
  bool negative = i < length && text[i] == '-';
  if (i < length && (text[i] == '-' || text[i] == '+')) i++;
  size_t digits = 0;
  long long number = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; i++, digits++) {
    int digit = text[i] - '0';
    if (number > (LLONG_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  while (i < length && text[i] == ' ') i++;
  if (digits == 0 || i != length) return false;
  *value = negative ? -number : number;
  return true;
}

// Field INDEX of the last line that starts with PREFIX.
bool find_answer_field(const char *answer, const char *prefix, int index, const char **field,
                       size_t *field_length) {
  const char *rest;
  size_t length;
  return find_answer_line(answer, prefix, &rest, &length) &&
         locate_field(rest, length, index, field, field_length);
}

bool numeric_field(const char *answer, const char *prefix, int index, long long *value) {
  const char *field;
  size_t field_length;
  return find_answer_field(answer, prefix, index, &field, &field_length) &&
         field_number(field, field_length, value);
}

}  // namespace

bool answer_field(const char *answer, const char *prefix, int index, char *out, size_t capacity) {
  out[0] = '\0';
  const char *field;
  size_t field_length;
  if (!find_answer_field(answer, prefix, index, &field, &field_length)) return false;
  copy_modem_text(field, field_length, out, capacity);
  return true;
}

int answer_field_count(const char *answer, const char *prefix) {
  const char *rest, *field;
  size_t length, field_length;
  if (!find_answer_line(answer, prefix, &rest, &length)) return 0;
  int count = 0;
  while (locate_field(rest, length, count, &field, &field_length)) count++;
  return count;
}

int rssi_from_csq(const char *answer) {
  // 2n - 113 for any first number n, as long as the result is an int.
  long long signal;
  if (!numeric_field(answer, "+CSQ:", 0, &signal)) return 0;
  if (signal > (INT_MAX + 113LL) / 2 || signal < (INT_MIN + 113LL) / 2) return 0;
  return static_cast<int>(2 * signal - 113);
}

int registration_state_from_creg(const char *answer) {
  // "+CREG: <n>,<stat>[,<lac>,<ci>[,<AcT>]]"; the last such line is the
  // solicited one, unsolicited "+CREG: <stat>,..." lines come before it.
  long long state;
  if (!numeric_field(answer, "+CREG:", 1, &state) || state < INT_MIN || state > INT_MAX)
    return registration_unread;
  return static_cast<int>(state);
}

const char *registration_text(int state) {
  static const char *const texts[] = {"not registered", "registered home", "searching",
                                      "denied",         "unknown",         "registered roaming"};
  return state >= 0 && state <= 5 ? texts[state] : "error";
}

void imei_from_gsn(const char *answer, char *out, size_t capacity) {
  out[0] = '\0';
  if (!answer) return;
  // Only the first line counts, and only when it arrived whole: the modem
  // begins it on a line of its own (after the echo, if any). An answer that
  // starts inside it lost its first bytes to another reader of the port,
  // and the digits left may still look like an IMEI.
  size_t pos = 0, length;
  const char *line;
  if (!next_reply_line(answer, &pos, &line, &length) || line == answer) return;
  while (length && line[0] == ' ') line++, length--;
  while (length && line[length - 1] == ' ') length--;
  bool digits = length >= 10 && length <= 15 && line[0] >= '1' && line[0] <= '9';
  for (size_t i = 0; digits && i < length; i++) digits = line[i] >= '0' && line[i] <= '9';
  if (digits) copy_modem_text(line, length, out, capacity);
}

void sim_status_from_cpin(const char *answer, char *out, size_t capacity) {
  out[0] = '\0';
  if (!answer) return;
  // "+CPIN: READY", or the error text of a modem without a usable SIM
  // ("+CME ERROR: 10"): what follows the colon, leading blank kept. Other
  // lines with a colon are not about the SIM: an unsolicited code (+CREG:
  // since AT+CREG=2) or the answer to another program's command on the port.
  size_t pos = 0, length;
  const char *line;
  while (next_reply_line(answer, &pos, &line, &length)) {
    if (!line_starts_with(line, length, "+CPIN:") &&
        !line_starts_with(line, length, "+CME ERROR:") &&
        !line_starts_with(line, length, "+CMS ERROR:"))
      continue;
    const char *colon = static_cast<const char *>(memchr(line, ':', length));
    copy_modem_text(colon + 1, length - (colon + 1 - line), out, capacity);
    return;
  }
}

void fill_status_record(const status_answers *answers, status_record *record) {
  clear_status_record(record);

  sim_status_from_cpin(answers->cpin, record->sim_status, sizeof record->sim_status);
  imei_from_gsn(answers->gsn, record->imei, sizeof record->imei);
  record->rssi = rssi_from_csq(answers->csq);

  int state = registration_state_from_creg(answers->creg);
  record->registration_code = state;
  SET_FIELD(record->registration, registration_text(state));
  SET_FIELD(record->roaming, state == 5 ? "true" : "false");

  answer_field(answers->cops, "+COPS:", 2, record->plmn_description,
               sizeof record->plmn_description);

  // The digit is looked for in the whole first field, however long.
  const char *attach;
  size_t attach_length;
  bool attached = find_answer_field(answers->cgatt, "+CGATT:", 0, &attach, &attach_length) &&
                  memchr(attach, '1', attach_length) != nullptr;
  SET_FIELD(record->data_connectivity, attached ? "connected" : "disconnected");

  if (answer_field_count(answers->qnwinfo, "+QNWINFO:") >= 3) {
    answer_field(answers->qnwinfo, "+QNWINFO:", 0, record->net_type, sizeof record->net_type);
    answer_field(answers->qnwinfo, "+QNWINFO:", 1, record->plmn_code, sizeof record->plmn_code);
    answer_field(answers->qnwinfo, "+QNWINFO:", 2, record->band, sizeof record->band);
  }
}
