// Memory routines that the compiler and the decoder expect to exist.
#include <stddef.h>
#include <stdint.h>

extern "C" void *memcpy(void *destination, const void *source, size_t count) {
  uint8_t *d = static_cast<uint8_t *>(destination);
  const uint8_t *s = static_cast<const uint8_t *>(source);
  while (count-- != 0) *d++ = *s++;
  return destination;
}

extern "C" void *memmove(void *destination, const void *source, size_t count) {
  uint8_t *d = static_cast<uint8_t *>(destination);
  const uint8_t *s = static_cast<const uint8_t *>(source);
  if (d < s) {
    while (count-- != 0) *d++ = *s++;
  } else {
    while (count-- != 0) d[count] = s[count];
  }
  return destination;
}

extern "C" void *memset(void *destination, int value, size_t count) {
  uint8_t *d = static_cast<uint8_t *>(destination);
  while (count-- != 0) *d++ = static_cast<uint8_t>(value);
  return destination;
}
