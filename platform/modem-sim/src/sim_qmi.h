// The QMI control device of a simulated modem (/dev/cdc-wdmN), as far as the
// QMI tool stand-in (uqmi) uses it: SIM state and PIN, a client of the data
// service, and one data session with its IPv4 settings.
//
// It speaks one JSON object per line in each direction, not QMI's binary
// messages: {"request": NAME, ...} in, the answer's members (or
// {"error": TEXT}) out. Requests:
//   get-pin-status                 {"pin1_status": "not_verified"|"verified"|"disabled",
//                                   "pin1_verify_tries": N}
//   verify-pin1 {"pin"}            {} or an error
//   get-client-id {"service"}      {"client_id": N}  (service "wds" only)
//   release-client-id {"client_id"} {}
//   start-network {"client_id", "apn", "auth", "username", "password", "ip_family"}
//                                  {"handle": N}
//   stop-network {"handle"}        {}
//   get-data-status                {"status": "connected"|"disconnected"}
//   get-current-settings           {"ipv4": {"ip", "subnet", "gateway", "dns1", "dns2"}}
// The answers file's "qmi NAME = TEXT" lines make request NAME fail with
// TEXT ("qmi get-pin-status = UIM uninitialized" for a SIM that is not ready).
#pragma once

#include <string>

#include "sim_answers.h"

struct sim_qmi {
  bool pin_entered = false;
  int pin_tries = 3;
  int next_client_id = 1;
  int session_handle = 0;  // 0: no data session
  std::string apn;         // of the running session
};

// The answer line (without its line end) to one request line.
std::string sim_qmi_respond(const sim_answers *answers, sim_qmi *state, const std::string &request);
