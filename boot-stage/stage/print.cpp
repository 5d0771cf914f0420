#include "print.h"

#include "console.h"
#include "halt.h"

namespace {

constexpr int field_limit = 256;
constexpr char fatal_message[] = "fatal error in lp_Print!";
constexpr char end_text[1] = {'\0'};

// Writes to the console directly, because going back through lp_Print could fail again. The - 1
// leaves out the NUL.
[[noreturn]] void fatal_stop() {
  console_write(fatal_message, sizeof fatal_message - 1);
  spin_forever();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int text_length(const char *text) {
  int n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

void reverse(char *begin, int length) {
  for (int i = 0, j = length - 1; i < j; ++i, --j) {
    char c = begin[i];
    begin[i] = begin[j];
    begin[j] = c;
  }
}

void fill(char *begin, int count, char c) {
  for (int i = 0; i < count; ++i) begin[i] = c;
}

}  // namespace

extern "C" int format_number(char *buffer, uint32_t value, int base, bool negative, int width,
                             bool left_adjust, char pad, bool upper_case) {
  const uint32_t divisor = static_cast<uint32_t>(base);
  int n = 0;
  do {
    uint32_t quotient = value / divisor;
    uint32_t digit = value % divisor;
    value = quotient;
    if (digit < 10)
      buffer[n++] = static_cast<char>('0' + digit);
    else
      buffer[n++] = static_cast<char>((upper_case ? 'A' : 'a') + digit - 10);
  } while (value != 0);
  if (negative) buffer[n++] = '-';

  const int length = width > n ? width : n;
  if (left_adjust) {
    fill(buffer + n, length - n, ' ');
    reverse(buffer, n);
    return length;
  }
  if (negative && pad == '0') {
    // Zeros go between the digits and the sign, which ends up in front.
    fill(buffer + n - 1, length - n, '0');
    buffer[length - 1] = '-';
  } else {
    fill(buffer + n, length - n, pad);
  }
  reverse(buffer, length);
  return length;
}

extern "C" void lp_Print(const char *format, const print_word *args) {
  char field[field_limit];
  const char *p = format;
  for (;;) {
    const char *run = p;
    while (*p != '\0' && *p != '%') ++p;
    const int run_length = static_cast<int>(p - run);
    if (run_length > field_limit) fatal_stop();
    console_write(run, run_length);
    if (*p == '\0') break;
    ++p;

    bool left_adjust = false;
    char pad = ' ';
    int width = 0;
    if (*p == 'l') ++p;
    if (*p == '-') {
      left_adjust = true;
      ++p;
    }
    if (*p == '0') {
      pad = '0';
      ++p;
    }
    while (is_digit(*p)) {
      // Any width above the limit is fatal; saturate so that long digit
      // strings cannot wrap around to a small width.
      if (width <= field_limit) width = width * 10 + (*p - '0');
      ++p;
    }
    if (*p == '.') {
      ++p;
      while (is_digit(*p)) ++p;
    }
    if (*p == '\0') break;  // unfinished specification: dropped

    const char conversion = *p;
    int base = 0;
    bool is_signed = false;
    switch (conversion) {
      case 'd':
      case 'D':
        base = 10;
        is_signed = true;
        break;
      case 'u':
      case 'U': base = 10; break;
      case 'o':
      case 'O': base = 8; break;
      case 'x':
      case 'X': base = 16; break;
      case 'b': base = 2; break;
      default: break;
    }

    int length;
    if (base != 0) {
      if (width > field_limit) fatal_stop();
      uint32_t value = static_cast<uint32_t>(*args++);
      bool negative = false;
      if (is_signed && static_cast<int32_t>(value) < 0) {
        negative = true;
        value = 0u - value;
      }
      length =
          format_number(field, value, base, negative, width, left_adjust, pad, conversion == 'X');
    } else if (conversion == 'c') {
      length = width == 0 ? 1 : width;
      if (length > field_limit) fatal_stop();
      const char c = static_cast<char>(*args++);
      if (left_adjust) {
        field[0] = c;
        fill(field + 1, length - 1, ' ');
      } else {
        fill(field, length - 1, ' ');
        field[length - 1] = c;
      }
    } else if (conversion == 's') {
      const char *text = reinterpret_cast<const char *>(*args++);
      const int n = text_length(text);
      length = width > n ? width : n;
      if (length > field_limit) fatal_stop();
      const int blanks = length - n;
      char *out = field;
      if (!left_adjust) {
        fill(out, blanks, ' ');
        out += blanks;
      }
      for (int i = 0; i < n; ++i) out[i] = text[i];
      if (left_adjust) fill(out + n, blanks, ' ');
    } else {
      console_write(p, 1);
      ++p;
      continue;
    }
    console_write(field, length);
    ++p;
  }
  console_write(end_text, 1);
}
