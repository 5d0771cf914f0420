// Status records as JSON objects (status channel and bus reply).
#pragma once

#include <json-c/json.h>

#include "status_record.h"

// Members in channel order; PORT null leaves out "port" (channel message),
// otherwise it goes after "device" (bus reply).
json_object *status_record_to_json(const status_record *record, const char *device,
                                   const char *port);

// Fills RECORD from a channel object; members that are absent or of the
// wrong type leave "" or 0. Returns 1, or 0 when OBJECT is not an object.
int status_record_from_json(json_object *object, status_record *record);

// Compact text of VALUE in OUT, then VALUE released. Returns 0, or -1 when
// the text does not fit (OUT is left alone).
int status_json_release_text(json_object *value, char *out, size_t capacity);

// The channel message text: an array holding the one record.
int status_message_text(const status_record *record, const char *device, char *out,
                        size_t capacity);
