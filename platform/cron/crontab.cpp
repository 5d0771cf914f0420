#include "crontab.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace cron {
namespace {

struct FieldSpec {
  const char *name;
  int min;
  int max;
  const char *const *names;  // three-letter names, index = value - min; may be null
};

const char *const kMonthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",  "jul",
                                   "aug", "sep", "oct", "nov", "dec", nullptr};
const char *const kDayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat", nullptr};

// Day of week accepts 0..7 so that both 0 and 7 mean Sunday.
const FieldSpec kFields[] = {
    {"minute", 0, 59, nullptr},       {"hour", 0, 23, nullptr},
    {"day of month", 1, 31, nullptr}, {"month", 1, 12, kMonthNames},
    {"day of week", 0, 7, kDayNames},
};

// On false, *value may already hold an out-of-range number, so callers must not use it.
bool parse_number(const std::string &text, const FieldSpec &spec, int *value) {
  if (text.empty()) return false;
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    // Four digits at most keep atoi well inside int; "0059" still passes as 59.
    if (text.size() > 4) return false;
    for (char c : text)
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    *value = std::atoi(text.c_str());  // leading zeros are decimal: "07" is 7
    return *value >= spec.min && *value <= spec.max;
  }
  if (!spec.names || text.size() != 3) return false;
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int i = 0; spec.names[i]; ++i)
    if (lower == spec.names[i]) {
      *value = spec.min + i;
      return true;
    }
  return false;
}

// One comma-separated item: "*", "N", "N-M", each optionally followed by
// "/STEP"; "N/STEP" runs from N to the field's maximum.
bool parse_item(const std::string &item, const FieldSpec &spec, std::vector<bool> *set) {
  std::string range = item;
  int step = 1;
  size_t slash = item.find('/');
  if (slash != std::string::npos) {
    range = item.substr(0, slash);
    std::string step_text = item.substr(slash + 1);
    if (step_text.empty()) return false;
    // Any number of digits: every step beyond the field's range keeps only
    // its first value, so the count stops growing there.
    step = 0;
    for (char c : step_text) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      if (step <= spec.max) step = step * 10 + (c - '0');
    }
    if (step < 1) return false;
  }
  int first, last;
  if (range == "*") {
    first = spec.min;
    last = spec.max;
  } else {
    size_t dash = range.find('-');
    if (dash == std::string::npos) {
      if (!parse_number(range, spec, &first)) return false;
      last = slash == std::string::npos ? first : spec.max;
    } else if (!parse_number(range.substr(0, dash), spec, &first) ||
               !parse_number(range.substr(dash + 1), spec, &last) || last < first) {
      return false;
    }
  }
  for (int v = first; v <= last; v += step) (*set)[v - spec.min] = true;
  return true;
}

bool parse_field(const std::string &text, const FieldSpec &spec, std::vector<bool> *set) {
  set->assign(spec.max - spec.min + 1, false);
  std::string item;
  std::istringstream items(text);
  bool any = false;
  while (std::getline(items, item, ',')) {
    if (!parse_item(item, spec, set)) return false;
    any = true;
  }
  // getline yields no empty item after a final comma, so "1," must be caught here; the empty item
  // in "1,,2" already fails in parse_number.
  return any && text.back() != ',';
}

template <size_t N>
void copy_bits(const std::vector<bool> &set, int offset, std::bitset<N> *bits) {
  for (size_t i = 0; i < set.size(); ++i)
    if (set[i]) bits->set(i + offset);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// The entry is built in a local copy, so *entry stays untouched on failure.
bool parse_line(const std::string &raw, int line, Entry *entry, std::string *error) {
  std::string text = raw;
  if (!text.empty() && text.back() == '\r') text.pop_back();
  size_t pos = 0;
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  if (pos == text.size() || text[pos] == '#') {
    *error = "not a job line";
    return false;
  }
  Entry result;
  result.line = line;
  for (int field = 0; field < 5; ++field) {
    size_t end = pos;
    while (end < text.size() && !is_blank(text[end])) ++end;
    std::string word = text.substr(pos, end - pos);
    const FieldSpec &spec = kFields[field];
    // Empty only when the line ran out of fields: "* * * *" stops here at day of week.
    if (word.empty()) {
      *error = std::string("missing ") + spec.name + " field";
      return false;
    }
    std::vector<bool> set;
    if (!parse_field(word, spec, &set)) {
      *error = std::string("bad ") + spec.name + " field \"" + word + "\"";
      return false;
    }
    switch (field) {
      case 0: copy_bits(set, 0, &result.minutes); break;
      case 1: copy_bits(set, 0, &result.hours); break;
      case 2:
        copy_bits(set, 1, &result.days_of_month);
        result.day_of_month_any = word[0] == '*';
        break;
      case 3: copy_bits(set, 1, &result.months); break;
      case 4:
        // Index 7 folds onto bit 0: "5-7" sets 5, 6 and 0.
        for (int day = 0; day <= 7; ++day)
          if (set[day]) result.days_of_week.set(day % 7);
        result.day_of_week_any = word[0] == '*';
        break;
    }
    pos = end;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
  }
  result.command = text.substr(pos);
  if (result.command.empty()) {
    *error = "missing command";
    return false;
  }
  *entry = result;
  return true;
}

Crontab parse_crontab(const std::string &text) {
  Crontab crontab;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    // Filters out what parse_line would report as an error; "\r" is included so that an empty line
    // ending in CRLF counts as blank.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') continue;
    Entry entry;
    std::string error;
    if (parse_line(line, number, &entry, &error))
      crontab.entries.push_back(entry);
    else
      crontab.errors.push_back({number, error});
  }
  return crontab;
}

bool is_due(const Entry &entry, const std::tm &when) {
  // tm_mon counts from 0 but the month bits from 1. The bit lookups are unchecked, so `when` must
  // hold normalized values.
  if (!entry.minutes[when.tm_min] || !entry.hours[when.tm_hour] || !entry.months[when.tm_mon + 1])
    return false;
  bool dom = entry.days_of_month[when.tm_mday];
  bool dow = entry.days_of_week[when.tm_wday];
  // Both day fields restricted: either one matching is enough.
  if (!entry.day_of_month_any && !entry.day_of_week_any) return dom || dow;
  // A plain "*" sets all its days, so the other field alone decides.
  return dom && dow;
}

}  // namespace cron
