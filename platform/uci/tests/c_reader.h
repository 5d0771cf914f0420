// Helpers written in C (c_reader.c).
#pragma once

#include <uci.h>

#ifdef __cplusplus
extern "C" {
#endif

// Sections of TYPE in PACKAGE.
int c_reader_count_sections(struct uci_package *package, const char *type);

#ifdef __cplusplus
}
#endif
