/*
 * Translates raw syslog datagrams into records and records into lines of the log file.
 * parse_datagram moves one index forward past the priority, the time stamp and the tag, each of
 * them optional, and takes what is left as the message. format_file_line puts the parts together
 * again with a time given by its caller and the words from the two name tables. The functions
 * share no changing state.
 */
#include "syslog_line.h"

#include <cctype>
#include <cstdio>

namespace logd {
namespace {

// Checks only the shape, not whether month, day or time exist. The length test comes first so that
// all 16 positions can be read.
bool is_rfc3164_stamp(const std::string &s, size_t at) {
  // "Mmm dd hh:mm:ss " : month letters, day (space-padded), time, blank
  if (s.size() < at + 16) return false;
  const char *p = s.c_str() + at;
  return isalpha((unsigned char)p[0]) && isalpha((unsigned char)p[1]) &&
         isalpha((unsigned char)p[2]) && p[3] == ' ' &&
         (p[4] == ' ' || isdigit((unsigned char)p[4])) && isdigit((unsigned char)p[5]) &&
         p[6] == ' ' && isdigit((unsigned char)p[7]) && isdigit((unsigned char)p[8]) &&
         p[9] == ':' && isdigit((unsigned char)p[10]) && isdigit((unsigned char)p[11]) &&
         p[12] == ':' && isdigit((unsigned char)p[13]) && isdigit((unsigned char)p[14]) &&
         p[15] == ' ';
}

}  // namespace

LogRecord parse_datagram(const std::string &raw) {
  LogRecord record;
  std::string text = raw;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();

  size_t at = 0;
  if (text.size() > 2 && text[0] == '<') {
    size_t close = text.find('>');
    // A close position of 2 to 4 means one to three digits, which std::stoi can't overflow on.
    if (close != std::string::npos && close > 1 && close <= 4) {
      bool digits = true;
      for (size_t i = 1; i < close; ++i) digits = digits && isdigit((unsigned char)text[i]);
      if (digits) {
        int pri = std::stoi(text.substr(1, close - 1));
        // The low three bits are the level and the rest the facility: 30 gives 3 and 6, which is
        // daemon.info.
        record.facility = (pri >> 3) & 0x7f;
        record.level = pri & 7;
        at = close + 1;
      }
    }
  }
  if (is_rfc3164_stamp(text, at)) at += 16;

  // TAG: no blanks, ends at "[" (pid follows) or ": ".
  size_t end = at;
  while (end < text.size() && text[end] != ':' && text[end] != '[' &&
         !isspace((unsigned char)text[end]))
    ++end;
  // Stays npos unless a complete tag is found; then even text that looked like a tag remains part
  // of the message.
  size_t rest = std::string::npos;
  std::string pid;
  if (end < text.size() && text[end] == '[') {
    size_t close = text.find(']', end);
    // The bracket counts as a pid only if "]:" closes it, as in "ledman[812]: ".
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':') {
      pid = text.substr(end + 1, close - end - 1);
      rest = close + 2;
    }
  } else if (end < text.size() && text[end] == ':' && end > at) {
    rest = end + 1;
  }
  if (rest != std::string::npos) {
    record.tag = text.substr(at, end - at);
    record.pid = pid;
    // Only one blank is dropped, so further indentation of the message survives.
    if (rest < text.size() && text[rest] == ' ') ++rest;
    record.message = text.substr(rest);
  } else {
    record.message = text.substr(at);
  }
  for (char &c : record.message)
    if (c == '\n' || c == '\r') c = ' ';  // one record, one line
  return record;
}

// Numbers outside 0 to 23 can come from a datagram, since three digits reach 999 >> 3 = 124; they
// are shown as "user".
const char *facility_name(int facility) {
  static const char *const names[] = {"kern", "user",     "mail",    "daemon", "auth",     "syslog",
                                      "lpr",  "news",     "uucp",    "cron",   "authpriv", "ftp",
                                      "ntp",  "security", "console", "cron"};
  if (facility >= 0 && facility < 16) return names[facility];
  static const char *const locals[] = {"local0", "local1", "local2", "local3",
                                       "local4", "local5", "local6", "local7"};
  if (facility >= 16 && facility < 24) return locals[facility - 16];
  return "user";
}

const char *level_name(int level) {
  static const char *const names[] = {"emerg", "alert",  "crit", "err",
                                      "warn",  "notice", "info", "debug"};
  // The mask keeps the index inside the table for any int.
  return names[level & 7];
}

// logread's tagged_part skips six blank-separated words, five of date and one of facility and
// level, so this layout must keep that count. The pid is printed only along with a tag.
std::string format_file_line(const LogRecord &record, time_t when) {
  struct tm tm;
  localtime_r(&when, &tm);
  char stamp[40];
  strftime(stamp, sizeof stamp, "%a %b %e %H:%M:%S %Y", &tm);
  std::string line = std::string(stamp) + " " + facility_name(record.facility) + "." +
                     level_name(record.level) + " ";
  if (!record.tag.empty()) {
    line += record.tag;
    if (!record.pid.empty()) line += "[" + record.pid + "]";
    line += ": ";
  }
  line += record.message;
  return line;
}

}  // namespace logd
