// Building blob buffers: the outer table, appended attributes, nested
// tables and arrays.
#include <libubox/blobmsg.h>

#include <cstdlib>
#include <cstring>

namespace {

// The name length is stored in the 16-bit name_len, so a longer name would be cut off there.
constexpr size_t max_name = 0xffff;

// Must agree with blob_hdr_len(), which finds the value again when reading. The name "list" takes
// 8 bytes of header plus 5 padded to 8, so its value starts at byte 16.
size_t header_bytes(size_t name_length) { return sizeof(blob_attr) + blob_pad(name_length + 1); }

// Makes room for `more` bytes beyond `used`, doubling from 256. With 200 bytes used and 400
// wanted, 256 and 512 are too small, so the size becomes 1024. If realloc fails, the old block and
// its contents stay as they were.
bool reserve(blob_buf *buf, size_t more) {
  if (buf->size - buf->used >= more) return true;
  size_t size = buf->size ? buf->size : 256;
  while (size - buf->used < more) size *= 2;
  char *grown = static_cast<char *>(realloc(buf->buf, size));
  if (!grown) return false;
  buf->buf = grown;
  buf->size = size;
  // realloc may have moved the block, so head has to follow it.
  buf->head = reinterpret_cast<blob_attr *>(buf->buf);
  return true;
}

blob_attr *at(blob_buf *buf, size_t offset) {
  return reinterpret_cast<blob_attr *>(buf->buf + offset);
}

// Appends a header and name for a value of LENGTH bytes; returns the
// attribute's offset, or 0 on failure (offset 0 is the head itself).
size_t append(blob_buf *buf, int type, const char *name, const void *data, size_t length) {
  if (!buf->buf) return 0;
  if (!name) name = "";
  size_t name_length = strlen(name);
  if (name_length > max_name || length > UINT32_MAX) return 0;
  size_t header = header_bytes(name_length), total = header + blob_pad(length);
  if (!reserve(buf, total)) return 0;
  size_t offset = buf->used;
  char *start = buf->buf + offset;
  // Zeroing the whole span supplies the NUL after the name and clears the padding, so only the
  // name and value bytes need copying.
  memset(start, 0, total);
  blob_attr *attr = reinterpret_cast<blob_attr *>(start);
  attr->len = static_cast<uint32_t>(length);
  attr->type = static_cast<uint16_t>(type);
  attr->name_len = static_cast<uint16_t>(name_length);
  memcpy(start + sizeof(blob_attr), name, name_length);
  if (data && length) memcpy(start + header, data, length);
  buf->used += total;
  // The head always spans everything added so far.
  buf->head->len = static_cast<uint32_t>(buf->used - blob_hdr_len(buf->head));
  return offset;
}

// The cookie is the attribute's offset dressed as a pointer. A real pointer would dangle as soon
// as a later add moved the buffer.
void *open_nested(blob_buf *buf, int type, const char *name) {
  size_t offset = append(buf, type, name, nullptr, 0);
  return offset ? reinterpret_cast<void *>(offset) : nullptr;
}

void close_nested(blob_buf *buf, void *cookie) {
  size_t offset = reinterpret_cast<size_t>(cookie);
  if (!cookie || !buf->buf || offset >= buf->used) return;
  blob_attr *attr = at(buf, offset);
  // Everything appended since the opening becomes the value. An unnamed array opened at offset 12
  // has a 12-byte header; two unnamed 32-bit members of 16 bytes each bring used to 56, so the
  // length is 56 - 12 - 12 = 32. Closing an outer table before an inner one would leave later
  // members outside its length.
  attr->len = static_cast<uint32_t>(buf->used - offset - blob_hdr_len(attr));
}

}  // namespace

extern "C" {

int blob_buf_init(blob_buf *buf, int) {
  // Resetting used before reserve() lets an earlier allocation be reused from its start.
  buf->used = 0;
  size_t header = header_bytes(0);
  if (!reserve(buf, header)) {
    buf->head = nullptr;
    return -1;
  }
  memset(buf->buf, 0, header);
  // reserve() sets head only when it grows the block, so reused memory needs it set here.
  buf->head = at(buf, 0);
  buf->head->type = BLOBMSG_TYPE_TABLE;
  buf->used = header;
  return 0;
}

void blob_buf_free(blob_buf *buf) {
  free(buf->buf);
  // With size back at 0, the next init allocates afresh instead of trusting the freed block.
  memset(buf, 0, sizeof *buf);
}

int blobmsg_add_field(blob_buf *buf, int type, const char *name, const void *data,
                      unsigned int length) {
  return append(buf, type, name, data, length) ? 0 : -1;
}

int blobmsg_add_string(blob_buf *buf, const char *name, const char *string) {
  if (!string) return -1;
  // The NUL is counted in the length, so "abc" is stored as 4 bytes; blobmsg_check_attr() refuses
  // a string without it.
  return blobmsg_add_field(buf, BLOBMSG_TYPE_STRING, name, string,
                           static_cast<unsigned int>(strlen(string) + 1));
}

int blobmsg_add_u8(blob_buf *buf, const char *name, uint8_t value) {
  return blobmsg_add_field(buf, BLOBMSG_TYPE_INT8, name, &value, sizeof value);
}

int blobmsg_add_u32(blob_buf *buf, const char *name, uint32_t value) {
  return blobmsg_add_field(buf, BLOBMSG_TYPE_INT32, name, &value, sizeof value);
}

int blobmsg_add_u64(blob_buf *buf, const char *name, uint64_t value) {
  return blobmsg_add_field(buf, BLOBMSG_TYPE_INT64, name, &value, sizeof value);
}

int blobmsg_add_double(blob_buf *buf, const char *name, double value) {
  return blobmsg_add_field(buf, BLOBMSG_TYPE_DOUBLE, name, &value, sizeof value);
}

void *blobmsg_open_table(blob_buf *buf, const char *name) {
  return open_nested(buf, BLOBMSG_TYPE_TABLE, name);
}

void blobmsg_close_table(blob_buf *buf, void *cookie) { close_nested(buf, cookie); }

void *blobmsg_open_array(blob_buf *buf, const char *name) {
  return open_nested(buf, BLOBMSG_TYPE_ARRAY, name);
}

void blobmsg_close_array(blob_buf *buf, void *cookie) { close_nested(buf, cookie); }

}  // extern "C"
