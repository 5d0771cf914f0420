// Blob messages to and from the JSON the bus carries (see the type
// mapping in <libubox/blobmsg.h>).
#pragma once

#include <json-c/json.h>
#include <libubox/blobmsg.h>

// Adds the members of the JSON object OBJECT to BUF at its current level.
// False when memory ran out.
bool add_json_members(blob_buf *buf, json_object *object);

// A new JSON object with the members of the table TABLE (a buffer's head,
// or a nested table); null when TABLE is not a well-formed table.
json_object *table_to_json(const blob_attr *table);
