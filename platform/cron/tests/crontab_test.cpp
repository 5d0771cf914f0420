/*
 * Checks crontab parsing and schedule matching from the outside, through parse_line, parse_crontab
 * and is_due. Schedule cases go through a helper that parses one line and asks whether it is due
 * at a broken-down local time, which another helper builds with its weekday filled in. The
 * remaining tests feed lines straight to the parser and look at refusals, the command text and the
 * line numbers. No state is shared between the tests.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "crontab.h"

namespace {

std::tm local_time(int year, int month, int day, int hour, int minute) {
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so December 2026 is stored as 126 and 11.
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  // With -1, mktime works out itself whether daylight saving time applies. It also sets tm_wday
  // from the date, and without that call the weekday would stay 0, Sunday, and the weekday cases
  // would test the wrong day.
  when.tm_isdst = -1;
  std::mktime(&when);
  return when;
}

// A line that does not parse is a test failure of its own. Returning false alone would let a case
// that expects false pass because of a refused line.
bool due(const std::string &line, const std::tm &when) {
  cron::Entry entry;
  std::string error;
  if (!cron::parse_line(line, 1, &entry, &error)) {
    ADD_FAILURE() << line << ": " << error;
    return false;
  }
  return cron::is_due(entry, when);
}

// 2026-12-21 is a Monday.
struct DueCase {
  const char *line;
  std::tm when;
  bool expected;
};

// Each row pairs a line with one minute and the expected result; the command is a plain x because
// only the five time fields matter here. For example, 10-20/5 names minutes 10, 15 and 20, so 9:25
// is not due, while 5/20 has no upper end and goes on through 5, 25 and 45. Sunday may be written
// as sun, 0 or 7.
TEST(cron, schedules_match_the_minutes_they_name) {
  const DueCase cases[] = {
      {"0,30 * * * * x", local_time(2026, 12, 21, 7, 30), true},
      {"0,30 * * * * x", local_time(2026, 12, 21, 7, 0), true},
      {"0,30 * * * * x", local_time(2026, 12, 21, 7, 15), false},
      {"0 */1 * * * x", local_time(2026, 12, 21, 13, 0), true},
      {"0 */1 * * * x", local_time(2026, 12, 21, 13, 1), false},
      {"0 */2 * * * x", local_time(2026, 12, 21, 14, 0), true},
      {"0 */2 * * * x", local_time(2026, 12, 21, 13, 0), false},
      {"*/5 * * * * x", local_time(2026, 12, 21, 9, 55), true},
      {"*/5 * * * * x", local_time(2026, 12, 21, 9, 56), false},
      {"*/15 * * * * x", local_time(2026, 12, 21, 9, 45), true},
      {"*/1 * * * * x", local_time(2026, 12, 21, 9, 46), true},
      // A step beyond the field's range leaves only its first value.
      {"*/90 * * * * x", local_time(2026, 12, 21, 9, 0), true},
      {"*/90 * * * * x", local_time(2026, 12, 21, 9, 30), false},
      {"*/10000 * * * * x", local_time(2026, 12, 21, 9, 0), true},
      {"*/10000 * * * * x", local_time(2026, 12, 21, 9, 30), false},
      {"*/000000000000000000000005 * * * * x", local_time(2026, 12, 21, 9, 35), true},
      {"*/99999999999999999999999 * * * * x", local_time(2026, 12, 21, 9, 0), true},
      {"*/99999999999999999999999 * * * * x", local_time(2026, 12, 21, 9, 1), false},
      {"10-20/5 * * * * x", local_time(2026, 12, 21, 9, 15), true},
      {"10-20/5 * * * * x", local_time(2026, 12, 21, 9, 25), false},
      {"5/20 * * * * x", local_time(2026, 12, 21, 9, 45), true},
      // Two-digit values as the scheduled-reboot pages store them are decimal.
      {"00 08 * * mon x", local_time(2026, 12, 21, 8, 0), true},
      {"09 08 * * mon x", local_time(2026, 12, 21, 8, 9), true},
      {"30 07 * * mon,wed,fri x", local_time(2026, 12, 23, 7, 30), true},
      {"30 07 * * mon,wed,fri x", local_time(2026, 12, 22, 7, 30), false},
      {"30 07 * * MON-Wed x", local_time(2026, 12, 23, 7, 30), true},
      {"0 0 * * sun x", local_time(2026, 12, 27, 0, 0), true},
      {"0 0 * * 7 x", local_time(2026, 12, 27, 0, 0), true},
      {"0 0 * * 0 x", local_time(2026, 12, 27, 0, 0), true},
      {"0 0 * * 1-5 x", local_time(2026, 12, 27, 0, 0), false},
      {"0 12 25 dec * x", local_time(2026, 12, 25, 12, 0), true},
      {"0 12 25 jan * x", local_time(2026, 12, 25, 12, 0), false},
      // Both day fields restricted: either day matches.
      {"0 12 1 * mon x", local_time(2026, 12, 21, 12, 0), true},
      {"0 12 1 * mon x", local_time(2026, 12, 1, 12, 0), true},
      {"0 12 1 * mon x", local_time(2026, 12, 22, 12, 0), false},
      // One of them "*": both must match.
      {"0 12 * * mon x", local_time(2026, 12, 22, 12, 0), false},
      {"0 12 */2 * mon x", local_time(2026, 12, 22, 12, 0), false},
  };
  for (const DueCase &c : cases) {
    // The rows share one assertion, so the trace is what tells which line and time failed.
    SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.when.tm_hour) + ":" +
                 std::to_string(c.when.tm_min) + " day " + std::to_string(c.when.tm_mday));
    EXPECT_EQ(due(c.line, c.when), c.expected);
  }
}

TEST(cron, bad_lines_are_refused) {
  const char *const lines[] = {
      "* * * * *",           // no command
      "60 * * * * x",        // minute out of range
      "* 24 * * * x",        // hour out of range
      "* * 0 * * x",         // day of month out of range
      "* * * 13 * x",        // month out of range
      "* * * * 8 x",         // day of week out of range
      "*/0 * * * * x",       // zero step
      "*/ * * * * x",        // empty step
      "20-10 * * * * x",     // reversed range
      "1,,2 * * * * x",      // empty list item
      "1, * * * * x",        // trailing comma
      "5;reboot * * * * x",  // not a field at all
      "* * * * monday x",    // names are three letters
      "* * * jan-x * x",    "@reboot x", "* * * *",
  };
  // The entry and the message are new for each line, so a message left by an earlier line cannot
  // satisfy the check that a refusal explains itself.
  for (const char *line : lines) {
    cron::Entry entry;
    std::string error;
    EXPECT_FALSE(cron::parse_line(line, 1, &entry, &error)) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

// The tab and spaces between the fifth field and the command are dropped, but the double space
// inside the quotes and the # tail belong to the command and must survive. The 7 passed in has to
// come back as the entry's line number.
TEST(cron, the_command_is_the_rest_of_the_line_as_written) {
  cron::Entry entry;
  std::string error;
  ASSERT_TRUE(cron::parse_line(
      "00 12 * * mon\t  /usr/sbin/reboot_modem.sh 'a  b' # periodic_reboot", 7, &entry, &error))
      << error;
  EXPECT_EQ(entry.command, "/usr/sbin/reboot_modem.sh 'a  b' # periodic_reboot");
  EXPECT_EQ(entry.line, 7);
}

TEST(cron, crontab_skips_comments_and_reports_bad_lines_by_number) {
  cron::Crontab crontab = cron::parse_crontab(
      "# comment\n"
      "\n"
      "*/5 * * * * /usr/sbin/ping_reboot.sh cfg01\n"
      "  # indented comment\n"
      "61 * * * * broken\n"
      "0 12 * * mon /sbin/reboot # periodic_reboot\n");
  ASSERT_EQ(crontab.entries.size(), 2u);
  EXPECT_EQ(crontab.entries[0].line, 3);
  EXPECT_EQ(crontab.entries[0].command, "/usr/sbin/ping_reboot.sh cfg01");
  EXPECT_EQ(crontab.entries[1].line, 6);
  ASSERT_EQ(crontab.errors.size(), 1u);
  EXPECT_EQ(crontab.errors[0].line, 5);
}

}  // namespace
