#include "blob_json.h"

#include <cstdint>
#include <cstring>

namespace {

bool add_json_value(blob_buf *buf, const char *name, json_object *value) {
  switch (json_object_get_type(value)) {
    case json_type_null: return blobmsg_add_field(buf, BLOBMSG_TYPE_UNSPEC, name, nullptr, 0) == 0;
    case json_type_boolean:
      return blobmsg_add_u8(buf, name, json_object_get_boolean(value) ? 1 : 0) == 0;
    case json_type_int: {
      int64_t number = json_object_get_int64(value);
      if (number >= INT32_MIN && number <= INT32_MAX)
        return blobmsg_add_u32(buf, name, static_cast<uint32_t>(static_cast<int32_t>(number))) == 0;
      return blobmsg_add_u64(buf, name, static_cast<uint64_t>(number)) == 0;
    }
    case json_type_double: return blobmsg_add_double(buf, name, json_object_get_double(value)) == 0;
    case json_type_string: return blobmsg_add_string(buf, name, json_object_get_string(value)) == 0;
    case json_type_object: {
      void *table = blobmsg_open_table(buf, name);
      bool added = table && add_json_members(buf, value);
      blobmsg_close_table(buf, table);
      return added;
    }
    case json_type_array: {
      void *array = blobmsg_open_array(buf, name);
      bool added = array != nullptr;
      for (size_t i = 0; added && i < json_object_array_length(value); i++)
        added = add_json_value(buf, nullptr, json_object_array_get_idx(value, i));
      blobmsg_close_array(buf, array);
      return added;
    }
  }
  return false;
}

template <typename T>
T raw_value(const blob_attr *attr) {
  T value;
  memcpy(&value, blob_data(attr), sizeof value);
  return value;
}

json_object *members_to_json(const blob_attr *container, bool as_array);

// ATTR has passed blobmsg_check_attr().
json_object *value_to_json(const blob_attr *attr) {
  switch (attr->type) {
    case BLOBMSG_TYPE_STRING:
      return json_object_new_string(static_cast<const char *>(blob_data(attr)));
    case BLOBMSG_TYPE_INT8: return json_object_new_boolean(raw_value<uint8_t>(attr) != 0);
    case BLOBMSG_TYPE_INT16: return json_object_new_int(raw_value<int16_t>(attr));
    case BLOBMSG_TYPE_INT32: return json_object_new_int(raw_value<int32_t>(attr));
    case BLOBMSG_TYPE_INT64: return json_object_new_int64(raw_value<int64_t>(attr));
    case BLOBMSG_TYPE_DOUBLE: return json_object_new_double(raw_value<double>(attr));
    case BLOBMSG_TYPE_TABLE: return members_to_json(attr, false);
    case BLOBMSG_TYPE_ARRAY: return members_to_json(attr, true);
    default: return nullptr;  // UNSPEC: null
  }
}

json_object *members_to_json(const blob_attr *container, bool as_array) {
  json_object *out = as_array ? json_object_new_array() : json_object_new_object();
  const blob_attr *pos;
  size_t rem;
  blob_for_each_attr(pos, container, rem) {
    json_object *value = value_to_json(pos);
    if (as_array)
      json_object_array_add(out, value);
    else
      json_object_object_add(out, blobmsg_name(pos), value);
  }
  return out;
}

}  // namespace

bool add_json_members(blob_buf *buf, json_object *object) {
  json_object_object_foreach(object, name, value) {
    if (!add_json_value(buf, name, value)) return false;
  }
  return true;
}

json_object *table_to_json(const blob_attr *table) {
  if (!table || table->type != BLOBMSG_TYPE_TABLE || !blobmsg_check_attr(table, false))
    return nullptr;
  return members_to_json(table, false);
}
