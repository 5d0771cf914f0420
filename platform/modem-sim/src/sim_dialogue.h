// The commands of a simulated modem whose answers depend on what was sent
// before: the data-call dialogue (AT&F, AT+CGDCONT, ATD, ATH), the SIM PIN
// (AT+CPIN), the PDP profile and roaming service of the modules
// (AT+QICSGP, AT+QCFG="roamservice") and the radio (AT+CFUN).
#pragma once

#include <cstddef>

#include "sim_answers.h"

// The answer value for COMMAND (in the answers file's value format), kept
// in GENERATED when it has to be built; nullptr for a command it does not
// handle. Updates MODEM.
const char *sim_dialogue(const sim_answers *answers, sim_modem *modem, const char *command,
                         char *generated, size_t capacity);
