#include "modem_text.h"

#include <cstring>

namespace {

// Bytes of the UTF-8 character at TEXT (LENGTH bytes left), or 0 when none
// starts there; *invalid then gets the bytes of the maximal invalid
// sequence (at least 1).
size_t utf8_character(const unsigned char *text, size_t length, size_t *invalid) {
  unsigned char lead = text[0];
  if (lead < 0x80) return 1;
  // Lead byte: the character's length and the range of its second byte
  // (narrower after E0, ED, F0 and F4: no overlong forms, no surrogates,
  // nothing beyond U+10FFFF).
  size_t need = 0;
  unsigned char low = 0x80, high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) need = 2;
  if (lead >= 0xe0 && lead <= 0xef) need = 3;
  if (lead >= 0xf0 && lead <= 0xf4) need = 4;
  if (lead == 0xe0) low = 0xa0;
  if (lead == 0xed) high = 0x9f;
  if (lead == 0xf0) low = 0x90;
  if (lead == 0xf4) high = 0x8f;
  if (!need) {
    *invalid = 1;
    return 0;
  }
  size_t i = 1;
  for (; i < need && i < length; i++) {
    if (text[i] < low || text[i] > high) break;
    low = 0x80;  // the bytes after the second: any continuation byte
    high = 0xbf;
  }
  if (i == need) return need;
  *invalid = i;
  return 0;
}

bool is_control(const unsigned char *character, size_t bytes) {
  if (bytes == 1) return character[0] < 0x20 || character[0] == 0x7f;
  return bytes == 2 && character[0] == 0xc2 && character[1] <= 0x9f;  // U+0080..U+009F
}

}  // namespace

void copy_modem_text(const char *text, size_t length, char *out, size_t capacity) {
  const unsigned char *in = reinterpret_cast<const unsigned char *>(text);
  size_t read = 0, written = 0;
  while (read < length) {
    size_t invalid = 0, bytes = utf8_character(in + read, length - read, &invalid);
    bool replaced = bytes == 0 || is_control(in + read, bytes);
    size_t out_bytes = replaced ? 1 : bytes;
    if (written + out_bytes >= capacity) break;
    if (replaced)
      out[written] = '?';
    else
      memcpy(out + written, in + read, bytes);
    written += out_bytes;
    read += bytes ? bytes : invalid;
  }
  out[written] = '\0';
}
