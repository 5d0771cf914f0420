// Status records as JSON objects (status channel and bus reply).
#pragma once

#include <json-c/json.h>

#include "status_record.h"

enum status_json_result {
  status_json_ok = 0,
  status_json_too_long = -1,    // the text does not fit into the caller's buffer
  status_json_not_object = -2,  // a channel record that is not a JSON object
};

// Members in channel order; PORT null leaves out "port" (channel message),
// otherwise it goes after "device" (bus reply).
json_object *status_record_to_json(const status_record *record, const char *device,
                                   const char *port);

// Fills RECORD from a channel object; members that are absent or of the
// wrong type leave "" or 0 (so does status_json_not_object, for all).
status_json_result status_record_from_json(json_object *object, status_record *record);

// Compact text of VALUE in OUT, then VALUE released. OUT is left alone when
// the text does not fit.
status_json_result status_json_release_text(json_object *value, char *out, size_t capacity);

// The channel message text: an array holding the one record.
status_json_result status_message_text(const status_record *record, const char *device, char *out,
                                       size_t capacity);
