#include "factory_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

void find_factory_partition(const char *proc_mtd, char *out, size_t out_cap) {
  // The fallback is stored first, so each way out that finds no match leaves it in place.
  snprintf(out, out_cap, "/dev/mtd2");
  FILE *table = fopen(proc_mtd, "r");
  if (!table) return;
  char line[256];
  while (fgets(line, sizeof line, table)) {
    // mtd2: 00001000 00001000 "hard_config"
    int index;
    // The quotes are part of the search, so a longer name such as "hard_config2" does not match.
    // The number comes from the line itself, not from its position in the table.
    if (strstr(line, "\"hard_config\"") && sscanf(line, "mtd%d:", &index) == 1) {
      snprintf(out, out_cap, "/dev/mtd%d", index);
      break;
    }
  }
  fclose(table);
}

// Copies a NUL-terminated printable text field; anything else leaves "".
static int copy_text_field(const unsigned char *field, size_t capacity, const char *name,
                           size_t offset, char *out) {
  out[0] = '\0';
  const void *end = memchr(field, '\0', capacity);
  // Erased flash reads as 0xff, so a field that was never written ends here rather than running
  // into its neighbour.
  if (!end) {
    fprintf(stderr, "board_info: %s at offset %zu is not terminated within %zu bytes\n", name,
            offset, capacity);
    return factory_text_fault;
  }
  size_t length = static_cast<const unsigned char *>(end) - field;
  for (size_t i = 0; i < length; i++) {
    if (field[i] < 0x20 || field[i] > 0x7e) {
      fprintf(stderr, "board_info: %s at offset %zu holds a non-printable byte 0x%02x at %zu\n",
              name, offset, field[i], offset + i);
      return factory_text_fault;
    }
  }
  // The terminator was found inside the field, so length is at most capacity - 1 and the NUL fits
  // an out array of the same capacity.
  memcpy(out, field, length);
  out[length] = '\0';
  return factory_ok;
}

int parse_factory_data(const unsigned char *data, size_t size, board_identity *identity) {
  memset(identity, 0, sizeof *identity);
  if (size < factory_min_size) {
    fprintf(stderr, "board_info: factory data is %zu bytes, too short for its fields (%zu)\n", size,
            factory_min_size);
    return factory_short;
  }
  memcpy(identity->base_mac, data + factory_mac_offset, factory_mac_length);
  int result = factory_ok;
  if (copy_text_field(data + factory_serial_offset, factory_serial_capacity, "serial number",
                      factory_serial_offset, identity->serial_number) != factory_ok)
    result = factory_text_fault;
  if (copy_text_field(data + factory_version_offset, factory_version_capacity, "board version",
                      factory_version_offset, identity->board_version) != factory_ok)
    result = factory_text_fault;
  return result;
}

int read_factory_data(const char *path, board_identity *identity) {
  memset(identity, 0, sizeof *identity);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fprintf(stderr, "board_info: cannot open factory data %s: %s\n", path, strerror(errno));
    return factory_missing;
  }
  unsigned char data[factory_data_size];
  size_t size = 0;
  while (size < sizeof data) {
    ssize_t n = read(fd, data + size, sizeof data - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      fprintf(stderr, "board_info: cannot read factory data %s: %s\n", path, strerror(errno));
      close(fd);
      return factory_missing;
    }
    // An early end is not an error here; the parser decides from size, and needs at least 148 + 64
    // = 212 bytes.
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  close(fd);
  return parse_factory_data(data, size, identity);
}
