// What the simulated modem sends for a command, built-in and overridden.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim_answers.h"

namespace {

// Builds the string from the returned count, not up to a NUL, so "say nothing" compares equal to
// "" and every byte sent is checked.
std::string respond(const sim_answers &answers, sim_modem *modem, const char *command) {
  char out[2048];
  size_t length = sim_respond(&answers, modem, command, out, sizeof out);
  return std::string(out, length);
}

// Writes TEXT to a new file and returns its path; the caller unlinks it. mkstemp() fills in the
// XXXXXX of the array in place, so each call gets its own name.
std::string answers_file(const char *text) {
  char path[] = "/tmp/modem_sim_test.XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text, strlen(text)), (ssize_t)strlen(text));
  close(fd);
  return path;
}

// The calls share one modem and build on each other, so their order matters. ATE0 is itself still
// echoed, as "ATE0\r" before "\r\nOK\r\n", and only the following commands come back without echo.
// AT+CREG=2 then changes what the same AT+CREG? returns.
TEST(SimAnswers, FramesAnswersLikeTheModuleAndFollowsEchoAndCregMode) {
  sim_answers answers;
  ASSERT_EQ(sim_answers_init(&answers, "EC2x"), 0);
  sim_modem modem = {true, 0};
  EXPECT_EQ(respond(answers, &modem, "AT+CSQ"), "AT+CSQ\r\r\n+CSQ: 23,99\r\n\r\nOK\r\n");
  EXPECT_EQ(respond(answers, &modem, "ATE0"), "ATE0\r\r\nOK\r\n");
  EXPECT_EQ(respond(answers, &modem, "AT+CREG?"), "\r\n+CREG: 0,1\r\n\r\nOK\r\n");
  EXPECT_EQ(respond(answers, &modem, "AT+CREG=2"), "\r\nOK\r\n");
  EXPECT_EQ(respond(answers, &modem, "AT+CREG?"), "\r\n+CREG: 2,1,\"1A2B\",\"01C2D3E4\",7\r\n\r\nOK\r\n");
  EXPECT_EQ(respond(answers, &modem, "AT+NOSUCH"), "\r\nERROR\r\n");
  EXPECT_EQ(sim_answers_init(&answers, "EC9"), -1);
}

TEST(SimAnswers, AnswersFileOverridesAndSetsTheState) {
  sim_answers answers;
  ASSERT_EQ(sim_answers_init(&answers, "EC200T"), 0);
  std::string path = answers_file(
      "# test answers\n"
      "AT+CSQ = +CSQ: 99,99\n"
      "AT+CPIN? = +CME ERROR: 10\n"
      "AT+GSN = SILENT\n"
      "AT+COPS? = RAW:\\r\\n+COPS: 0\\r\\n\n"
      "ATI = Quectel\\nEC200T\n");
  ASSERT_EQ(sim_answers_load(&answers, path.c_str()), 0);
  sim_modem modem = {false, 0};
  EXPECT_EQ(respond(answers, &modem, "AT+CSQ"), "\r\n+CSQ: 99,99\r\n\r\nOK\r\n");
  // An error is a final result itself, so no OK follows it.
  EXPECT_EQ(respond(answers, &modem, "AT+CPIN?"), "\r\n+CME ERROR: 10\r\n");
  EXPECT_EQ(respond(answers, &modem, "AT+GSN"), "");
  EXPECT_EQ(respond(answers, &modem, "AT+COPS?"), "\r\n+COPS: 0\r\n");
  EXPECT_EQ(respond(answers, &modem, "ATI"), "\r\nQuectel\r\n\r\nEC200T\r\n\r\nOK\r\n");
  unlink(path.c_str());

  path = answers_file("state = silent\n");
  ASSERT_EQ(sim_answers_load(&answers, path.c_str()), 0);
  EXPECT_EQ(respond(answers, &modem, "AT+CSQ"), "");  // overrides are gone with the old file
  EXPECT_EQ(answers.override_count, 0);
  unlink(path.c_str());

  // Neither line is valid: the first names an unknown state, the second has no "=".
  path = answers_file("state = sleepy\nnonsense\n");
  EXPECT_EQ(sim_answers_load(&answers, path.c_str()), -1);
  unlink(path.c_str());
}

}  // namespace
