// The root crontab: parsing of its lines and the question "is this line due
// at that minute?".
#pragma once

#include <bitset>
#include <ctime>
#include <string>
#include <vector>

namespace cron {

struct Entry {
  int line = 0;  // line number in the file, from 1
  std::bitset<60> minutes;
  std::bitset<24> hours;
  std::bitset<32> days_of_month;  // 1..31
  std::bitset<13> months;         // 1..12
  std::bitset<8> days_of_week;    // 0..6, Sunday is 0 (7 is folded into 0)
  bool day_of_month_any = false;  // field started with "*"
  bool day_of_week_any = false;
  std::string command;  // handed to /bin/sh -c as it stands
};

struct ParseError {
  int line = 0;
  std::string message;
};

struct Crontab {
  std::vector<Entry> entries;
  std::vector<ParseError> errors;  // bad lines are skipped, not fatal
};

// Parses crontab text. Blank lines and lines starting with "#" are ignored.
Crontab parse_crontab(const std::string &text);

// Parses one line; false with *error set when it is not a valid job line.
// Comment and blank lines are not job lines either (error says so).
bool parse_line(const std::string &text, int line, Entry *entry, std::string *error);

// True when the entry runs in the minute given by local time `when`.
bool is_due(const Entry &entry, const std::tm &when);

}  // namespace cron
