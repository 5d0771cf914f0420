#include "command_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

std::string command_output(const char *command, size_t limit) {
  FILE *pipe = popen(command, "r");
  if (!pipe) {
    perror("popen");
    exit(1);
  }
  std::string text;
  char piece[128];
  // Once the text is full the rest is not read: closing the pipe ends the
  // command, however much it still has to say.
  while (text.size() < limit && fgets(piece, sizeof piece, pipe))
    text.append(piece, std::min(strlen(piece), limit - text.size()));
  pclose(pipe);
  return text;
}
