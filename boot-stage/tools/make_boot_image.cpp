// make-boot-image [--keep-elf FILE] PAYLOAD OUTPUT
// Builds the bootable image that carries PAYLOAD (an LZMA-alone stream).
#include <cstdio>
#include <cstring>
#include <string>

#include "image_builder.h"

int main(int argc, char **argv) {
  image_builder::Request request;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--keep-elf") == 0) {
    request.linked_elf = argv[i + 1];
    i += 2;
  }
  if (argc - i != 2) {
    std::fprintf(stderr, "usage: make-boot-image [--keep-elf FILE] PAYLOAD OUTPUT\n");
    return 2;
  }
  request.payload = argv[i];
  request.output = argv[i + 1];
  const std::string error = image_builder::build(image_builder::default_tools(), request);
  if (!error.empty()) {
    std::fprintf(stderr, "make-boot-image: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
