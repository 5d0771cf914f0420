#include "status_query.h"

#include "at_port.h"
#include "status_parse.h"

query_result run_status_query(int fd, status_record *record, int timeout_ms) {
  enum { echo_off, creg_mode, cpin, gsn, csq, creg, cops, cgatt, qnwinfo, command_count };
  static const char *const commands[command_count] = {"ATE0",     "AT+CREG=2", "AT+CPIN?",
                                                      "AT+GSN",   "AT+CSQ",    "AT+CREG?",
                                                      "AT+COPS?", "AT+CGATT?", "AT+QNWINFO"};
  static char answers[command_count][512];
  bool usable[command_count];

  // Every command is asked even when others stay silent: each member of the
  // record comes from its own answer.
  bool anything_read = false;
  for (int i = 0; i < command_count; i++) {
    at_result result = at_command(fd, commands[i], answers[i], sizeof answers[i], timeout_ms);
    if (result == at_failed) return query_no_answer;  // the modem is gone
    usable[i] = result == at_ok || result == at_error;
    if (usable[i] && i != echo_off && i != creg_mode) anything_read = true;
  }
  if (!anything_read) return query_no_answer;

  status_answers parsed;
  parsed.cpin = usable[cpin] ? answers[cpin] : nullptr;
  parsed.gsn = usable[gsn] ? answers[gsn] : nullptr;
  parsed.csq = usable[csq] ? answers[csq] : nullptr;
  parsed.creg = usable[creg] ? answers[creg] : nullptr;
  parsed.cops = usable[cops] ? answers[cops] : nullptr;
  parsed.cgatt = usable[cgatt] ? answers[cgatt] : nullptr;
  parsed.qnwinfo = usable[qnwinfo] ? answers[qnwinfo] : nullptr;
  fill_status_record(&parsed, record);
  return query_ok;
}
