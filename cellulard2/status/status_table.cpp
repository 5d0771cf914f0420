#include "status_table.h"

#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "status_json.h"

status_row status_table[status_slot_count];
pthread_mutex_t status_table_lock = PTHREAD_MUTEX_INITIALIZER;

static const char *const slot_names[status_slot_count] = {"LTE1", "LTE2"};

int status_table_init(const char *path) {
  pthread_mutex_lock(&status_table_lock);
  for (int i = 0; i < status_slot_count; i++) {
    memset(&status_table[i], 0, sizeof status_table[i]);
    SET_FIELD(status_table[i].slot, slot_names[i]);
  }
  json_object *modems = json_object_from_file(path);
  int in_use =
      modems && json_object_is_type(modems, json_type_object) ? 0 : status_table_unreadable;
  for (int i = 0; in_use >= 0 && i < status_slot_count; i++) {
    json_object *slot, *at;
    if (!json_object_object_get_ex(modems, slot_names[i], &slot) ||
        !json_object_object_get_ex(slot, "at", &at) || !json_object_is_type(at, json_type_string))
      continue;
    const char *name = json_object_get_string(at);
    if (!name[0] || strchr(name, '/') || strlen(name) + 6 > sizeof status_table[i].port) continue;
    snprintf(status_table[i].port, sizeof status_table[i].port, "/dev/%s", name);
    status_table[i].in_use = true;
    in_use++;
  }
  json_object_put(modems);
  pthread_mutex_unlock(&status_table_lock);
  return in_use;
}

int status_table_store(const char *message) {
  json_object *records = json_tokener_parse(message);
  if (!records || !json_object_is_type(records, json_type_array)) {
    json_object_put(records);
    return 0;
  }
  int stored = 0;
  size_t count = json_object_array_length(records);
  for (size_t n = 0; n < count; n++) {
    json_object *object = json_object_array_get_idx(records, n), *device;
    if (!json_object_object_get_ex(object, "device", &device)) continue;
    status_record record;
    if (status_record_from_json(object, &record) != status_json_ok) continue;
    const char *name = json_object_get_string(device);
    pthread_mutex_lock(&status_table_lock);
    for (int i = 0; i < status_slot_count; i++) {
      if (status_table[i].in_use && strcmp(status_table[i].slot, name) == 0) {
        status_table[i].record = record;
        stored++;
      }
    }
    pthread_mutex_unlock(&status_table_lock);
  }
  json_object_put(records);
  return stored;
}

status_json_result status_table_reply(char *out, size_t capacity) {
  json_object *array = json_object_new_array();
  pthread_mutex_lock(&status_table_lock);
  for (int i = 0; i < status_slot_count; i++) {
    const status_row &row = status_table[i];
    if (row.in_use)
      json_object_array_add(array, status_record_to_json(&row.record, row.slot, row.port));
  }
  pthread_mutex_unlock(&status_table_lock);
  return status_json_release_text(array, out, capacity);
}
