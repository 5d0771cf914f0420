// The status query: the AT commands asked once per pass of a modem handler.
#pragma once

#include "status_record.h"

// Per-command wait for the modem's answer.
constexpr int status_command_timeout_ms = 2000;

enum query_result {
  query_ok = 0,          // RECORD was filled; members of unanswered commands
                         // hold their "not read" values (0, "", "error")
  query_no_answer = -1,  // nothing could be read (the port hung up, or no status
                         // command got a complete answer): RECORD is as it was
};

// Runs ATE0, AT+CREG=2, AT+CPIN?, AT+GSN, AT+CSQ, AT+CREG?, AT+COPS?,
// AT+CGATT?, AT+QNWINFO on the open port FD, each with its own wait of
// TIMEOUT_MS, and fills RECORD. A silent modem so takes nine waits.
query_result run_status_query(int fd, status_record *record,
                              int timeout_ms = status_command_timeout_ms);
