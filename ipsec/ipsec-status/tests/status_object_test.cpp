// The program on a private bus, running a stand-in `ipsec` command found
// through PATH: the replies of both methods at and beyond their limits,
// ignored arguments, a command that is missing, and the bus going away.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <ubus/client.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "sim_fixture.h"

namespace {

class IpsecStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/ipsec_status.XXXXXX";
    dir_ = mkdtemp(pattern);
    // The stand-in prints the file named after its argument.
    write(dir_ + "/bin/ipsec", "#!/bin/sh\ncat \"" + dir_ + "/$1\" 2>/dev/null\n");
    chmod((dir_ + "/bin/ipsec").c_str(), 0755);
  }

  void TearDown() override {
    stop_program();
    std::string command = "rm -rf " + dir_;
    if (system(command.c_str()) != 0) perror("rm");
  }

  void write(const std::string &path, const std::string &content) {
    mkdir((dir_ + "/bin").c_str(), 0755);
    std::ofstream(path, std::ios::binary) << content;
  }

  void say(const std::string &method, const std::string &text) { write(dir_ + "/" + method, text); }

  // Starts ipsec-status on the bus (or at SOCKET) with PATH holding the
  // stand-in (or not).
  void start_program(bool with_command = true, std::string socket = "") {
    if (socket.empty()) socket = bus_.socket();
    std::string path = (with_command ? dir_ + "/bin:" : std::string()) + "/usr/bin:/bin";
    err_ = dir_ + "/stderr";
    pid_ = fork();
    if (pid_ == 0) {
      setenv("PATH", path.c_str(), 1);
      freopen(err_.c_str(), "w", stderr);
      execl(IPSEC_STATUS_PATH, IPSEC_STATUS_PATH, "-s", socket.c_str(),
            static_cast<char *>(nullptr));
      _exit(127);
    }
  }

  // Waits until the program has ended; its exit status, or -1.
  int wait_for_end(int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      usleep(10 * 1000);
    }
    return -1;
  }

  void stop_program() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  std::unique_ptr<ubus::Connection> client() {
    auto connection = ubus::connect(bus_.socket());
    EXPECT_TRUE(connection);
    return connection;
  }

  bool wait_for_object() {
    auto connection = client();
    uint32_t id;
    for (int waited = 0; waited < 3000; waited += 10) {
      if (connection->lookup("ipsec-status", &id) == ubus::Status::ok) return true;
      usleep(10 * 1000);
    }
    return false;
  }

  // The reply's "message", or the status text when the call failed.
  std::string call(const std::string &method, const char *args_json = "{}") {
    auto connection = client();
    json_object *args = json_tokener_parse(args_json), *reply = nullptr;
    ubus::Status status = connection->invoke("ipsec-status", method, args, &reply, 10000);
    json_object_put(args);
    if (status != ubus::Status::ok) return std::string("failed: ") + ubus::status_text(status);
    json_object *message = nullptr;
    std::string text = json_object_object_get_ex(reply, "message", &message)
                           ? json_object_get_string(message)
                           : "no message";
    EXPECT_EQ(1, json_object_object_length(reply));
    json_object_put(reply);
    return text;
  }

  std::string errors() {
    std::ifstream in(err_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  BusDaemon bus_;
  std::string dir_, err_;
  pid_t pid_ = -1;
};

std::string lines_of(size_t count) {
  std::string text;
  while (text.size() < count) text += text.size() % 100 == 99 ? '\n' : 'a' + text.size() % 26;
  return text;
}

TEST_F(IpsecStatusTest, RepliesTheCommandsOutputCutAtEachMethodsLimit) {
  start_program();
  ASSERT_TRUE(wait_for_object());
  struct Case {
    const char *method;
    size_t printed, expected;
  } cases[] = {
      {"status", 0, 0},           {"status", 4023, 4023},    {"status", 4024, 4023},
      {"status", 50000, 4023},    {"statusall", 4095, 4095}, {"statusall", 4096, 4095},
      {"statusall", 50000, 4095},
  };
  for (const Case &c : cases) {
    say(c.method, lines_of(c.printed));
    EXPECT_EQ(lines_of(c.expected), call(c.method)) << c.method << " printing " << c.printed;
  }
}

TEST_F(IpsecStatusTest, IgnoresArgumentsAndKeepsTheTextAsPrinted) {
  start_program();
  ASSERT_TRUE(wait_for_object());
  const std::string text =
      "Security Associations (1 up, 0 connecting):\n  peer-c[1]: ESTABLISHED <b>&\"x\"</b>\n";
  say("status", text);
  EXPECT_EQ(text, call("status", "{\"verbose\": true, \"name\": [1, 2]}"));
}

TEST_F(IpsecStatusTest, AMissingCommandRepliesTheEmptyText) {
  start_program(false);
  ASSERT_TRUE(wait_for_object());
  EXPECT_EQ("", call("status"));
  EXPECT_EQ("", call("statusall"));
}

TEST_F(IpsecStatusTest, EndsWhenTheBusGoesAwayAndWhenThereIsNone) {
  start_program();
  ASSERT_TRUE(wait_for_object());
  bus_.restart();
  EXPECT_EQ(1, wait_for_end(3000));

  start_program(true, dir_ + "/no-bus.sock");
  EXPECT_EQ(1, wait_for_end(3000));
  EXPECT_EQ("Failed to connect to ubus\n", errors());
}

TEST_F(IpsecStatusTest, KeepsRunningWithoutItsObjectWhenTheNameIsTaken) {
  auto other = client();
  ASSERT_EQ(ubus::Status::ok, other->add_object("ipsec-status", {}));
  start_program();
  EXPECT_EQ(-1, wait_for_end(500));
  EXPECT_EQ("Failed to add object: Invalid argument\n", errors());
}

}  // namespace
