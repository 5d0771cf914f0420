#include "procd_log.h"

#include "own_log.h"

namespace procd {
namespace {

// procd's lines carry its tag also before (or without) set_log_socket().
void tagged() {
  if (logd::own_log_tag().empty()) logd::set_own_log("procd");
}

}  // namespace

void set_log_socket(const std::string &path) { logd::set_own_log("procd", path); }

const std::string &log_socket() {
  tagged();
  return logd::own_log_socket();
}

void log_message(int level, const std::string &message) {
  tagged();
  logd::own_log(level, message);
}

}  // namespace procd
