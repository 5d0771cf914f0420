// board_info: writes the board information file from the factory data.
//
//   board_info [-d PARTITION] [-o OUTPUT]
//
// Without -d the "hard_config" partition is looked up in /proc/mtd.
// Exit status: 0 written, 1 written but a text field was unusable,
// 2 nothing written (partition missing or short, or the file could not be written).
#include <unistd.h>

#include <cstdio>

#include "board_info_file.h"
#include "factory_data.h"

int main(int argc, char **argv) {
  char partition[256] = "";
  const char *output = board_info_path;
  int option;
  while ((option = getopt(argc, argv, "d:o:h")) != -1) {
    switch (option) {
      case 'd': snprintf(partition, sizeof partition, "%s", optarg); break;
      case 'o': output = optarg; break;
      default: fprintf(stderr, "usage: %s [-d PARTITION] [-o OUTPUT]\n", argv[0]); return 2;
    }
  }
  if (!partition[0]) find_factory_partition("/proc/mtd", partition, sizeof partition);

  board_identity identity;
  int read_result = read_factory_data(partition, &identity);
  if (read_result < 0) {
    fprintf(stderr, "board_info: %s left unchanged\n", output);
    return 2;
  }
  char line[512];
  if (format_board_info(&identity, line, sizeof line) != 0 ||
      write_file_atomically(output, line) != 0)
    return 2;
  return read_result == factory_text_fault ? 1 : 0;
}
