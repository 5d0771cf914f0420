// One modem's state as the status query leaves it.
#pragma once

#include <cstddef>

struct status_record {
  char imei[24];
  char net_type[48];
  int rssi;  // dBm; 0 when the signal answer was not read
  char registration[24];
  int registration_code;  // registration state; -1 when not read
  char plmn_code[32];
  char band[48];
  char plmn_description[96];
  char roaming[8];  // "true" or "false"
  char data_connectivity[16];
  char sim_status[48];
};

// All texts "" and the integers 0: a row before its slot's first message.
void clear_status_record(status_record *record);

// Copies TEXT into a fixed field, cut at the field's capacity.
void set_record_text(char *field, size_t capacity, const char *text);
#define SET_FIELD(field, text) set_record_text((field), sizeof(field), (text))
