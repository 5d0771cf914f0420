// Blob buffers: typed, named attributes packed one after another in one
// growing buffer. They carry the arguments and replies of bus calls
// (<libubus.h>); <libubox/blobmsg.h> adds the attribute types and the
// functions programs build and read them with.
//
//   static struct blob_buf b;          // zeroed before its first init
//   blob_buf_init(&b, 0);              // empty outer table, b.head
//   blobmsg_add_string(&b, "message", text);
//   ubus_send_reply(ctx, req, b.head);
//   ...
//   blob_buf_free(&b);                 // at the end, or keep it for reuse
//
// Layout: every attribute is a struct blob_attr header, then its name with
// a NUL byte, padded to 4 bytes, then its value, padded to 4 bytes. The
// value of a table or an array is its members, one attribute after the
// other. b.head is itself a table attribute without a name. Numbers are in
// host byte order: blobs never leave the process (the bus carries JSON).
// Programs read attributes through the functions below, never through the
// header fields.
//
// Lifetimes: b.head and every attribute pointer into the buffer stay valid
// until the next change of the buffer (any add, open or close may move it),
// blob_buf_init() or blob_buf_free(). A buffer belongs to one thread at a time.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include <libubox/utils.h>

#ifdef __cplusplus
extern "C" {
#endif

struct blob_attr {
  uint32_t len;       // bytes of the value, without its padding
  uint16_t type;      // enum blobmsg_type
  uint16_t name_len;  // bytes of the name, without its NUL
};

struct blob_buf {
  struct blob_attr *head;  // the outer table; null before the first init
  // Private to the library.
  char *buf;
  size_t size;
  size_t used;
};

// Empties BUF and starts its outer table. ID is accepted for the router's
// signature and ignored (the outer table is always a table). The first call
// needs a zeroed struct; later calls reuse its memory. Returns 0, or -1
// when memory ran out (BUF is then empty, head null).
int blob_buf_init(struct blob_buf *buf, int id);

// Releases the memory; BUF is zeroed and may be initialised again.
void blob_buf_free(struct blob_buf *buf);

static inline size_t blob_pad(size_t length) { return (length + 3) & ~(size_t)3; }

// Bytes from the start of ATTR to its value.
static inline size_t blob_hdr_len(const struct blob_attr *attr) {
  return sizeof(struct blob_attr) + blob_pad((size_t)attr->name_len + 1);
}

// The value of ATTR: for b.head and other tables and arrays, their first member.
static inline void *blob_data(const struct blob_attr *attr) {
  return (char *)attr + blob_hdr_len(attr);
}

// Bytes of ATTR's value.
static inline unsigned int blob_len(const struct blob_attr *attr) { return attr->len; }

// Bytes ATTR takes in its buffer, header and padding included.
static inline size_t blob_pad_len(const struct blob_attr *attr) {
  return blob_hdr_len(attr) + blob_pad(attr->len);
}

static inline struct blob_attr *blob_next(const struct blob_attr *attr) {
  return (struct blob_attr *)((char *)attr + blob_pad_len(attr));
}

// True when an attribute starting at POS lies whole within the REM bytes
// left (the loop condition of the iteration macros).
static inline bool blob_attr_fits(const struct blob_attr *pos, size_t rem) {
  return pos && rem >= sizeof(struct blob_attr) && blob_pad_len(pos) <= rem;
}

// Walks the members of the table or array ATTR (b.head included); REM is
// an int or size_t the loop counts down with. A member that would overrun
// ATTR ends the walk.
#define blob_for_each_attr(pos, attr, rem)                         \
  for (rem = (attr) ? blob_len(attr) : 0,                          \
      pos = (struct blob_attr *)((attr) ? blob_data(attr) : NULL); \
       blob_attr_fits(pos, (size_t)(rem)); rem -= blob_pad_len(pos), pos = blob_next(pos))

#ifdef __cplusplus
}
#endif
