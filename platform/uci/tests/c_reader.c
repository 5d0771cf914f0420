// A package walked by a C program, with the macros of <uci.h>.
#include <string.h>
#include <uci.h>

#include "c_reader.h"

int c_reader_count_sections(struct uci_package *package, const char *type) {
  struct uci_element *e;
  int count = 0;
  uci_foreach_element(&package->sections, e) {
    struct uci_section *s = uci_to_section(e);
    if (strcmp(s->type, type) == 0) count++;
  }
  return count;
}
