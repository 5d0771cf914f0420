// The `uci` tool driven as scripts use it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_files.h"

namespace {

// Runs the real command-line binary in a child process and checks its exit status, standard output
// and standard error, plus the files it leaves behind. SetUp writes one package, `net`, with a
// named section and two anonymous rules. Each call to uci() is a separate process, so staged
// changes pass from one command to the next only through the config and delta directories. out()
// wraps uci() for commands that have to succeed, while tests of failures call uci() directly and
// inspect the Outcome.
struct Outcome {
  int status = -1;
  std::string out, err;
};

class Tool : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir((dir / "config").c_str(), 0755);
    router_test::write_file(dir / "config/net",
                            "config interface 'lan'\n"
                            "\toption proto 'static'\n"
                            "\tlist dns '1.1.1.1'\n"
                            "\tlist dns '8.8.8.8'\n"
                            "config rule\n"
                            "\toption name 'first'\n"
                            "config rule\n"
                            "\toption name 'second'\n");
  }

  // Runs `uci -c CONFIG -P DELTA ARGS...` with `input` on standard input.
  Outcome uci(std::vector<std::string> args, const std::string &input = "") {
    // The binary's path goes first because it serves as both the execv path and argv[0]; the
    // directory options precede the command so that no test touches the system's own
    // configuration.
    args.insert(args.begin(), {UCI_TOOL, "-c", dir / "config", "-P", dir / "delta"});
    router_test::write_file(dir / "stdin", input);
    pid_t pid = fork();
    if (pid == 0) {
      int in = open((dir / "stdin").c_str(), O_RDONLY);
      // Output goes to files rather than pipes, so the parent can wait first and read afterwards
      // without a full pipe blocking the child. O_TRUNC drops the previous command's output.
      int out = open((dir / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open((dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      // The pointers refer into the strings of `args`, which stay alive until execv replaces the
      // process; execv also needs the closing null pointer.
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(&a[0]);
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only when execv fails. _exit ends the child without running the test program's
      // exit handlers or flushing its inherited stdio buffers a second time.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome r;
    // A tool killed by a signal yields -1, which no real exit status can equal.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = router_test::read_file(dir / "stdout");
    r.err = router_test::read_file(dir / "stderr");
    return r;
  }

  // A non-zero status is recorded as a non-fatal failure with the tool's error text, and the
  // output is still returned for the caller to compare.
  std::string out(std::vector<std::string> args) {
    Outcome r = uci(std::move(args));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Googletest builds a new fixture object for each test, so no staged change carries over from
  // one test to another.
  router_test::ScratchDir dir;
};

TEST_F(Tool, GetSetShowChangesCommit) {
  EXPECT_EQ(out({"get", "net.lan.proto"}), "static\n");
  EXPECT_EQ(out({"get", "net.lan"}), "interface\n");
  EXPECT_EQ(out({"get", "net.lan.dns"}), "1.1.1.1 8.8.8.8\n");
  EXPECT_EQ(out({"get", "net.@rule[-1].name"}), "second\n");

  // With -n the export includes the generated names of anonymous sections. The prefix `config rule
  // '` is 13 characters long and the name after it 9, hence substr(at + 13, 9). The name is needed
  // below because the deletion of @rule[0] is listed under it, not under the index.
  std::string named = out({"-n", "export", "net"});
  size_t at = named.find("config rule '");
  ASSERT_NE(at, std::string::npos) << named;
  std::string first_rule = named.substr(at + 13, 9);

  out({"set", "net.lan.proto=dhcp"});
  out({"set", "net.lan.note=it's a \"test\""});
  out({"add_list", "net.lan.dns=9.9.9.9"});
  out({"del_list", "net.lan.dns=1.1.1.1"});
  out({"delete", "net.@rule[0]"});
  out({"set", "net.wan=interface"});
  out({"rename", "net.lan.note=remark"});
  // Changes are listed in the order they were staged, so the renamed option still appears first
  // under its old name. A quote inside a value closes the string, adds an escaped quote and
  // reopens it.
  EXPECT_EQ(out({"changes"}),
            "net.lan.proto='dhcp'\n"
            "net.lan.note='it'\\''s a \"test\"'\n"
            "net.lan.dns+='9.9.9.9'\n"
            "net.lan.dns-='1.1.1.1'\n"
            "-net." +
                first_rule +
                "\n"
                "net.wan='interface'\n"
                "@net.lan.note='remark'\n");
  EXPECT_EQ(router_test::read_file(dir / "config/net").find("dhcp"), std::string::npos)
      << "staged only";

  // The merged view: with the first rule deleted, the second one moves up to @rule[0], and the new
  // section comes last.
  EXPECT_EQ(out({"show", "net"}),
            "net.lan=interface\n"
            "net.lan.proto='dhcp'\n"
            "net.lan.dns='8.8.8.8' '9.9.9.9'\n"
            "net.lan.remark='it'\\''s a \"test\"'\n"
            "net.@rule[0]=rule\n"
            "net.@rule[0].name='second'\n"
            "net.wan=interface\n");
  out({"commit", "net"});
  EXPECT_EQ(out({"changes", "net"}), "");
  EXPECT_EQ(router_test::read_file(dir / "config/net"),
            "\nconfig interface 'lan'\n"
            "\toption proto 'dhcp'\n"
            "\tlist dns '8.8.8.8'\n"
            "\tlist dns '9.9.9.9'\n"
            "\toption remark 'it'\\''s a \"test\"'\n"
            "\nconfig rule\n"
            "\toption name 'second'\n"
            "\nconfig interface 'wan'\n\n");
}

TEST_F(Tool, ShowNamesAnonymousSectionsAsAddressed) {
  std::string name = out({"add", "net", "rule"});
  ASSERT_EQ(name.size(), 10u) << name;  // cfgXXXXXX and a line feed
  // The line feed has to go before the name can be used inside a reference.
  name.pop_back();
  out({"set", "net." + name + ".name=third"});
  // SetUp made rules 0 and 1, so the added one is index 2. The output follows the way the section
  // was addressed: an index, with -1 turned into 2, or the generated name.
  EXPECT_EQ(out({"show", "net.@rule[2]"}), "net.@rule[2]=rule\nnet.@rule[2].name='third'\n");
  EXPECT_EQ(out({"show", "net.@rule[-1].name"}), "net.@rule[2].name='third'\n");
  EXPECT_EQ(out({"show", "net.@interface[0].proto"}), "net.lan.proto='static'\n")
      << "named: by name";
  EXPECT_EQ(out({"show", "net." + name}), "net." + name + "=rule\nnet." + name + ".name='third'\n");
  EXPECT_EQ(out({"show", "net." + name + ".name"}), "net." + name + ".name='third'\n");
  EXPECT_NE(out({"-n", "export", "net"}).find("config rule '" + name + "'\n\toption name 'third'"),
            std::string::npos);
  EXPECT_EQ(out({"export", "net"}).find(name), std::string::npos) << "named only with -n";
}

TEST_F(Tool, ErrorsAndExitCodes) {
  router_test::write_file(dir / "config/broken", "config a\n\toption x 'open\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string broken = dir / "config/broken";
  // The quote that never closes is byte 11 of its line: tab 1, `option` 2 to 7, space 8, `x` 9,
  // space 10. With -q the message disappears but the status stays 1.
  const Case cases[] = {
      {{"get", "net.lan.nosuch"}, 1, "uci: Entry not found\n"},
      {{"get", "net.nosuch"}, 1, "uci: Entry not found\n"},
      {{"get", "nosuch.lan"}, 1, "uci: Entry not found\n"},
      {{"get", "net.@rule[5].name"}, 1, "uci: Entry not found\n"},
      {{"-q", "get", "net.lan.nosuch"}, 1, ""},
      {{"set", "net.nosuch.x=1"}, 1, "uci: Entry not found\n"},
      {{"set", "net.lan.bad-name=1"}, 1, "uci: Invalid argument\n"},
      {{"delete", "net.lan.nosuch"}, 1, "uci: Entry not found\n"},
      {{"get", "broken.a"},
       1,
       "uci: Parse error (unterminated ') at line 2, byte 11 in " + broken + "\n"},
      {{"show", "broken"},
       1,
       "uci: Parse error (unterminated ') at line 2, byte 11 in " + broken + "\n"},
      {{"-q", "show", "broken"}, 1, ""},
  };
  for (const Case &c : cases) {
    Outcome r = uci(c.args);
    EXPECT_EQ(r.status, c.status) << c.args.back();
    EXPECT_EQ(r.err, c.err) << c.args.back();
    EXPECT_EQ(r.out, "") << c.args.back();
  }
  // Misuse, such as no command, an unknown command or option, or a missing argument, exits with
  // 255 and so differs from a failed operation's 1.
  for (const std::vector<std::string> &args :
       std::vector<std::vector<std::string>>{{}, {"frobnicate"}, {"get"}, {"-x", "get", "a.b"}}) {
    Outcome r = uci(args);
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("Usage: uci"), std::string::npos);
  }
  EXPECT_EQ(router_test::read_file(broken), "config a\n\toption x 'open\n");
}

TEST_F(Tool, BatchRunsEveryLine) {
  // The failed delete makes the whole batch return 1, yet the lines after it still run. The
  // banner's quoted value spans two input lines and has to be read as one command.
  Outcome r = uci({"batch"},
                  "set net.lan.proto='dhcp'\n"
                  "delete net.nosuch\n"
                  "set net.lan.banner='line one\n"
                  "line two'\n"
                  "# a comment\n"
                  "add_list net.lan.dns=\"it's\"\n"
                  "commit net\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "uci: Entry not found\n");
  EXPECT_EQ(out({"get", "net.lan.proto"}), "dhcp\n");
  EXPECT_EQ(out({"get", "net.lan.banner"}), "line one\nline two\n");
  EXPECT_EQ(out({"get", "net.lan.dns"}), "1.1.1.1 8.8.8.8 it's\n");
  EXPECT_EQ(out({"changes"}), "") << "the batch committed";
}

TEST_F(Tool, ImportThenExportGivesTheSameValues) {
  // Written exactly as export prints it, so the round trip can be compared byte for byte. The
  // shell syntax in `hostile` has to come back as plain text.
  const std::string text =
      "package fresh\n"
      "\n"
      "config settings 'main'\n"
      "\toption empty ''\n"
      "\toption hostile '$(touch /tmp/x); `id` \"q\" '\\''s\\'\n"
      "\toption lines 'a\n"
      "b'\n"
      "\tlist items ''\n"
      "\tlist items 'x y'\n"
      "\n"
      "config other\n"
      "\n";
  Outcome r = uci({"import"}, text);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(out({"export", "fresh"}), text);
  EXPECT_EQ(out({"get", "fresh.main.hostile"}), "$(touch /tmp/x); `id` \"q\" 's\\\n");

  // The text has no package line, so the name comes from the argument.
  Outcome bad = uci({"import", "other"}, "config a\n\toption b\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "uci: Parse error (missing value) at line 2, byte 9 in standard input\n");
  EXPECT_EQ(uci({"get", "other.@a[0]"}).status, 1) << "nothing written";
}

TEST_F(Tool, RevertAndCommitAll) {
  out({"set", "net.lan.proto=dhcp"});
  out({"set", "net.lan.mtu=1400"});
  out({"set", "net.lan.dns="});  // setting nothing removes the option
  EXPECT_EQ(uci({"get", "net.lan.dns"}).status, 1);
  // Reverting a single option drops its staged removal or value and leaves the change to proto in
  // place.
  out({"revert", "net.lan.dns"});
  out({"revert", "net.lan.mtu"});
  EXPECT_EQ(out({"changes"}), "net.lan.proto='dhcp'\n");
  out({"revert", "net"});
  EXPECT_EQ(out({"changes"}), "");
  out({"set", "net.lan.proto=pppoe"});
  // Without a package argument, commit still writes the change staged for net.
  out({"commit"});
  EXPECT_EQ(out({"get", "net.lan.proto"}), "pppoe\n");
}

}  // namespace
