#include "log.h"

#include <cstdio>

namespace rpcd {
namespace {

LogSink &current_sink() {
  static LogSink sink = [](int, const std::string &message) {
    std::fprintf(stderr, "rpcd: %s\n", message.c_str());
  };
  return sink;
}

}  // namespace

LogSink set_log_sink(LogSink sink) {
  LogSink previous = std::move(current_sink());
  current_sink() = std::move(sink);
  return previous;
}

void log_message(int priority, const std::string &message) { current_sink()(priority, message); }

std::string printable(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '\\') {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace rpcd
