// The status query over a real terminal, against the simulated modems.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include "at_port.h"
#include "record_fields.h"
#include "sim_fixture.h"
#include "status_query.h"

namespace {

constexpr int kTimeout = 400;  // ms per command; the simulator answers at once

// Opens the port, runs one query, closes it; returns the query's result.
int query(const SimulatedModem &modem, status_record *record) {
  int fd = open_at_port(modem.port().c_str());
  if (fd < 0) return -9;  // not a query result: the port did not open
  int result = run_status_query(fd, record, kTimeout);
  close_at_port(fd);
  return result;
}

long elapsed_ms(const timespec &since) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - since.tv_sec) * 1000 + (now.tv_nsec - since.tv_nsec) / 1000000;
}

TEST(StatusQuery, ReadsBothModemTypesThroughEchoAndCregSetup) {
  struct Case {
    const char *type, *imei, *net_type, *plmn_code, *band, *operator_name;
    int rssi;
  } cases[] = {
      {"EC2x", "867698041234567", " \"FDD LTE\"", "\"26202\"", "\"LTE BAND 3\"", "\"Vodafone.de\"",
       -67},
      {"EC200T", "869523056789012", " \"TDD LTE\"", "\"26201\"", "\"LTE BAND 38\"",
       "\"Telekom.de\"", -77},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    SimulatedModem modem(c.type);
    status_record record;
    ASSERT_EQ(query(modem, &record), query_ok);
    EXPECT_STREQ(record.imei, c.imei);
    EXPECT_STREQ(record.net_type, c.net_type);
    EXPECT_STREQ(record.plmn_code, c.plmn_code);
    EXPECT_STREQ(record.band, c.band);
    EXPECT_STREQ(record.plmn_description, c.operator_name);
    EXPECT_EQ(record.rssi, c.rssi);
    // The simulator gives the extended form only after AT+CREG=2.
    EXPECT_STREQ(record.registration, "registered home");
    EXPECT_EQ(record.registration_code, 1);
    EXPECT_STREQ(record.roaming, "false");
    EXPECT_STREQ(record.data_connectivity, "connected");
    EXPECT_STREQ(record.sim_status, " READY");
  }
}

TEST(StatusQuery, ModemWithoutSimRoamingAndErrors) {
  SimulatedModem modem("EC2x",
                       "AT+CPIN? = +CME ERROR: 10\n"
                       "AT+CSQ = +CSQ: 99,99\n"
                       "AT+CREG? = +CREG: 2,5,\"1A2B\",\"01C2D3E4\",7\n"
                       "AT+CGATT? = +CGATT: 0\n"
                       "AT+QNWINFO = ERROR\n"
                       "AT+GSN = ERROR\n");
  status_record record;
  ASSERT_EQ(query(modem, &record), query_ok);
  EXPECT_STREQ(record.sim_status, " 10");
  EXPECT_EQ(record.rssi, 85);
  EXPECT_STREQ(record.registration, "registered roaming");
  EXPECT_STREQ(record.roaming, "true");
  EXPECT_STREQ(record.data_connectivity, "disconnected");
  EXPECT_STREQ(record.net_type, "");
  EXPECT_STREQ(record.imei, "");
}

TEST(StatusQuery, GarbageForOneAnswerLeavesThatFieldUnread) {
  SimulatedModem modem("EC2x", "AT+CSQ = GARBAGE\n");
  status_record record;
  ASSERT_EQ(query(modem, &record), query_ok);
  EXPECT_EQ(record.rssi, 0);
  EXPECT_STREQ(record.imei, "867698041234567");
}

// Each member comes from its own answer: commands that stay silent leave
// their members unread in a record that is still filled. Only a modem from
// which nothing could be read leaves the record as it was; either way the
// pass ends after at most one wait per command.
TEST(StatusQuery, SilentCommandsLeaveTheirMembersUnread) {
  const char *all_status_commands_silent =
      "AT+CPIN? = SILENT\nAT+GSN = SILENT\nAT+CSQ = SILENT\nAT+CREG? = SILENT\n"
      "AT+COPS? = SILENT\nAT+CGATT? = SILENT\nAT+QNWINFO = SILENT\n";
  struct Case {
    const char *name, *answers;
    query_result result;
    std::map<std::string, std::string> expect;  // members after the pass
  } cases[] = {
      {"silent modem", "state = silent\n", query_no_answer, {{"imei", "kept"}, {"rssi", "-1"}}},
      {"garbage for everything", "state = garbage\n", query_no_answer, {{"imei", "kept"}}},
      {"only the set-up commands answer",
       all_status_commands_silent,
       query_no_answer,
       {{"imei", "kept"}}},
      {"network info silent, registration denied",
       "AT+QNWINFO = SILENT\nAT+CREG? = +CREG: 2,3\n",
       query_ok,
       {{"registration", "denied"},
        {"registration_code", "3"},
        {"net_type", ""},
        {"plmn_code", ""},
        {"band", ""},
        {"rssi", "-77"},
        {"imei", "869523056789012"}}},
      {"operator silent",
       "AT+COPS? = SILENT\n",
       query_ok,
       {{"plmn_description", ""},
        {"registration", "registered home"},
        {"band", "\"LTE BAND 38\""}}},
      {"signal silent",
       "AT+CSQ = SILENT\n",
       query_ok,
       {{"rssi", "0"}, {"data_connectivity", "connected"}}},
      {"registration silent",
       "AT+CREG? = SILENT\n",
       query_ok,
       {{"registration", "error"},
        {"registration_code", "-1"},
        {"roaming", "false"},
        {"rssi", "-77"}}},
      {"garbage for the first command only",
       "ATE0 = GARBAGE\n",
       query_ok,
       {{"imei", "869523056789012"}, {"registration", "registered home"}, {"rssi", "-77"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedModem modem("EC200T", c.answers);
    status_record record;
    clear_status_record(&record);
    strcpy(record.imei, "kept");
    record.rssi = -1;
    timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    EXPECT_EQ(query(modem, &record), c.result);
    EXPECT_LT(elapsed_ms(start), (9 + 3) * kTimeout);
    std::map<std::string, std::string> got = record_fields(record);
    for (const auto &[field, value] : c.expect) EXPECT_EQ(got[field], value) << field;
  }
}

TEST(StatusQuery, VanishedModemFailsAndIsReadAgainWhenItComesBack) {
  SimulatedModem modem("EC2x");
  int fd = open_at_port(modem.port().c_str());
  ASSERT_GE(fd, 0);
  modem.set_answers("state = vanish\n");
  ASSERT_TRUE(modem.wait_for_link(false));
  status_record record;
  EXPECT_EQ(run_status_query(fd, &record, kTimeout), query_no_answer);  // hung up under the handler
  close_at_port(fd);
  EXPECT_LT(open_at_port(modem.port().c_str()), 0);  // and gone for the next pass

  modem.set_answers("state = normal\nAT+CSQ = +CSQ: 10,99\n");
  ASSERT_TRUE(modem.wait_for_link(true));
  ASSERT_EQ(query(modem, &record), query_ok);
  EXPECT_EQ(record.rssi, -93);
}

TEST(StatusQuery, AtCommandResults) {
  SimulatedModem modem("EC2x", "AT+CPIN? = +CME ERROR: 10\nAT+CSQ = SILENT\nAT+GSN = GARBAGE\n");
  int fd = open_at_port(modem.port().c_str());
  ASSERT_GE(fd, 0);
  char answer[512];
  EXPECT_EQ(at_command(fd, "ATE0", answer, sizeof answer, kTimeout), at_ok);
  EXPECT_STREQ(answer, "ATE0\r\r\nOK\r");  // collection ends with the final line
  EXPECT_EQ(at_command(fd, "AT+CPIN?", answer, sizeof answer, kTimeout), at_error);
  EXPECT_EQ(at_command(fd, "AT+CSQ", answer, sizeof answer, kTimeout), at_silent);
  EXPECT_EQ(at_command(fd, "AT+GSN", answer, sizeof answer, kTimeout), at_timeout);
  EXPECT_EQ(strlen(answer) > 0, true);
  // A short buffer holds the start of the answer and still sees the final code.
  char small[8];
  EXPECT_EQ(at_command(fd, "ATI", small, sizeof small, kTimeout), at_ok);
  EXPECT_STREQ(small, "\r\nQuect");
  close_at_port(fd);
}

}  // namespace
