// Reading blob attributes: checks, the policy parser and the value getters.
#include <libubox/blobmsg.h>

#include <cstring>

namespace {

// The attribute lies whole within REM bytes and its name ends in a NUL.
bool well_placed(const blob_attr *attr, size_t rem) {
  // The fit test must come first: it proves that the name's closing byte lies within the bytes
  // left before that byte is read.
  return blob_attr_fits(attr, rem) && blobmsg_name(attr)[attr->name_len] == '\0';
}

// Recurses through blobmsg_check_attr() for nested tables and arrays. The members must use up the
// length exactly, so a few stray bytes at the end fail the check, while an empty table passes.
bool well_formed_members(const blob_attr *attr) {
  size_t rem = blob_len(attr);
  const blob_attr *pos = static_cast<const blob_attr *>(blob_data(attr));
  while (rem) {
    // Names are not demanded here because array members may have none.
    if (!well_placed(pos, rem) || !blobmsg_check_attr(pos, false)) return false;
    rem -= blob_pad_len(pos);
    pos = blob_next(pos);
  }
  return true;
}

template <typename T>
T value_of(const blob_attr *attr, int type) {
  T value{};
  if (attr && attr->type == type && attr->len == sizeof value)
    memcpy(&value, blob_data(attr), sizeof value);
  return value;
}

}  // namespace

extern "C" {

// Looks only inside the attribute, trusting its len; callers with raw bytes must first establish
// that it fits, as well_placed() does.
bool blobmsg_check_attr(const blob_attr *attr, bool name) {
  if (name && attr->name_len == 0) return false;
  const char *data = static_cast<const char *>(blob_data(attr));
  switch (attr->type) {
    case BLOBMSG_TYPE_STRING: return attr->len >= 1 && data[attr->len - 1] == '\0';
    case BLOBMSG_TYPE_INT8: return attr->len == 1;
    case BLOBMSG_TYPE_INT16: return attr->len == 2;
    case BLOBMSG_TYPE_INT32: return attr->len == 4;
    case BLOBMSG_TYPE_INT64:
    case BLOBMSG_TYPE_DOUBLE: return attr->len == 8;
    case BLOBMSG_TYPE_TABLE:
    case BLOBMSG_TYPE_ARRAY: return well_formed_members(attr);
    case BLOBMSG_TYPE_UNSPEC: return true;
    default: return false;
  }
}

int blobmsg_parse(const blobmsg_policy *policy, int policy_len, blob_attr **tb, void *data,
                  unsigned int length) {
  // Clearing every slot first means that a return of -1 still leaves each slot either null or a
  // valid match.
  for (int i = 0; i < policy_len; i++) tb[i] = nullptr;
  size_t rem = length;
  blob_attr *pos = static_cast<blob_attr *>(data);
  while (rem) {
    if (!well_placed(pos, rem)) return -1;
    const char *name = blobmsg_name(pos);
    // The scan goes on after a match, so policies with the same name but different types are each
    // tried, and one member can fill several slots.
    for (int i = 0; i < policy_len; i++) {
      if (tb[i] || !policy[i].name || strcmp(policy[i].name, name) != 0) continue;
      if (policy[i].type != BLOBMSG_TYPE_UNSPEC && policy[i].type != pos->type) continue;
      // A malformed value leaves the slot empty, so a later member of the same name can still fill
      // it.
      if (blobmsg_check_attr(pos, false)) tb[i] = pos;
    }
    // The size must be taken from pos before pos moves on.
    rem -= blob_pad_len(pos);
    pos = blob_next(pos);
  }
  return 0;
}

char *blobmsg_get_string(blob_attr *attr) {
  if (!attr || attr->type != BLOBMSG_TYPE_STRING || attr->len == 0) return nullptr;
  return static_cast<char *>(blob_data(attr));
}

uint8_t blobmsg_get_u8(blob_attr *attr) { return value_of<uint8_t>(attr, BLOBMSG_TYPE_INT8); }
bool blobmsg_get_bool(blob_attr *attr) { return blobmsg_get_u8(attr) != 0; }
// An INT64 attribute gives 0 here, even when its number would fit, because both type and size must
// match.
uint32_t blobmsg_get_u32(blob_attr *attr) { return value_of<uint32_t>(attr, BLOBMSG_TYPE_INT32); }
uint64_t blobmsg_get_u64(blob_attr *attr) { return value_of<uint64_t>(attr, BLOBMSG_TYPE_INT64); }
double blobmsg_get_double(blob_attr *attr) { return value_of<double>(attr, BLOBMSG_TYPE_DOUBLE); }

}  // extern "C"
