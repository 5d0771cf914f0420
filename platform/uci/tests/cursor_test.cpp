// The store as a session sees it: staged changes, commit, revert, errors.
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>

#include "test_files.h"
#include "uci/cursor.h"

namespace {

// Exercises uci::Cursor directly against a scratch config directory and a delta directory. A
// change lives first in the cursor that made it, then after save() in the delta directory, where
// other cursors of the same session see it, and after commit() in the config file, where every
// session does. Tests therefore make a change through one cursor and check it through another from
// fresh(), which has nothing in memory and reports only what reached the disk. Sessions are told
// apart by their delta directory alone.
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir(confdir().c_str(), 0755);
    router_test::write_file(confdir() + "/net",
                            "config interface 'lan'\n"
                            "\toption proto 'static'\n"
                            "\tlist dns '1.1.1.1'\n"
                            "config rule\n"
                            "\toption name 'first'\n"
                            "config rule\n"
                            "\toption name 'second'\n");
  }

  std::string confdir() const { return dir / "config"; }
  std::string savedir() const { return dir / "delta"; }
  std::string committed() const { return router_test::read_file(confdir() + "/net"); }
  uci::Cursor fresh() const { return uci::Cursor(confdir(), savedir()); }

  static std::string get(uci::Cursor &c, const std::string &section, const std::string &option) {
    const uci::Option *o = c.find_option("net", section, option);
    return o ? o->values.at(0) : "<none>";
  }

  router_test::ScratchDir dir;
};

TEST_F(Store, StagedChangesStayOutOfTheFileUntilCommit) {
  std::string before = committed();
  uci::Cursor c = fresh();
  ASSERT_TRUE(c.set("net", "lan", "proto", "dhcp"));
  EXPECT_EQ(get(c, "lan", "proto"), "dhcp");

  // Unsaved: another cursor of the same session does not see it yet.
  uci::Cursor other = fresh();
  EXPECT_EQ(get(other, "lan", "proto"), "static");

  // Saving moves the change to the delta directory: cursors opened on that directory now see it, a
  // cursor with another one does not, and the config file is still unchanged.
  ASSERT_TRUE(c.save("net"));
  uci::Cursor same_session = fresh();
  EXPECT_EQ(get(same_session, "lan", "proto"), "dhcp");
  uci::Cursor other_session(confdir(), dir / "elsewhere");
  EXPECT_EQ(get(other_session, "lan", "proto"), "static");
  EXPECT_EQ(committed(), before);

  // This cursor never called set(); it commits what the other one saved, since the delta belongs
  // to the session and not to the cursor.
  ASSERT_TRUE(same_session.commit("net"));
  EXPECT_NE(committed().find("option proto 'dhcp'"), std::string::npos);
  EXPECT_TRUE(fresh().changes("net").empty());
  uci::Cursor after(confdir(), dir / "elsewhere");
  EXPECT_EQ(get(after, "lan", "proto"), "dhcp");
}

// Option `a` is in the delta directory and `b` only in memory when commit runs; both have to reach
// the file.
TEST_F(Store, CommitIncludesUnsavedChanges) {
  uci::Cursor c = fresh();
  ASSERT_TRUE(c.set("net", "lan", "a", "saved"));
  ASSERT_TRUE(c.save("net"));
  ASSERT_TRUE(c.set("net", "lan", "b", "unsaved"));
  ASSERT_TRUE(c.commit("net"));
  uci::Cursor check = fresh();
  EXPECT_EQ(get(check, "lan", "a"), "saved");
  EXPECT_EQ(get(check, "lan", "b"), "unsaved");
}

// Goes from the narrowest revert to the widest. The changes are saved first, so revert has to
// remove them from the delta as well, and the same cursor has to show the committed values again
// at once.
TEST_F(Store, RevertDropsPackageSectionOrOption) {
  uci::Cursor c = fresh();
  ASSERT_TRUE(c.set("net", "lan", "proto", "dhcp"));
  ASSERT_TRUE(c.set("net", "lan", "mtu", "1400"));
  ASSERT_TRUE(c.set("net", "@rule[0]", "name", "changed"));
  ASSERT_TRUE(c.save("net"));

  ASSERT_TRUE(c.revert("net", "lan", "mtu"));
  EXPECT_EQ(get(c, "lan", "mtu"), "<none>");
  EXPECT_EQ(get(c, "lan", "proto"), "dhcp");
  ASSERT_TRUE(c.revert("net", "@rule[0]"));
  EXPECT_EQ(get(c, "@rule[0]", "name"), "first");
  // Of the three changes only proto is left, as mtu and the rule's name were reverted above.
  EXPECT_EQ(c.changes("net").size(), 1u);
  ASSERT_TRUE(c.revert("net"));
  EXPECT_TRUE(c.changes("net").empty());
  EXPECT_EQ(get(c, "lan", "proto"), "static");
}

// Negative indexes count from the end: with two rules, -1 is index 1, -2 is index 0 and -3 is out
// of range.
TEST_F(Store, ExtendedReferences) {
  uci::Cursor c = fresh();
  EXPECT_EQ(get(c, "@rule[0]", "name"), "first");
  EXPECT_EQ(get(c, "@rule[1]", "name"), "second");
  EXPECT_EQ(get(c, "@rule[-1]", "name"), "second");
  EXPECT_EQ(get(c, "@rule[-2]", "name"), "first");
  EXPECT_EQ(get(c, "@interface[0]", "proto"), "static");
  // Malformed references such as @rule[x] or a bare @rule are reported as NotFound, the same as an
  // index out of range, not as InvalidArgument.
  for (const char *bad : {"@rule[2]", "@rule[-3]", "@nosuch[0]", "@rule[x]", "@rule", "nosuch"}) {
    EXPECT_EQ(c.find_section("net", bad), nullptr) << bad;
    EXPECT_EQ(c.error().code, uci::ErrorCode::NotFound) << bad;
  }
}

TEST_F(Store, AddedSectionsKeepTheirNameThroughCommit) {
  uci::Cursor c = fresh();
  // add() returns the generated name, or an empty string on failure, and the section can be
  // addressed by it at once.
  std::string name = c.add("net", "rule");
  ASSERT_FALSE(name.empty());
  ASSERT_TRUE(c.set("net", name, "name", "third"));
  ASSERT_TRUE(c.commit("net"));
  uci::Cursor check = fresh();
  // The file holds only `config rule` without a name, as checked below, yet a cursor that loads it
  // has to find the section under the name add() gave out.
  const uci::Section *s = check.find_section("net", name);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->anonymous);
  EXPECT_EQ(get(check, "@rule[-1]", "name"), "third");
  EXPECT_NE(committed().find("\nconfig rule\n\toption name 'third'\n"), std::string::npos)
      << committed();
}

TEST_F(Store, RenamesOfSectionsAndOptions) {
  uci::Cursor c = fresh();
  // Turns the index into the section's generated name, so the rename below is made by name.
  std::string anon = c.resolve("net", "@rule[0]");
  ASSERT_TRUE(c.rename("net", anon, "", "main_rule"));
  ASSERT_TRUE(c.rename("net", "lan", "proto", "protocol"));
  // Neither refused rename may disturb the two valid ones, which are committed next.
  EXPECT_FALSE(c.rename("net", "lan", "", "main_rule"));  // name taken
  EXPECT_FALSE(c.rename("net", "lan", "", "bad-name"));
  ASSERT_TRUE(c.commit("net"));
  uci::Cursor check = fresh();
  const uci::Section *s = check.find_section("net", "main_rule");
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->anonymous);
  // Index 1 is the place the first rule had after lan: a rename changes the name in place and does
  // not move the section to the end.
  EXPECT_EQ(check.load("net")->index_of("main_rule"), 1);  // order kept
  EXPECT_EQ(get(check, "lan", "protocol"), "static");
  EXPECT_EQ(get(check, "lan", "proto"), "<none>");
}

TEST_F(Store, ListOperations) {
  uci::Cursor c = fresh();
  ASSERT_TRUE(c.add_list("net", "lan", "dns", "8.8.8.8"));
  // A value already in the list is added again, as lists may hold duplicates.
  ASSERT_TRUE(c.add_list("net", "lan", "dns", "1.1.1.1"));
  ASSERT_TRUE(c.add_list("net", "lan", "proto", "second"));  // option becomes a list
  ASSERT_TRUE(c.save("net"));
  uci::Cursor check = fresh();
  EXPECT_EQ(check.find_option("net", "lan", "dns")->values,
            (std::vector<std::string>{"1.1.1.1", "8.8.8.8", "1.1.1.1"}));
  EXPECT_EQ(check.find_option("net", "lan", "proto")->values,
            (std::vector<std::string>{"static", "second"}));
  ASSERT_TRUE(check.del_list("net", "lan", "dns", "1.1.1.1"));
  EXPECT_EQ(check.find_option("net", "lan", "dns")->values, (std::vector<std::string>{"8.8.8.8"}));
  ASSERT_TRUE(check.del_list("net", "lan", "dns", "8.8.8.8"));
  EXPECT_EQ(check.find_option("net", "lan", "dns"), nullptr);  // empty list is gone
  ASSERT_TRUE(check.set_list("net", "lan", "servers", {"", "a b", "it's"}));
  ASSERT_TRUE(check.commit("net"));
  EXPECT_EQ(fresh().find_option("net", "lan", "servers")->values,
            (std::vector<std::string>{"", "a b", "it's"}));
}

// Each value is written and parsed twice, first in the delta and then in the config file, so
// quotes, backslashes, line feeds, `=` and `#` have to survive both formats.
TEST_F(Store, HostileValuesSurviveStagingAndCommit) {
  const std::vector<std::string> values = {"a'b",   "'",   "\\", "x\ny\n", "$(reboot);`id`",
                                           "a=b.c", " # ", "\t"};
  uci::Cursor c = fresh();
  for (size_t i = 0; i < values.size(); ++i)
    ASSERT_TRUE(c.set("net", "lan", "v" + std::to_string(i), values[i]));
  ASSERT_TRUE(c.save("net"));
  // Reads the values back from the delta alone, so a fault there shows up before commit adds the
  // second format.
  uci::Cursor staged = fresh();
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(get(staged, "lan", "v" + std::to_string(i)), values[i]);
  ASSERT_TRUE(staged.commit("net"));
  uci::Cursor committed_view = fresh();
  for (size_t i = 0; i < values.size(); ++i)
    EXPECT_EQ(get(committed_view, "lan", "v" + std::to_string(i)), values[i]);
}

TEST_F(Store, EmptyValueRemovesTheOptionButEmptyItemsStay) {
  uci::Cursor c = fresh();
  ASSERT_TRUE(c.set("net", "lan", "proto", ""));
  EXPECT_EQ(c.find_option("net", "lan", "proto"), nullptr);
  // Removing by empty value succeeds even when the option or its whole section does not exist,
  // unlike remove(), which answers NotFound.
  EXPECT_TRUE(c.set("net", "lan", "never_set", ""));
  EXPECT_TRUE(c.set("net", "nosuch", "x", ""));
  EXPECT_EQ(c.error().code, uci::ErrorCode::None);
  ASSERT_TRUE(c.set_section("net", "@rule[0]", ""));  // an empty type removes the section
  // Three sections less the removed rule.
  EXPECT_EQ(c.load("net")->sections.size(), 2u);
  // A list of two empty strings is still a list with two items, so it is kept where a single empty
  // value would delete the option.
  ASSERT_TRUE(c.set_list("net", "lan", "items", {"", ""}));
  ASSERT_TRUE(c.commit("net"));
  uci::Cursor check = fresh();
  EXPECT_EQ(check.find_option("net", "lan", "proto"), nullptr);
  EXPECT_EQ(check.find_option("net", "lan", "items")->values, (std::vector<std::string>{"", ""}));
  // With the first rule gone, index 0 now refers to the rule that was second.
  EXPECT_EQ(get(check, "@rule[0]", "name"), "second");
}

TEST_F(Store, FailuresSayWhy) {
  uci::Cursor c = fresh();
  struct Case {
    const char *what;
    // Returns true if the operation succeeded. add() and load() do not return bool, so their
    // entries convert an empty name or a null pointer to false.
    std::function<bool()> call;
    uci::ErrorCode code;
  };
  using E = uci::ErrorCode;
  const Case cases[] = {
      {"set in missing section", [&] { return c.set("net", "nosuch", "a", "b"); }, E::NotFound},
      {"set in missing package", [&] { return c.set("nosuch", "lan", "a", "b"); }, E::NotFound},
      {"bad option name", [&] { return c.set("net", "lan", "bad-option", "b"); },
       E::InvalidArgument},
      {"bad section name", [&] { return c.set_section("net", "bad name", "t"); },
       E::InvalidArgument},
      {"bad type", [&] { return c.set_section("net", "x", "bad type"); }, E::InvalidArgument},
      {"delete missing option", [&] { return c.remove("net", "lan", "nosuch"); }, E::NotFound},
      {"delete missing section", [&] { return c.remove("net", "nosuch"); }, E::NotFound},
      {"del_list missing option", [&] { return c.del_list("net", "lan", "nosuch", "x"); },
       E::NotFound},
      {"add without type", [&] { return !c.add("net", "").empty(); }, E::InvalidArgument},
      {"path as package name", [&] { return c.load("../etc/passwd") != nullptr; }, E::NotFound},
  };
  for (const Case &k : cases) {
    // Without this step an error left by the previous case could pass for the current one. It also
    // stages changes to `ok` only, which lets the check at the end spot anything a failed call
    // staged.
    EXPECT_TRUE(c.set("net", "lan", "ok", k.what));  // a success in between clears the error
    EXPECT_EQ(c.error().code, E::None);
    EXPECT_FALSE(k.call()) << k.what;
    EXPECT_EQ(c.error().code, k.code) << k.what;
    EXPECT_FALSE(c.error().message.empty()) << k.what;
  }
  // Failed calls staged nothing.
  for (const uci::Change &change : c.changes("net")) EXPECT_EQ(change.option, "ok");
}

TEST_F(Store, MalformedFileIsReportedAndNeverOverwritten) {
  const std::string broken = "config interface 'lan'\n\toption proto 'static\n";
  router_test::write_file(confdir() + "/broken", broken);
  uci::Cursor c = fresh();
  EXPECT_EQ(c.load("broken"), nullptr);
  EXPECT_EQ(c.error().code, uci::ErrorCode::Parse);
  EXPECT_EQ(c.error().parse.line, 2);
  EXPECT_NE(c.error().message.find(confdir() + "/broken"), std::string::npos) << c.error().message;
  EXPECT_NE(c.error().message.find("at line 2"), std::string::npos) << c.error().message;

  // A delta staged earlier does not let a commit replace the broken file.
  mkdir(savedir().c_str(), 0700);
  router_test::write_file(savedir() + "/broken", "broken.lan.proto='dhcp'\n");
  // Even with a change waiting in the delta, commit has to parse the existing file first and give
  // up when that fails.
  EXPECT_FALSE(c.commit("broken"));
  EXPECT_EQ(router_test::read_file(confdir() + "/broken"), broken);

  // A file broken after load: commit re-reads it under the lock and stops.
  ASSERT_TRUE(c.set("net", "lan", "proto", "dhcp"));
  router_test::write_file(confdir() + "/net", broken);
  EXPECT_FALSE(c.commit("net"));
  EXPECT_EQ(c.error().code, uci::ErrorCode::Parse);
  EXPECT_EQ(committed(), broken);
}

// Two sessions with separate delta directories both load the file before either commits.
TEST_F(Store, CommitPicksUpChangesCommittedMeanwhile) {
  uci::Cursor first(confdir(), dir / "s1");
  uci::Cursor second(confdir(), dir / "s2");
  ASSERT_TRUE(first.set("net", "lan", "a", "1"));
  ASSERT_TRUE(second.set("net", "lan", "b", "2"));
  ASSERT_TRUE(first.commit("net"));
  // Commit applies its change to the file as it is now, not to the copy loaded earlier; writing
  // that copy back would lose option `a`.
  ASSERT_TRUE(second.commit("net"));  // loaded before the first commit
  uci::Cursor check = fresh();
  EXPECT_EQ(get(check, "lan", "a"), "1");
  EXPECT_EQ(get(check, "lan", "b"), "2");
}

TEST_F(Store, CommitKeepsModeAndLeavesNoTemporaryFiles) {
  // Commit puts a new file in place of the old one, so the mode has to be carried over explicitly;
  // 0600 shows that it is not simply a default such as 0644.
  chmod((confdir() + "/net").c_str(), 0600);
  uci::Cursor c = fresh();
  ASSERT_TRUE(c.set("net", "lan", "proto", "dhcp"));
  ASSERT_TRUE(c.commit("net"));
  struct stat st;
  ASSERT_EQ(stat((confdir() + "/net").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(c.packages(), (std::vector<std::string>{"net"}));
  // `ls -A` also lists names that begin with a dot, grep drops the exact line `net`, and the test
  // passes only if nothing remains.
  EXPECT_EQ(std::system(("test -z \"$(ls -A '" + confdir() + "' | grep -v '^net$')\"").c_str()), 0);
}

TEST_F(Store, TornDeltaLineIsSkipped) {
  // A crash in the middle of an append leaves a partial last change.
  const std::string good = "net.lan.proto='dhcp'\nnet.lan.banner='two\nlines'\n";
  // None of these ends with a line feed outside quotes, which is what completes a change. Even
  // `net.lan.mtu='1400'` is skipped, though its value looks whole, and `'a\n` ends in a line feed
  // that is still part of the value.
  for (const char *torn : {"net.lan.mtu='14", "net.lan.mtu=", "net.lan.mtu='1400'", "net.lan.mt",
                           "net.lan.mtu='a\n", "net.lan.mtu='a\nb"}) {
    // From the second round on the directory exists and this call fails without effect.
    mkdir(savedir().c_str(), 0700);
    router_test::write_file(savedir() + "/net", good + std::string(torn));
    uci::Cursor c = fresh();
    ASSERT_NE(c.load("net"), nullptr) << c.error().message;
    // The complete changes before the torn one still apply, and the load itself succeeds.
    EXPECT_EQ(get(c, "lan", "proto"), "dhcp") << torn;
    EXPECT_EQ(get(c, "lan", "banner"), "two\nlines") << torn;
    EXPECT_EQ(get(c, "lan", "mtu"), "<none>") << torn;
  }
}

TEST_F(Store, ReplaceWritesAWholePackage) {
  uci::Package p;
  p.name = "fresh";
  p.sections.push_back(uci::Section{"main", "settings", false, {uci::Option{"x", false, {"1"}}}});
  uci::Cursor c = fresh();
  // Writes the package straight to the config directory, creating the file, with no save or commit
  // needed.
  ASSERT_TRUE(c.replace(p));
  EXPECT_EQ(router_test::read_file(confdir() + "/fresh"),
            "\nconfig settings 'main'\n\toption x '1'\n\n");
  EXPECT_EQ(c.packages(), (std::vector<std::string>{"fresh", "net"}));
}

}  // namespace
