#include "procd_log.h"

#include <platform/system_log.h>

namespace procd {
namespace {

// procd's lines carry its tag also before (or without) set_log_socket().
void tagged() {
  if (platform::own_log_tag().empty()) platform::set_own_log("procd");
}

}  // namespace

void set_log_socket(const std::string &path) { platform::set_own_log("procd", path); }

const std::string &log_socket() {
  tagged();
  return platform::own_log_socket();
}

void log_message(int level, const std::string &message) {
  tagged();
  platform::own_log(level, message);
}

}  // namespace procd
