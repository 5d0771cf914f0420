// Texts the modem sends, as they go into status records (and from there
// into bus replies and web pages): valid UTF-8 stays as it is, so operator
// names such as "Télé" arrive whole; control characters (C0, DEL and C1)
// and byte sequences that are not UTF-8 become "?", one for each maximal
// invalid sequence (a truncated character is one "?").
#pragma once

#include <cstddef>

// Copies the LENGTH bytes at TEXT into OUT (CAPACITY bytes, NUL included)
// with the replacements above. A text that does not fit is cut before the
// first character that would not fit whole, so OUT is always valid UTF-8.
void copy_modem_text(const char *text, size_t length, char *out, size_t capacity);
