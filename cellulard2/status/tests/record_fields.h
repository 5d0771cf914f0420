// A status record as member name -> text, for comparing records in tests.
#pragma once

#include <map>
#include <string>

#include "status_record.h"

inline std::map<std::string, std::string> record_fields(const status_record &r) {
  return {{"imei", r.imei},
          {"net_type", r.net_type},
          {"rssi", std::to_string(r.rssi)},
          {"registration", r.registration},
          {"registration_code", std::to_string(r.registration_code)},
          {"plmn_code", r.plmn_code},
          {"band", r.band},
          {"plmn_description", r.plmn_description},
          {"roaming", r.roaming},
          {"data_connectivity", r.data_connectivity},
          {"sim_status", r.sim_status}};
}
