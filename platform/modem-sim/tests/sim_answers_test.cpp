// What the simulated modem sends for a command, built-in and overridden.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim_answers.h"
#include "sim_qmi.h"

namespace {

// Builds the string from the reported length, so a modem that sends nothing gives an empty string.
std::string respond(const sim_answers &answers, sim_modem *modem, const char *command) {
  char out[2048];
  size_t length = sim_respond(&answers, modem, command, out, sizeof out);
  return std::string(out, length);
}

// Writes the text to a new temporary file and returns its path; the caller unlinks it after
// loading. mkstemp fills in the X's in place, which is why path is a writable array.
std::string answers_file(const char *text) {
  char path[] = "/tmp/modem_sim_test.XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text, strlen(text)), (ssize_t)strlen(text));
  close(fd);
  return path;
}

// All commands go to one modem, and their order matters: the echo flag and the CREG mode set by
// one command shape the answers to the next ones.
TEST(SimAnswers, FramesAnswersLikeTheModuleAndFollowsEchoAndCregMode) {
  sim_answers answers;
  ASSERT_EQ(sim_answers_init(&answers, "EC2x"), 0);
  sim_modem modem = {true, 0};
  EXPECT_EQ(respond(answers, &modem, "AT+CSQ"), "AT+CSQ\r\r\n+CSQ: 23,99\r\n\r\nOK\r\n");
  // ATE0 is itself still echoed, because echo was on when it arrived; from the next command on the
  // answer stands alone.
  EXPECT_EQ(respond(answers, &modem, "ATE0"), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(respond(answers, &modem, "AT+CREG?"), "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
  // The mode is kept in the modem: the same query answered "0,1" before and now reports mode 2
  // with three more fields.
  EXPECT_EQ(respond(answers, &modem, "AT+CREG=2"), "\r\nOK\r\n");
  EXPECT_EQ(respond(answers, &modem, "AT+CREG?"),
            "\r\n+CREG: 2,1,\"1A2B\",\"01C2D3E4\",7\r\n\r\nOK\r\n");
  EXPECT_EQ(respond(answers, &modem, "AT+NOSUCH"), "\r\nERROR\r\n");
  // A module name that is not known makes the initialisation return -1.
  EXPECT_EQ(sim_answers_init(&answers, "EC9"), -1);
}

// Loads three files into the same answers in turn: one with overrides, one that only sets the
// state, and one that must be refused.
TEST(SimAnswers, AnswersFileOverridesAndSetsTheState) {
  sim_answers answers;
  ASSERT_EQ(sim_answers_init(&answers, "EC200T"), 0);
  // Each line tries another form of value: an information line, a final error, no answer at all,
  // raw bytes, and an answer of two lines.
  std::string path = answers_file(
      "# test answers\n"
      "AT+CSQ = +CSQ: 99,99\n"
      "AT+CPIN? = +CME ERROR: 10\n"
      "AT+GSN = SILENT\n"
      "AT+COPS? = RAW:\\r\\n+COPS: 0\\r\\n\n"
      "ATI = Quectel\\nEC200T\n");
  ASSERT_EQ(sim_answers_load(&answers, path.c_str()), 0);
  // Echo is off, so the expected texts hold only the answer.
  sim_modem modem = {false, 0};
  EXPECT_EQ(respond(answers, &modem, "AT+CSQ"), "\r\n+CSQ: 99,99\r\n\r\nOK\r\n");
  // An error is a final result itself, so no OK follows it.
  EXPECT_EQ(respond(answers, &modem, "AT+CPIN?"), "\r\n+CME ERROR: 10\r\n");
  EXPECT_EQ(respond(answers, &modem, "AT+GSN"), "");
  // A RAW value is sent as written once its escapes are resolved: no framing is put around it and
  // no OK is added.
  EXPECT_EQ(respond(answers, &modem, "AT+COPS?"), "\r\n+COPS: 0\r\n");
  // The \n in the value parts two lines, each framed by its own \r\n pair, with a single OK after
  // the last.
  EXPECT_EQ(respond(answers, &modem, "ATI"), "\r\nQuectel\r\n\r\nEC200T\r\n\r\nOK\r\n");
  unlink(path.c_str());

  // In the silent state even a command with a built-in answer gets nothing.
  path = answers_file("state = silent\n");
  ASSERT_EQ(sim_answers_load(&answers, path.c_str()), 0);
  EXPECT_EQ(respond(answers, &modem, "AT+CSQ"), "");  // overrides are gone with the old file
  // The empty answer above would also come from the silent state alone, so the count is what shows
  // that the old overrides were dropped.
  EXPECT_EQ(answers.override_count, 0);
  unlink(path.c_str());

  // Holds an unknown state and a line without an equals sign; loading reports -1.
  path = answers_file("state = sleepy\nnonsense\n");
  EXPECT_EQ(sim_answers_load(&answers, path.c_str()), -1);
  unlink(path.c_str());
}

}  // namespace

namespace {

// Each step: the command sent and what the modem must answer (echo off).
struct dialogue_step {
  const char *command, *answer;
};

// Plays the steps in order on one modem, so each step sees what the earlier ones left behind. The
// modem belongs to the caller, who can look at its fields afterwards. A failed ASSERT leaves only
// this function, and the calling test goes on.
void run_dialogue(const char *answers_text, const std::vector<dialogue_step> &steps,
                  sim_modem *modem) {
  sim_answers answers;
  ASSERT_EQ(sim_answers_init(&answers, "EC2x"), 0);
  std::string path = answers_file(answers_text);
  ASSERT_EQ(sim_answers_load(&answers, path.c_str()), 0);
  unlink(path.c_str());
  modem->echo = false;
  for (const dialogue_step &step : steps)
    EXPECT_EQ(respond(answers, modem, step.command), step.answer) << step.command;
}

// Walks through the modem's remembered settings, mostly by querying a value, setting it and
// querying it again. The PIN comes first: the wrong one gives error 16, the right one turns the
// query from SIM PIN to READY, and a further PIN gives error 3. The quoted "a,b" checks that a
// comma inside quotes does not split a parameter.
TEST(SimDialogue, KeepsThePinProfileRoamingAndCallState) {
  sim_modem modem;
  run_dialogue("pin = 1234\n",
               {
                   {"AT+CPIN?", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n"},
                   {"AT+CPIN=\"9999\"", "\r\n+CME ERROR: 16\r\n"},
                   {"AT+CPIN=\"1234\"", "\r\nOK\r\n"},
                   {"AT+CPIN?", "\r\n+CPIN: READY\r\n\r\nOK\r\n"},
                   {"AT+CPIN=1234", "\r\n+CME ERROR: 3\r\n"},  // no PIN asked for any more
                   {"AT+QICSGP=1", "\r\n+QICSGP: 1,\"\",\"\",\"\",0\r\n\r\nOK\r\n"},
                   {"AT+QICSGP=1,3,\"a,b\",\"u\",\"p\",2", "\r\nOK\r\n"},
                   {"AT+QICSGP=1", "\r\n+QICSGP: 3,\"a,b\",\"u\",\"p\",2\r\n\r\nOK\r\n"},
                   {"AT+QICSGP=1,7,\"x\",\"\",\"\",0", "\r\nERROR\r\n"},
                   {"AT+QCFG=\"roamservice\"", "\r\n+QCFG: \"roamservice\",255\r\n\r\nOK\r\n"},
                   {"AT+QCFG=\"roamservice\",3", "\r\nERROR\r\n"},
                   {"AT+QCFG=\"roamservice\",1", "\r\nOK\r\n"},
                   {"AT+QCFG=\"roamservice\"", "\r\n+QCFG: \"roamservice\",1\r\n\r\nOK\r\n"},
                   {"AT+CFUN=0", "\r\nOK\r\n"},
                   {"AT+CFUN?", "\r\n+CFUN: 0\r\n\r\nOK\r\n"},
                   {"AT+CGDCONT=1,\"IP\",\"apn\"", "\r\nOK\r\n"},
                   {"AT+CGDCONT?", "\r\n+CGDCONT: 1,\"IP\",\"apn\"\r\n\r\nOK\r\n"},
                   {"ATD*99***1#", "\r\nCONNECT 150000000\r\n"},
               },
               &modem);
  // Dialling must leave the call marked as running, not just answer CONNECT.
  EXPECT_TRUE(modem.in_call);
  // The refused command with 7 came after the accepted one, so this also shows that a rejected
  // profile does not replace the stored one.
  EXPECT_STREQ(modem.profile, "3,\"a,b\",\"u\",\"p\",2");
}

// The keys contain equals signs themselves, so the first one in a line cannot be taken as the end
// of the key. A trailing * matches by prefix, as ATD* does for ATD*99#, while a key without it
// matches the whole command only.
TEST(SimDialogue, AnswersFileKeysHoldEqualsSignsAndPrefixes) {
  sim_modem modem;
  run_dialogue(
      "AT+CGDCONT=1,* = ERROR\nATD* = NO CARRIER\nAT+QICSGP=1 = +QICSGP: 1,\"x\",\"\",\"\",0\n",
      {
          {"AT+CGDCONT=1,\"IP\",\"apn\"", "\r\nERROR\r\n"},
          {"AT+CGDCONT?", "\r\nOK\r\n"},  // the refused context was not stored
          {"ATD*99#", "\r\nNO CARRIER\r\n"},
          {"AT+QICSGP=1", "\r\n+QICSGP: 1,\"x\",\"\",\"\",0\r\n\r\nOK\r\n"},
          {"AT+QICSGP=1,1,\"y\",\"\",\"\",0",
           "\r\nOK\r\n"},  // the prefix-less key matches exactly only
      },
      &modem);
  // An overridden dial that answers NO CARRIER must not mark a call as running.
  EXPECT_FALSE(modem.in_call);
}

// One sim_qmi serves all requests, so the order counts: start-network fails while the PIN is
// missing and succeeds once it has been verified.
TEST(SimQmi, AnswersTheControlDeviceRequests) {
  sim_answers answers;
  ASSERT_EQ(sim_answers_init(&answers, "EC2x"), 0);
  std::string path = answers_file("pin = 1234\nqmi get-client-id = Refused\n");
  ASSERT_EQ(sim_answers_load(&answers, path.c_str()), 0);
  unlink(path.c_str());
  sim_qmi qmi;
  // Answers are compared as whole text, so the order in which the members are added and the plain
  // format without blanks are part of the check.
  EXPECT_EQ(sim_qmi_respond(&answers, &qmi, "{\"request\":\"get-pin-status\"}"),
            "{\"pin1_status\":\"not_verified\",\"pin1_verify_tries\":3}");
  EXPECT_EQ(sim_qmi_respond(&answers, &qmi, "{\"request\":\"start-network\",\"apn\":\"a\"}"),
            "{\"error\":\"Call failed\"}");  // the SIM is still locked
  EXPECT_EQ(sim_qmi_respond(&answers, &qmi, "{\"request\":\"verify-pin1\",\"pin\":\"0000\"}"),
            "{\"error\":\"Incorrect PIN\"}");
  EXPECT_EQ(sim_qmi_respond(&answers, &qmi, "{\"request\":\"verify-pin1\",\"pin\":\"1234\"}"),
            "{}");
  // The service is the supported one, so the error can only come from the answers file's line.
  EXPECT_EQ(sim_qmi_respond(&answers, &qmi, "{\"request\":\"get-client-id\",\"service\":\"wds\"}"),
            "{\"error\":\"Refused\"}");
  // The earlier start-network was refused and must not have left a session behind.
  EXPECT_EQ(sim_qmi_respond(&answers, &qmi, "{\"request\":\"get-current-settings\"}"),
            "{\"error\":\"Out of call\"}");
  // 1515847681 is 0x5a5a0001 in decimal.
  EXPECT_EQ(sim_qmi_respond(&answers, &qmi, "{\"request\":\"start-network\",\"apn\":\"a\"}"),
            "{\"handle\":1515847681}");
  EXPECT_EQ(sim_qmi_respond(&answers, &qmi, "{\"request\":\"get-data-status\"}"),
            "{\"status\":\"connected\"}");
  EXPECT_EQ(sim_qmi_respond(&answers, &qmi, "not json"), "{\"error\":\"Malformed request\"}");
}

}  // namespace
