// Modem answers -> status record, rule by rule.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "record_fields.h"
#include "status_parse.h"

namespace {

// What an EC25 with a working SIM answers (echo already off).
const char *const kCpin = "\r\n+CPIN: READY\r\n\r\nOK\r\n";
const char *const kGsn = "\r\n867698041234567\r\n\r\nOK\r\n";
const char *const kCsq = "\r\n+CSQ: 23,99\r\n\r\nOK\r\n";
const char *const kCreg = "\r\n+CREG: 2,1,\"1A2B\",\"01C2D3E4\",7\r\n\r\nOK\r\n";
const char *const kCops = "\r\n+COPS: 0,0,\"Vodafone.de\",7\r\n\r\nOK\r\n";
const char *const kCgatt = "\r\n+CGATT: 1\r\n\r\nOK\r\n";
const char *const kQnwinfo =
    "\r\n+QNWINFO: \"FDD LTE\",\"26202\",\"LTE BAND 3\",1300\r\n\r\nOK\r\n";

struct Case {
  const char *name;
  // A pointer to member lets the loop swap any one answer with answers.*c.answer instead of
  // needing a test per command.
  const char *status_answers::*answer;  // the one answer that differs from kDefault
  const char *text;                     // nullptr: not read
  // Holds only the fields the case is about; the others are not compared.
  std::map<std::string, std::string> expect;
};

// Filled by position, so the order has to follow the members of status_answers. Each caller gets
// its own copy to change, while the texts themselves are shared constants.
status_answers defaults() { return {kCpin, kGsn, kCsq, kCreg, kCops, kCgatt, kQnwinfo}; }

TEST(StatusRecord, AnswersOfAWorkingModem) {
  status_answers answers = defaults();
  status_record record;
  fill_status_record(&answers, &record);
  std::map<std::string, std::string> want = {{"imei", "867698041234567"},
                                             {"net_type", " \"FDD LTE\""},
                                             {"rssi", "-67"},
                                             {"registration", "registered home"},
                                             {"registration_code", "1"},
                                             {"plmn_code", "\"26202\""},
                                             {"band", "\"LTE BAND 3\""},
                                             {"plmn_description", "\"Vodafone.de\""},
                                             {"roaming", "false"},
                                             {"data_connectivity", "connected"},
                                             {"sim_status", " READY"}};
  EXPECT_EQ(record_fields(record), want);
}

TEST(StatusRecord, EachRuleOnItsAnswers) {
  const Case cases[] = {
      // Signal: 2*n-113, 99 (not detectable) gives 85, unread gives 0.
      {"signal 99", &status_answers::csq, "\r\n+CSQ: 99,99\r\n\r\nOK\r\n", {{"rssi", "85"}}},
      {"signal 0", &status_answers::csq, "\r\n+CSQ: 0,0\r\n\r\nOK\r\n", {{"rssi", "-113"}}},
      {"signal odd spacing",
       &status_answers::csq,
       "\r\n+CSQ:  31 ,99\r\n\r\nOK\r\n",
       {{"rssi", "-51"}}},
      {"signal not read", &status_answers::csq, nullptr, {{"rssi", "0"}}},
      {"signal ERROR", &status_answers::csq, "\r\nERROR\r\n", {{"rssi", "0"}}},
      {"signal not a number",
       &status_answers::csq,
       "\r\n+CSQ: x,99\r\n\r\nOK\r\n",
       {{"rssi", "0"}}},
      // The whole first number counts, however many digits it has.
      {"signal of five digits",
       &status_answers::csq,
       "\r\n+CSQ: 12345,99\r\n\r\nOK\r\n",
       {{"rssi", "24577"}}},
      {"signal with leading zeros",
       &status_answers::csq,
       "\r\n+CSQ: 0000023,99\r\n\r\nOK\r\n",
       {{"rssi", "-67"}}},
      {"signal with a sign",
       &status_answers::csq,
       "\r\n+CSQ: -5,99\r\n\r\nOK\r\n",
       {{"rssi", "-123"}}},
      {"largest signal whose rssi is an int",
       &status_answers::csq,
       "\r\n+CSQ: 1073741880,99\r\n\r\nOK\r\n",
       {{"rssi", "2147483647"}}},
      {"rssi beyond an int counts as unread",
       &status_answers::csq,
       "\r\n+CSQ: 1073741881,99\r\n\r\nOK\r\n",
       {{"rssi", "0"}}},
      {"signal beyond 64 bits",
       &status_answers::csq,
       "\r\n+CSQ: 99999999999999999999,99\r\n\r\nOK\r\n",
       {{"rssi", "0"}}},
      {"signal with a fraction",
       &status_answers::csq,
       "\r\n+CSQ: 23.5,99\r\n\r\nOK\r\n",
       {{"rssi", "0"}}},

      // Registration states 0..5, anything else "error"; roaming only for 5.
      {"not registered",
       &status_answers::creg,
       "\r\n+CREG: 2,0\r\n\r\nOK\r\n",
       {{"registration", "not registered"}, {"registration_code", "0"}, {"roaming", "false"}}},
      {"searching",
       &status_answers::creg,
       "\r\n+CREG: 2,2\r\n\r\nOK\r\n",
       {{"registration", "searching"}, {"registration_code", "2"}}},
      {"denied",
       &status_answers::creg,
       "\r\n+CREG: 2,3\r\n\r\nOK\r\n",
       {{"registration", "denied"}}},
      {"unknown",
       &status_answers::creg,
       "\r\n+CREG: 2,4\r\n\r\nOK\r\n",
       {{"registration", "unknown"}}},
      {"roaming",
       &status_answers::creg,
       "\r\n+CREG: 2,5,\"1A2B\",\"01C2D3E4\",7\r\n\r\nOK\r\n",
       {{"registration", "registered roaming"}, {"registration_code", "5"}, {"roaming", "true"}}},
      {"state out of range",
       &status_answers::creg,
       "\r\n+CREG: 2,7\r\n\r\nOK\r\n",
       {{"registration", "error"}, {"registration_code", "7"}, {"roaming", "false"}}},
      {"registration not read",
       &status_answers::creg,
       nullptr,
       {{"registration", "error"}, {"registration_code", "-1"}, {"roaming", "false"}}},
      {"mode without state",
       &status_answers::creg,
       "\r\n+CREG: 2\r\n\r\nOK\r\n",
       {{"registration", "error"}}},
      {"state of five digits",
       &status_answers::creg,
       "\r\n+CREG: 2,00005\r\n\r\nOK\r\n",
       {{"registration", "registered roaming"}, {"registration_code", "5"}, {"roaming", "true"}}},
      {"large state",
       &status_answers::creg,
       "\r\n+CREG: 2,12345\r\n\r\nOK\r\n",
       {{"registration", "error"}, {"registration_code", "12345"}}},
      {"state beyond an int",
       &status_answers::creg,
       "\r\n+CREG: 2,99999999999\r\n\r\nOK\r\n",
       {{"registration", "error"}, {"registration_code", "-1"}}},
      {"unsolicited line before the answer",
       &status_answers::creg,
       "\r\n+CREG: 5,\"1A2B\",\"01C2D3E4\",7\r\n\r\n+CREG: "
       "2,1,\"1A2B\",\"01C2D3E4\",7\r\n\r\nOK\r\n",
       {{"registration", "registered home"}, {"roaming", "false"}}},

      // Data attach: the first field contains a 1.
      {"detached",
       &status_answers::cgatt,
       "\r\n+CGATT: 0\r\n\r\nOK\r\n",
       {{"data_connectivity", "disconnected"}}},
      {"attached, no blank",
       &status_answers::cgatt,
       "\r\n+CGATT:1\r\n\r\nOK\r\n",
       {{"data_connectivity", "connected"}}},
      {"attach not read", &status_answers::cgatt, nullptr, {{"data_connectivity", "disconnected"}}},
      {"1 after the 16th byte of the field",
       &status_answers::cgatt,
       "\r\n+CGATT: 0000000000000000001\r\n\r\nOK\r\n",
       {{"data_connectivity", "connected"}}},
      {"long field without 1",
       &status_answers::cgatt,
       "\r\n+CGATT: 0000000000000000000\r\n\r\nOK\r\n",
       {{"data_connectivity", "disconnected"}}},

      // Operator: third field as written.
      {"no operator",
       &status_answers::cops,
       "\r\n+COPS: 0\r\n\r\nOK\r\n",
       {{"plmn_description", ""}}},
      {"comma inside the name",
       &status_answers::cops,
       "\r\n+COPS: 0,0,\"AT&T, Inc\",7\r\n\r\nOK\r\n",
       {{"plmn_description", "\"AT&T, Inc\""}}},
      {"operator odd spacing",
       &status_answers::cops,
       "\r\n+COPS: 0,0, \"Orange F\" ,7\r\n\r\nOK\r\n",
       {{"plmn_description", " \"Orange F\" "}}},
      {"numeric operator",
       &status_answers::cops,
       "\r\n+COPS: 0,2,\"26202\",7\r\n\r\nOK\r\n",
       {{"plmn_description", "\"26202\""}}},
      {"control bytes in the name",
       &status_answers::cops,
       "\r\n+COPS: 0,0,\"O\x01p\xe9\",7\r\n\r\nOK\r\n",
       {{"plmn_description", "\"O?p?\""}}},
      // Valid UTF-8 stays; control characters and invalid sequences become "?".
      {"UTF-8 name",
       &status_answers::cops,
       "\r\n+COPS: 0,0,\"T\xc3\xa9l\xc3\xa9\",7\r\n\r\nOK\r\n",
       {{"plmn_description", "\"T\xc3\xa9l\xc3\xa9\""}}},
      {"four-byte character",
       &status_answers::cops,
       "\r\n+COPS: 0,0,\"\xf0\x9f\x93\xb6 LTE\",7\r\n\r\nOK\r\n",
       {{"plmn_description", "\"\xf0\x9f\x93\xb6 LTE\""}}},
      {"Latin-1 bytes",
       &status_answers::cops,
       "\r\n+COPS: 0,0,\"T\xe9l\xe9\",7\r\n\r\nOK\r\n",
       {{"plmn_description", "\"T?l?\""}}},
      {"truncated character is one ?",
       &status_answers::cops,
       "\r\n+COPS: 0,0,\"A\xe2\x82\",7\r\n\r\nOK\r\n",
       {{"plmn_description", "\"A?\""}}},
      {"overlong form, surrogate, beyond U+10FFFF",
       &status_answers::cops,
       "\r\n+COPS: 0,0,\"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\",7\r\n\r\nOK\r\n",
       {{"plmn_description", "\"?????????\""}}},
      {"DEL and C1 controls",
       &status_answers::cops,
       "\r\n+COPS: 0,0,\"a\x7f"
       "b\xc2\x85"
       "c\",7\r\n\r\nOK\r\n",
       {{"plmn_description", "\"a?b?c\""}}},
      {"UTF-8 in the network fields",
       &status_answers::qnwinfo,
       "\r\n+QNWINFO: \"FDD LTE\",\"26202\",\"LTE B\xc3\xa4nd 3\",1300\r\n\r\nOK\r\n",
       {{"band", "\"LTE B\xc3\xa4nd 3\""}}},

      // Network: first field keeps the blank after the colon; fewer than three fields give "".
      {"no service",
       &status_answers::qnwinfo,
       "\r\n+QNWINFO: No Service\r\n\r\nOK\r\n",
       {{"net_type", ""}, {"plmn_code", ""}, {"band", ""}}},
      {"two fields only",
       &status_answers::qnwinfo,
       "\r\n+QNWINFO: \"FDD LTE\",\"26202\"\r\n\r\nOK\r\n",
       {{"net_type", ""}, {"plmn_code", ""}}},
      {"no blank after the colon",
       &status_answers::qnwinfo,
       "\r\n+QNWINFO:\"TDD LTE\", \"46000\",\"LTE BAND 41\",40936\r\n\r\nOK\r\n",
       {{"net_type", "\"TDD LTE\""}, {"plmn_code", " \"46000\""}, {"band", "\"LTE BAND 41\""}}},
      {"network ERROR",
       &status_answers::qnwinfo,
       "\r\nERROR\r\n",
       {{"net_type", ""}, {"band", ""}}},

      // IMEI: the first line, when it is 10 to 15 digits starting with 1..9.
      {"ten digits",
       &status_answers::gsn,
       "\r\n1234567890\r\n\r\nOK\r\n",
       {{"imei", "1234567890"}}},
      {"nine digits", &status_answers::gsn, "\r\n123456789\r\n\r\nOK\r\n", {{"imei", ""}}},
      {"sixteen digits",
       &status_answers::gsn,
       "\r\n1234567890123456\r\n\r\nOK\r\n",
       {{"imei", ""}}},
      {"leading zero", &status_answers::gsn, "\r\n067698041234567\r\n\r\nOK\r\n", {{"imei", ""}}},
      {"letter inside", &status_answers::gsn, "\r\n86769804123456X\r\n\r\nOK\r\n", {{"imei", ""}}},
      {"echo before it",
       &status_answers::gsn,
       "AT+GSN\r\r\n867698041234567\r\n\r\nOK\r\n",
       {{"imei", "867698041234567"}}},
      {"IMEI not on the first line",
       &status_answers::gsn,
       "\r\n+GSN: x\r\n867698041234567\r\n\r\nOK\r\n",
       {{"imei", ""}}},
      {"IMEI cut at its start by another reader of the port",
       &status_answers::gsn,
       "7698041234567\r\n\r\nOK\r\n",
       {{"imei", ""}}},
      {"IMEI ERROR", &status_answers::gsn, "\r\nERROR\r\n", {{"imei", ""}}},

      // SIM: what follows the colon, leading blank kept.
      {"PIN wanted",
       &status_answers::cpin,
       "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n",
       {{"sim_status", " SIM PIN"}}},
      {"no SIM", &status_answers::cpin, "\r\n+CME ERROR: 10\r\n", {{"sim_status", " 10"}}},
      {"SIM with verbose errors",
       &status_answers::cpin,
       "\r\n+CME ERROR: SIM not inserted\r\n",
       {{"sim_status", " SIM not inserted"}}},
      {"SIM state after an unsolicited code",
       &status_answers::cpin,
       "\r\n+CREG: 1,\"1A2B\",\"01C2D3E4\",7\r\n+CPIN: READY\r\n\r\nOK\r\n",
       {{"sim_status", " READY"}}},
      {"another program's answer instead of the SIM state",
       &status_answers::cpin,
       "\r\n+QICSGP: 1,\"web\",\"\",\"\",0\r\n\r\nOK\r\n",
       {{"sim_status", ""}}},
      {"SIM ERROR", &status_answers::cpin, "\r\nERROR\r\n", {{"sim_status", ""}}},
      {"SIM not read", &status_answers::cpin, nullptr, {{"sim_status", ""}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    status_answers answers = defaults();
    answers.*c.answer = c.text;
    status_record record;
    fill_status_record(&answers, &record);
    std::map<std::string, std::string> got = record_fields(record);
    for (const auto &[field, value] : c.expect) EXPECT_EQ(got[field], value) << field;
  }
}

TEST(StatusRecord, NothingReadGivesTheUnknownValues) {
  status_answers answers = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  status_record record;
  fill_status_record(&answers, &record);
  std::map<std::string, std::string> want = {{"imei", ""},
                                             {"net_type", ""},
                                             {"rssi", "0"},
                                             {"registration", "error"},
                                             {"registration_code", "-1"},
                                             {"plmn_code", ""},
                                             {"band", ""},
                                             {"plmn_description", ""},
                                             {"roaming", "false"},
                                             {"data_connectivity", "disconnected"},
                                             {"sim_status", ""}};
  EXPECT_EQ(record_fields(record), want);
}

TEST(StatusRecord, OverlongFieldsAreCutNotOverrun) {
  std::string cops = "\r\n+COPS: 0,0,\"" + std::string(500, 'N') + "\",7\r\n\r\nOK\r\n";
  status_answers answers = defaults();
  answers.cops = cops.c_str();
  status_record record;
  fill_status_record(&answers, &record);
  EXPECT_EQ(strlen(record.plmn_description), sizeof record.plmn_description - 1);
  EXPECT_STREQ(record.sim_status, " READY");  // the neighbour field is intact

  // A character that would not fit whole is left out, not cut in two.
  const size_t room = sizeof record.plmn_description - 1;
  std::string name(room - 2, 'N');  // with the opening quote, one byte is left
  cops = "\r\n+COPS: 0,0,\"" + name + "\xc3\xa9\",7\r\n\r\nOK\r\n";
  answers.cops = cops.c_str();
  fill_status_record(&answers, &record);
  EXPECT_EQ(std::string(record.plmn_description), "\"" + name);
}

}  // namespace
