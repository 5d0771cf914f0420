// Turning the modem's answers to the status query into a status record.
//
// Each answer is the text the modem sent for one command (lines ended by
// CR and/or LF, possibly with an echo of the command), or null when no
// usable answer arrived. Numbers are read from the whole field (blanks, an
// optional sign, any number of digits); texts are copied as the modem wrote
// them, with the replacements of modem_text.h.
#pragma once

#include "status_record.h"

// The registration state of a record whose AT+CREG? answer was not read.
constexpr int registration_unread = -1;

struct status_answers {
  const char *cpin;     // AT+CPIN?
  const char *gsn;      // AT+GSN
  const char *csq;      // AT+CSQ
  const char *creg;     // AT+CREG?
  const char *cops;     // AT+COPS?
  const char *cgatt;    // AT+CGATT?
  const char *qnwinfo;  // AT+QNWINFO
};

// Fills every field of RECORD from the answers (fields of unread answers get
// their "unknown" value).
void fill_status_record(const status_answers *answers, status_record *record);

// The single rules, for the record and for tests.
// 2n - 113 for the first number n; 0 when unread, not a number, or when
// 2n - 113 would not fit into an int.
int rssi_from_csq(const char *answer);
// The second number; registration_unread when unread, not a number, or
// beyond an int.
int registration_state_from_creg(const char *answer);
const char *registration_text(int state);
// The first line when it is an IMEI and arrived whole (on a line of its own).
void imei_from_gsn(const char *answer, char *out, size_t capacity);
// What follows the colon of the "+CPIN:" (or "+CME ERROR:", "+CMS ERROR:") line.
void sim_status_from_cpin(const char *answer, char *out, size_t capacity);

// Field N (0-based) of the "+PREFIX:" line, as the modem wrote it: commas
// inside quotation marks do not split, nothing is trimmed. False when there
// is no such field (out is "" then).
bool answer_field(const char *answer, const char *prefix, int index, char *out, size_t capacity);
// Number of fields of the "+PREFIX:" line; 0 when there is none.
int answer_field_count(const char *answer, const char *prefix);
