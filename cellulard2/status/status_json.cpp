#include "status_json.h"

#include <cstdio>
#include <cstring>

json_object *status_record_to_json(const status_record *record, const char *device,
                                   const char *port) {
  json_object *o = json_object_new_object();
  json_object_object_add(o, "imei", json_object_new_string(record->imei));
  json_object_object_add(o, "rssi", json_object_new_int(record->rssi));
  json_object_object_add(o, "net_type", json_object_new_string(record->net_type));
  json_object_object_add(o, "registration", json_object_new_string(record->registration));
  json_object_object_add(o, "registration_code", json_object_new_int(record->registration_code));
  json_object_object_add(o, "data_connectivity", json_object_new_string(record->data_connectivity));
  json_object_object_add(o, "roaming", json_object_new_string(record->roaming));
  json_object_object_add(o, "plmn_description", json_object_new_string(record->plmn_description));
  json_object_object_add(o, "plmn_code", json_object_new_string(record->plmn_code));
  json_object_object_add(o, "device", json_object_new_string(device));
  if (port) json_object_object_add(o, "port", json_object_new_string(port));
  json_object_object_add(o, "band", json_object_new_string(record->band));
  json_object_object_add(o, "sim_status", json_object_new_string(record->sim_status));
  return o;
}

static void take_text(json_object *object, const char *name, char *field, size_t capacity) {
  json_object *member;
  // The type check matters because json_object_get_string also turns other types into text: an
  // "imei" sent as a number leaves the field as it was, which is empty after clear_status_record.
  if (json_object_object_get_ex(object, name, &member) &&
      json_object_is_type(member, json_type_string))
    set_record_text(field, capacity, json_object_get_string(member));
}

static int take_int(json_object *object, const char *name) {
  json_object *member;
  // A number sent as a string or with a decimal point is not json_type_int and gives 0.
  if (json_object_object_get_ex(object, name, &member) &&
      json_object_is_type(member, json_type_int))
    return json_object_get_int(member);
  return 0;
}

status_json_result status_record_from_json(json_object *object, status_record *record) {
  clear_status_record(record);
  if (!json_object_is_type(object, json_type_object)) return status_json_not_object;
  take_text(object, "imei", record->imei, sizeof record->imei);
  take_text(object, "net_type", record->net_type, sizeof record->net_type);
  record->rssi = take_int(object, "rssi");
  take_text(object, "registration", record->registration, sizeof record->registration);
  record->registration_code = take_int(object, "registration_code");
  take_text(object, "plmn_code", record->plmn_code, sizeof record->plmn_code);
  take_text(object, "band", record->band, sizeof record->band);
  take_text(object, "plmn_description", record->plmn_description, sizeof record->plmn_description);
  take_text(object, "roaming", record->roaming, sizeof record->roaming);
  take_text(object, "data_connectivity", record->data_connectivity,
            sizeof record->data_connectivity);
  take_text(object, "sim_status", record->sim_status, sizeof record->sim_status);
  return status_json_ok;
}

status_json_result status_json_release_text(json_object *value, char *out, size_t capacity) {
  const char *text = json_object_to_json_string_ext(
      value, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
  status_json_result result = strlen(text) < capacity ? status_json_ok : status_json_too_long;
  if (result == status_json_ok) snprintf(out, capacity, "%s", text);
  json_object_put(value);
  return result;
}

status_json_result status_message_text(const status_record *record, const char *device, char *out,
                                       size_t capacity) {
  json_object *array = json_object_new_array();
  json_object_array_add(array, status_record_to_json(record, device, nullptr));
  return status_json_release_text(array, out, capacity);
}
