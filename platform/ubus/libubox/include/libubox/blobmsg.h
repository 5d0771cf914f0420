// Named, typed attributes in blob buffers: what bus arguments and replies
// are made of. See <libubox/blob.h> for the buffer and its lifetimes.
//
// Building a reply {"message":"...","list":[1,2],"ok":true}:
//
//   blob_buf_init(&b, 0);
//   blobmsg_add_string(&b, "message", text);
//   void *list = blobmsg_open_array(&b, "list");
//   blobmsg_add_u32(&b, NULL, 1);
//   blobmsg_add_u32(&b, NULL, 2);
//   blobmsg_close_array(&b, list);
//   blobmsg_add_u8(&b, "ok", true);
//
// Reading arguments with a policy table:
//
//   enum { ARG_NAME, ARG_COUNT, __ARG_MAX };
//   static const struct blobmsg_policy policy[__ARG_MAX] = {
//     [ARG_NAME] = { "name", BLOBMSG_TYPE_STRING },
//     [ARG_COUNT] = { "count", BLOBMSG_TYPE_INT32 },
//   };
//   struct blob_attr *tb[__ARG_MAX];
//   blobmsg_parse(policy, __ARG_MAX, tb, blob_data(msg), blob_len(msg));
//   if (!tb[ARG_NAME]) return UBUS_STATUS_INVALID_ARGUMENT;
//   const char *name = blobmsg_get_string(tb[ARG_NAME]);
//
// On the bus these are JSON: a table is an object, an array an array (its
// members' names are ignored), INT8 (BOOL) a boolean, INT16 and INT32 signed
// integers, INT64 a signed 64-bit integer, DOUBLE a number with a fraction,
// UNSPEC null. Integers that arrive from JSON are INT32 when they fit and
// INT64 otherwise; so a value added with blobmsg_add_u32 above 2^31-1
// arrives as a negative number.
//
// Every add returns 0, or -1 when memory ran out or the name is longer than
// 65535 bytes (the buffer then holds what was added before). A table or
// array must be closed, innermost first, before the buffer's head is used.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include <libubox/blob.h>

#ifdef __cplusplus
extern "C" {
#endif

// Attribute types (the numbers are the ones the bus uses for method
// signatures).
enum blobmsg_type {
  BLOBMSG_TYPE_UNSPEC,
  BLOBMSG_TYPE_ARRAY,
  BLOBMSG_TYPE_TABLE,
  BLOBMSG_TYPE_STRING,
  BLOBMSG_TYPE_INT64,
  BLOBMSG_TYPE_INT32,
  BLOBMSG_TYPE_INT16,
  BLOBMSG_TYPE_INT8,
  BLOBMSG_TYPE_DOUBLE,
  __BLOBMSG_TYPE_LAST,
  BLOBMSG_TYPE_BOOL = BLOBMSG_TYPE_INT8,
};

// One wanted member: its name and type (BLOBMSG_TYPE_UNSPEC takes any type).
struct blobmsg_policy {
  const char *name;
  enum blobmsg_type type;
};

static inline const char *blobmsg_name(const struct blob_attr *attr) {
  return (const char *)attr + sizeof(struct blob_attr);
}
static inline int blobmsg_type(const struct blob_attr *attr) { return attr->type; }
static inline void *blobmsg_data(const struct blob_attr *attr) { return blob_data(attr); }
static inline unsigned int blobmsg_data_len(const struct blob_attr *attr) { return blob_len(attr); }
static inline unsigned int blobmsg_len(const struct blob_attr *attr) { return blob_len(attr); }

// Adds an attribute whose value is the LENGTH bytes at DATA (the general
// form of the adders below). NAME null counts as "".
int blobmsg_add_field(struct blob_buf *buf, int type, const char *name, const void *data,
                      unsigned int length);
// STRING is copied with its NUL; a null STRING is refused (-1).
int blobmsg_add_string(struct blob_buf *buf, const char *name, const char *string);
// A boolean: INT8, 0 false, anything else true.
int blobmsg_add_u8(struct blob_buf *buf, const char *name, uint8_t value);
int blobmsg_add_u32(struct blob_buf *buf, const char *name, uint32_t value);
int blobmsg_add_u64(struct blob_buf *buf, const char *name, uint64_t value);
int blobmsg_add_double(struct blob_buf *buf, const char *name, double value);

// Open a nested table or array; members added until the matching close go
// into it. The returned cookie is for the close call; null when memory ran
// out (closing null does nothing).
void *blobmsg_open_table(struct blob_buf *buf, const char *name);
void blobmsg_close_table(struct blob_buf *buf, void *cookie);
void *blobmsg_open_array(struct blob_buf *buf, const char *name);
void blobmsg_close_array(struct blob_buf *buf, void *cookie);

// Fills TB[i] with the member named POLICY[i].name whose type matches
// POLICY[i].type (any type for UNSPEC), or null. DATA and LENGTH are a
// table's members (blob_data(msg), blob_len(msg) for a call's arguments;
// blobmsg_data(attr), blobmsg_data_len(attr) for a nested table). A member
// whose value is not well formed for its type (a string without its NUL,
// an integer of the wrong size) is left out. When several members match,
// the first counts. Returns 0, or -1 when DATA is not a well-formed list of
// attributes (TB then holds the matches found before the fault).
int blobmsg_parse(const struct blobmsg_policy *policy, int policy_len, struct blob_attr **tb,
                  void *data, unsigned int length);

// True when ATTR is well formed for its type, the members of tables and
// arrays included; with NAME it must also have a non-empty name.
bool blobmsg_check_attr(const struct blob_attr *attr, bool name);

// Values. Each returns 0, false or null for a null attribute or one of
// another type than its own (STRING; INT8 for u8 and bool; INT32; INT64;
// DOUBLE); no conversion between integer sizes. Strings stay in the buffer.
char *blobmsg_get_string(struct blob_attr *attr);
bool blobmsg_get_bool(struct blob_attr *attr);
uint8_t blobmsg_get_u8(struct blob_attr *attr);
uint32_t blobmsg_get_u32(struct blob_attr *attr);
uint64_t blobmsg_get_u64(struct blob_attr *attr);
double blobmsg_get_double(struct blob_attr *attr);

// Walks the members of the table or array ATTR (see blob_for_each_attr).
#define blobmsg_for_each_attr(pos, attr, rem) blob_for_each_attr(pos, attr, rem)

#ifdef __cplusplus
}
#endif
