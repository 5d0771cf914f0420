/*
 * Turns a board identity into the one-line JSON status text and puts such text in place on disk.
 * The internal address is the base address unchanged, while the LAN and WAN addresses are computed
 * from it before the JSON object is built. The two halves share no state: formatting fills a
 * caller's buffer, and writing takes a NUL-terminated string.
 */
#include "board_info_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json-c/json.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void mac_add(const unsigned char *mac, unsigned add, unsigned char *out) {
  // A device part of FF FF FF plus 1 gives 0x1000000; the masks below drop bit 24, so the result
  // ends in 00 00 00.
  unsigned device = (mac[3] << 16 | mac[4] << 8 | mac[5]) + add;
  memcpy(out, mac, 3);
  out[3] = (device >> 16) & 0xff;
  out[4] = (device >> 8) & 0xff;
  out[5] = device & 0xff;
}

void format_mac(const unsigned char *mac, char *out) {
  snprintf(out, 13, "%02X%02X%02X%02X%02X%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
}

int format_board_info(const board_identity *identity, char *out, size_t out_cap) {
  char internal[13], lan[13], wan[13];
  unsigned char mac[6];
  format_mac(identity->base_mac, internal);
  mac_add(identity->base_mac, lan_mac_offset, mac);
  format_mac(mac, lan);
  mac_add(identity->base_mac, wan_mac_offset, mac);
  format_mac(mac, wan);

  // json-c keeps members in insertion order, which is the file's order.
  json_object *info = json_object_new_object();
  json_object_object_add(info, "mac_internal", json_object_new_string(internal));
  json_object_object_add(info, "serial_number", json_object_new_string(identity->serial_number));
  json_object_object_add(info, "mac_wan", json_object_new_string(wan));
  json_object_object_add(info, "board_version", json_object_new_string(identity->board_version));
  json_object_object_add(info, "mac_lan", json_object_new_string(lan));
  const char *text =
      json_object_to_json_string_ext(info, JSON_C_TO_STRING_PLAIN | JSON_C_TO_STRING_NOSLASHESCAPE);
  int result = 0;
  // The text belongs to info, so it must be copied before json_object_put releases both. A length
  // equal to out_cap fails too, because the NUL needs a byte; out is then left untouched.
  if (strlen(text) >= out_cap)
    result = -1;
  else
    snprintf(out, out_cap, "%s", text);
  json_object_put(info);
  return result;
}

int write_file_atomically(const char *path, const char *text) {
  char temporary[512];
  if (snprintf(temporary, sizeof temporary, "%s.XXXXXX", path) >= (int)sizeof temporary) {
    fprintf(stderr, "board_info: path too long: %s\n", path);
    return -1;
  }
  // mkstemp creates the file with mode 0600, which is why fchmod has to widen it before the
  // rename.
  int fd = mkstemp(temporary);
  if (fd < 0) {
    fprintf(stderr, "board_info: cannot create %s: %s\n", temporary, strerror(errno));
    return -1;
  }
  size_t length = strlen(text), done = 0;
  // One write may take only part of the text, so the loop resumes at done; a signal before any
  // byte was written just repeats the call.
  while (done < length) {
    ssize_t n = write(fd, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    done += static_cast<size_t>(n);
  }
  // The web server reads the file as another user.
  bool ok = done == length && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  // Renaming comes last, after the flush and close, so an earlier failure leaves the old file at
  // path as it was.
  if (ok && rename(temporary, path) == 0) return 0;
  fprintf(stderr, "board_info: cannot write %s: %s\n", path, strerror(errno));
  unlink(temporary);
  return -1;
}
