// The `ubus` command: output formats, error messages and exit statuses.
#include "bus_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <thread>

using namespace ubus_test;
using ubus::Status;

namespace {

// status is the exit code, or -1 when the pipes could not be made or the command was ended by a
// signal.
struct CliResult {
  int status;
  std::string out;
  std::string err;
};

// Blocks until the last write end of the pipe is closed, so it also waits for the command to
// finish its output. Takes over fd and closes it.
std::string slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  close(fd);
  return s;
}

CliResult run_cli(std::vector<std::string> args) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {-1, "", "pipe"};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    // execv wants a null-terminated array of mutable strings. The pointers lead into args, which
    // stays alive in the child until the exec replaces it.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>("ubus"));
    for (auto &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execv(UBUS_CLI_PATH, argv.data());
    // Reached only if execv fails. 127 is none of the statuses the tests expect, and _exit keeps
    // the child from running the exit handlers it inherited from the test program.
    _exit(127);
  }
  // The parent has to give up its copies of the write ends, or slurp would never see the end of
  // the output.
  close(out[1]);
  close(err[1]);
  // Stderr is small; read stdout first, then stderr.
  CliResult r{-1, slurp(out[0]), slurp(err[0])};
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::vector<ubus::Method> cli_methods() {
  // The reply gets a reference of its own, so it and the arguments can be released separately.
  auto echo = [](const std::string &, json_object *args, json_object **reply) {
    *reply = json_object_get(args);
    return Status::ok;
  };
  // Builds handlers that set data and then fail, so the tests can check that a failed call prints
  // none of it.
  auto fail_with = [](Status s) {
    return [s](const std::string &, json_object *, json_object **reply) {
      *reply = json_tokener_parse(R"({"partial":1})");
      return s;
    };
  };
  // The verbose listing test expects the methods in this order. "nothing" leaves the reply unset
  // while "empty" sets an object without members; the command prints nothing for the first and
  // braces for the second.
  return {
      {"echo", echo, {{"message", ubus::ArgType::string}, {"count", ubus::ArgType::int32}}},
      {"nothing", [](const std::string &, json_object *, json_object **) { return Status::ok; }},
      {"empty",
       [](const std::string &, json_object *, json_object **reply) {
         *reply = json_object_new_object();
         return Status::ok;
       }},
      {"deny", fail_with(Status::permission_denied)},
      {"invalid", fail_with(Status::invalid_argument)},
      {"sleep",
       [](const std::string &, json_object *, json_object **) {
         // Outlasts the one second that the Timeout case allows with -t 1.
         std::this_thread::sleep_for(std::chrono::milliseconds(1500));
         return Status::ok;
       },
       {{"flags", ubus::ArgType::array},
        {"opts", ubus::ArgType::table},
        {"on", ubus::ArgType::boolean},
        {"ratio", ubus::ArgType::double_value}}},
  };
}

class CliTest : public BusTest {
 protected:
  // Puts the socket option ahead of the test's own arguments, so these may start with further
  // global options such as -S or -t.
  CliResult ubus(std::vector<std::string> args) {
    args.insert(args.begin(), {"-s", daemon_.socket()});
    return run_cli(std::move(args));
  }
};

// Has a quote, a slash, a backslash and a control character in one string, then a negative number,
// a fraction, a boolean and both filled and empty containers.
constexpr const char *sample =
    R"({"s":"a\"b/c\\\u0001","i":-7,"d":1.5,"b":true,"a":[1,"x",{}],"o":{}})";

TEST_F(CliTest, CallPrintsReplyWithTabsOrOnOneLine) {
  Provider provider(daemon_.socket(), "test", cli_methods());
  CliResult pretty = ubus({"call", "test", "echo", sample});
  EXPECT_EQ(pretty.status, 0) << pretty.err;
  // Whole text compared, so whitespace counts: an empty object keeps a line holding only the
  // deeper indent, the slash stays unescaped, and 1.5 comes out with six decimals.
  EXPECT_EQ(pretty.out,
            "{\n"
            "\t\"s\": \"a\\\"b/c\\\\\\u0001\",\n"
            "\t\"i\": -7,\n"
            "\t\"d\": 1.500000,\n"
            "\t\"b\": true,\n"
            "\t\"a\": [\n"
            "\t\t1,\n"
            "\t\t\"x\",\n"
            "\t\t{\n"
            "\t\t\t\n"
            "\t\t}\n"
            "\t],\n"
            "\t\"o\": {\n"
            "\t\t\n"
            "\t}\n"
            "}\n");
  CliResult simple = ubus({"-S", "call", "test", "echo", sample});
  EXPECT_EQ(simple.status, 0);
  EXPECT_EQ(simple.out,
            R"({"s":"a\"b/c\\\u0001","i":-7,"d":1.500000,"b":true,"a":[1,"x",{}],"o":{}})"
            "\n");
  EXPECT_EQ(simple.err, "");
}

TEST_F(CliTest, ReplyWithoutDataPrintsNothingEmptyObjectPrintsBraces) {
  Provider provider(daemon_.socket(), "test", cli_methods());
  CliResult none = ubus({"call", "test", "nothing"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out, "");
  CliResult empty = ubus({"call", "test", "empty", "{}"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "{\n\t\n}\n");
}

// message is the complete error output without its final newline, which the test adds before
// comparing.
struct CliErrorCase {
  const char *name;
  std::vector<std::string> args;
  int status;
  const char *message;
};
// gtest picks this overload up by argument-dependent lookup and shows the case name in its output.
void PrintTo(const CliErrorCase &c, std::ostream *os) { *os << c.name; }

class CliErrorTest : public CliTest, public ::testing::WithParamInterface<CliErrorCase> {};

TEST_P(CliErrorTest, MessageAndExitStatus) {
  Provider provider(daemon_.socket(), "test", cli_methods());
  const CliErrorCase &c = GetParam();
  CliResult r = ubus(c.args);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.err, std::string(c.message) + "\n");
  EXPECT_EQ(r.out, "");  // no partial data of a failed call
  // -S keeps the exit status but drops the message.
  std::vector<std::string> quiet = c.args;
  quiet.insert(quiet.begin(), "-S");
  CliResult q = ubus(quiet);
  EXPECT_EQ(q.status, c.status);
  EXPECT_EQ(q.err, "");
}

// Statuses 2 to 7 here go with a bus status, such as 4 for not found, which a list pattern without
// a match gives as well. 255 goes with message data that is not exactly one JSON object: cut
// short, an array, or an object with more text behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliErrorTest,
    ::testing::Values(
        CliErrorCase{"ObjectNotFound", {"call", "nobody", "echo"}, 4, "Command failed: Not found"},
        CliErrorCase{
            "MethodNotFound", {"call", "test", "nosuch"}, 3, "Command failed: Method not found"},
        CliErrorCase{
            "PermissionDenied", {"call", "test", "deny"}, 6, "Command failed: Permission denied"},
        CliErrorCase{
            "InvalidArgument", {"call", "test", "invalid"}, 2, "Command failed: Invalid argument"},
        CliErrorCase{"Timeout",
                     {"-t", "1", "call", "test", "sleep"},
                     7,
                     "Command failed: Request timed out"},
        CliErrorCase{
            "BadJson", {"call", "test", "echo", "{\"a\":"}, 255, "Failed to parse message data"},
        CliErrorCase{"JsonNotObject",
                     {"call", "test", "echo", "[1,2]"},
                     255,
                     "Failed to parse message data"},
        CliErrorCase{
            "JsonTrailing", {"call", "test", "echo", "{} {}"}, 255, "Failed to parse message data"},
        CliErrorCase{"ListNoMatch", {"list", "zz*"}, 4, "Command failed: Not found"},
        CliErrorCase{"WaitForTimesOut",
                     {"-t", "1", "wait_for", "test", "never"},
                     7,
                     "Command failed: Request timed out"}),
    [](const ::testing::TestParamInfo<CliErrorCase> &info) {
      // gtest accepts only letters, digits and underscores here, and the names must be unique
      // within the suite.
      return std::string(info.param.name);
    });

TEST_F(CliTest, NoDaemon) {
  // Calls run_cli directly because ubus() would put the running daemon's socket in front. No
  // socket exists under this name in the daemon's directory.
  CliResult r = run_cli({"-s", daemon_.dir() + "/absent.sock", "call", "a", "b"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "Failed to connect to ubus\n");
}

TEST_F(CliTest, ListNamesPatternsAndSignatures) {
  // Registered in an order that is not alphabetical, while the listing below has to come back
  // sorted by name.
  Provider b(daemon_.socket(), "network.interface", cli_methods());
  Provider a(daemon_.socket(), "network", cli_methods());
  // The handler can be null because the method is only listed here, never called.
  Provider c(daemon_.socket(), "cellular", {{"status", nullptr}});

  EXPECT_EQ(ubus({"list"}).out, "cellular\nnetwork\nnetwork.interface\n");
  // The star also takes in names that go on after the prefix; without it, as in the next check,
  // only the exact name matches.
  EXPECT_EQ(ubus({"list", "network*"}).out, "network\nnetwork.interface\n");
  EXPECT_EQ(ubus({"list", "network"}).out, "network\n");

  CliResult v = ubus({"list", "-v", "network"});
  EXPECT_EQ(v.status, 0);
  // The id differs between runs, so a pattern stands for its eight hex digits. A double argument
  // has no type name in this listing and shows as "(unknown)".
  std::regex expected(
      "'network' @[0-9a-f]{8}\n"
      "\t\"echo\":\\{\"message\":\"String\",\"count\":\"Integer\"\\}\n"
      "\t\"nothing\":\\{\\}\n"
      "\t\"empty\":\\{\\}\n"
      "\t\"deny\":\\{\\}\n"
      "\t\"invalid\":\\{\\}\n"
      "\t\"sleep\":\\{\"flags\":\"Array\",\"opts\":\"Table\",\"on\":\"Boolean\",\"ratio\":\"\\("
      "unknown\\)\"\\}\n");
  EXPECT_TRUE(std::regex_match(v.out, expected)) << v.out;
  // The global -v works as well.
  EXPECT_EQ(ubus({"-v", "list", "network"}).out, v.out);
}

TEST_F(CliTest, WaitForReturnsOnceAllObjectsExist) {
  Provider first(daemon_.socket(), "first", cli_methods());
  // Keeps the second provider alive until the command has ended; its object would leave the bus
  // with it.
  std::atomic<bool> cli_done{false};
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Provider second(daemon_.socket(), "second", cli_methods());
    while (!cli_done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  auto start = std::chrono::steady_clock::now();
  CliResult r = ubus({"-t", "5", "wait_for", "first", "second"});
  auto took = std::chrono::steady_clock::now() - start;
  // Has to come before the join, since the thread leaves its loop only when it sees the flag.
  cli_done = true;
  later.join();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::milliseconds(4000));  // well before the 5 s timeout
}

// Runs no command at all, a call without a method, wait_for without an object, an unknown command,
// and a call with one argument too many. Their status 254 is distinct from the 255 of unparsable
// data or a failed connection.
TEST_F(CliTest, BadUsage) {
  for (auto args : std::vector<std::vector<std::string>>{{},
                                                         {"call", "only_object"},
                                                         {"wait_for"},
                                                         {"frobnicate"},
                                                         {"call", "a", "b", "{}", "extra"}}) {
    CliResult r = ubus(args);
    EXPECT_EQ(r.status, 254);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
  }
}

}  // namespace
