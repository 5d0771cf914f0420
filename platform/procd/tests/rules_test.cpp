// Pure rules of procd and the system log: boot order, respawn decisions,
// trigger matching, instance declarations, syslog lines, config readers.
#include "boot_order.h"
#include "instance_config.h"
#include "respawn_policy.h"
#include "syslog_line.h"
#include "test_files.h"
#include "text_files.h"
#include "triggers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

// The caller owns the returned object and releases it with json_object_put. EXPECT_NE records a
// failure but lets the test go on.
json_object *parse(const char *text) {
  json_object *o = json_tokener_parse(text);
  EXPECT_NE(o, nullptr) << text;
  return o;
}

// Numbers are compared as numbers: as plain text, "S100late" would come first and "S9early" last.
// Equal numbers fall back to the name, so ipsec-status precedes modbus-rtu-to-tcp at 80. The K
// link and names without digits after the S are left out.
TEST(BootOrder, StartLinksByNumberThenName) {
  std::vector<std::string> names = {"K10ping_reboot",
                                    "S95ping_reboot",
                                    "S80modbus-rtu-to-tcp",
                                    "S80ipsec-status",
                                    "S50quil_modems",
                                    "S100late",
                                    "S9early",
                                    "README",
                                    "S",
                                    "Sxyz"};
  std::vector<std::string> expected = {"S9early",         "S50quil_modems",
                                       "S80ipsec-status", "S80modbus-rtu-to-tcp",
                                       "S95ping_reboot",  "S100late"};
  EXPECT_EQ(procd::start_link_order(names), expected);
}

// Plain text order without number parsing: digits sort before letters, so "modbus-rtu-tcp" comes
// last although it has no number, and it is not dropped.
TEST(BootOrder, FirstBootScriptsByName) {
  std::vector<std::string> names = {"30_luci-theme-torvel", "modbus-rtu-tcp",
                                    "30_luci-theme-bootstrap", "10_a"};
  std::vector<std::string> expected = {"10_a", "30_luci-theme-bootstrap", "30_luci-theme-torvel",
                                       "modbus-rtu-tcp"};
  EXPECT_EQ(procd::uci_defaults_order(names), expected);
}

// Each row is one independent decision, with the streak so far passed in and the new streak
// returned. A short run adds one to the streak, and a restart is granted while the new count does
// not exceed the retry setting: 4 becomes 5 and restarts, 5 becomes 6 and does not.
TEST(RespawnPolicy, Cases) {
  procd::RespawnSettings standard;  // 3600 s, 5 s, 5 retries
  procd::RespawnSettings unlimited{3600, 5, 0};
  struct Case {
    procd::RespawnSettings settings;
    double runtime;
    int failures_before;
    bool restart;
    int failures_after;
  } cases[] = {
      {standard, 1, 0, true, 1},        // first crash: first retry
      {standard, 1, 4, true, 5},        // fifth crash: the fifth and last retry
      {standard, 1, 5, false, 6},       // sixth crash in a row: given up
      {standard, 3600, 5, true, 0},     // ran the whole threshold: streak ends
      {standard, 3599.9, 5, false, 6},  // just short of it still counts
      {unlimited, 1, 100, true, 101},   // retry 0: no limit
  };
  for (const Case &c : cases) {
    procd::RespawnDecision d = procd::decide_respawn(c.settings, c.runtime, c.failures_before);
    // The streamed inputs identify the row, as all rows share these two checks.
    EXPECT_EQ(d.restart, c.restart) << c.runtime << " " << c.failures_before;
    EXPECT_EQ(d.failures, c.failures_after) << c.runtime << " " << c.failures_before;
  }
}

TEST(Triggers, ReloadTriggerMatchesOnlyItsPackageAndEvent) {
  // Four entries, of which two are malformed: "garbage" is not an array and [] has fewer than two
  // elements. The second valid entry has no delay, so its delay_ms must come out as 0.
  json_object *triggers = parse(
      R"([["config.change", ["if", ["eq", "package", "ping_reboot"], ["run_script", "/etc/init.d/ping_reboot", "reload"]], 1000],
          ["config.change", ["if", ["eq", "package", "system"], ["run_script", "/etc/init.d/ping_reboot", "restart"]]],
          "garbage", []])");
  auto parsed = procd::parse_triggers(triggers);
  // ASSERT rather than EXPECT, because the lines below index into the vector.
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0].delay_ms, 1000);
  EXPECT_EQ(parsed[1].delay_ms, 0);

  json_object *ours = parse(R"({"package": "ping_reboot"})");
  json_object *other = parse(R"({"package": "network"})");
  // Near misses on both sides: one character short and a longer type with the same beginning.
  // Without a "*" only the exact type matches.
  EXPECT_TRUE(procd::evaluate_trigger(parsed[0], "config.chang", ours).empty());
  EXPECT_TRUE(procd::evaluate_trigger(parsed[0], "config.change.more", ours).empty());
  auto commands = procd::evaluate_trigger(parsed[0], "config.change", ours);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0], (std::vector<std::string>{"/etc/init.d/ping_reboot", "reload"}));
  EXPECT_TRUE(procd::evaluate_trigger(parsed[0], "config.change", other).empty());
  EXPECT_TRUE(procd::evaluate_trigger(parsed[0], "interface.update", ours).empty());
  // An event without data can't satisfy an "eq" condition, and must not crash.
  EXPECT_TRUE(procd::evaluate_trigger(parsed[0], "config.change", nullptr).empty());
  // json_object_put gives back the reference that parse returned.
  json_object_put(triggers);
  json_object_put(ours);
  json_object_put(other);
}

// The condition holds for every event here, so only the type comparison decides the outcome.
TEST(Triggers, WildcardEventTypes) {
  json_object *triggers = parse(
      R"([["interface.*", ["if", ["eq", "interface", "wan"], ["run_script", "/etc/init.d/ipsec", "reload"]], 1000]])");
  auto parsed = procd::parse_triggers(triggers);
  ASSERT_EQ(parsed.size(), 1u);
  json_object *wan = parse(R"({"interface": "wan"})");
  EXPECT_EQ(procd::evaluate_trigger(parsed[0], "interface.update", wan).size(), 1u);
  // The "*" may stand for nothing at all, but the dot before it is required, which is why
  // "interfac" fails.
  EXPECT_EQ(procd::evaluate_trigger(parsed[0], "interface.", wan).size(), 1u);
  EXPECT_TRUE(procd::evaluate_trigger(parsed[0], "interfac", wan).empty());
  EXPECT_TRUE(procd::evaluate_trigger(parsed[0], "config.change", wan).empty());
  json_object_put(triggers);
  json_object_put(wan);
}

// Numbers and flags may arrive as strings as well as native JSON values: the respawn settings are
// quoted, stdout is a real true, and stderr is "0", which must read as false.
TEST(InstanceConfig, ReadsWhatTheShellHelpersSend) {
  router_test::ScratchDir dir("procd-rules");
  std::string file = dir / "watched";
  // Written before the first parse, because the file's content at that moment is part of what the
  // configurations are compared by.
  router_test::write_file(file, "option a 1\n");
  std::string text =
      R"({"command": ["/usr/bin/x", "-c", "/etc/config/"], "respawn": ["3600", "5", "5"],
                         "env": {"A": "1"}, "stdout": true, "stderr": "0", "file": [")" +
      file + R"("], "pidfile": "/var/run/x.pid", "netdev": ["eth0"], "data": {"k": "v"}})";
  json_object *declaration = parse(text.c_str());
  std::string error;
  auto config = procd::parse_instance(declaration, &error);
  // Stops the test here if parsing failed, since config is dereferenced from the next line on.
  ASSERT_TRUE(config);
  EXPECT_EQ(config->command, (std::vector<std::string>{"/usr/bin/x", "-c", "/etc/config/"}));
  ASSERT_TRUE(config->respawn);
  EXPECT_EQ(config->respawn->threshold, 3600);
  EXPECT_EQ(config->respawn->delay, 5);
  EXPECT_EQ(config->respawn->retry, 5);
  EXPECT_EQ(config->env.at("A"), "1");
  EXPECT_TRUE(config->log_stdout);
  EXPECT_FALSE(config->log_stderr);
  EXPECT_EQ(config->pidfile, "/var/run/x.pid");

  // The same declaration again is unchanged, until the file's content changes.
  auto again = procd::parse_instance(declaration, &error);
  EXPECT_EQ(*config, *again);
  // The temporary stream is closed at the end of the statement, so the new content is on disk
  // before the next parse. It has the same length as the old, so comparing sizes would not notice
  // the change.
  std::ofstream(file) << "option a 2\n";
  auto after_change = procd::parse_instance(declaration, &error);
  // The declaration and the path are identical; only the watched file's content differs.
  EXPECT_NE(*config, *after_change);
  unlink(file.c_str());
  json_object_put(declaration);
}

// An empty respawn list still turns respawning on, with the defaults 3600, 5 and 5. A declaration
// without a command and one with an empty command are both refused.
TEST(InstanceConfig, RespawnDefaultsAndMissingCommand) {
  json_object *bare = parse(R"({"command": ["sleep", "1"], "respawn": []})");
  json_object *none = parse(R"({"respawn": []})");
  json_object *empty = parse(R"({"command": []})");
  std::string error;
  auto config = procd::parse_instance(bare, &error);
  // The && checks config before its respawn member is touched, and the ASSERT protects the
  // dereference that follows.
  ASSERT_TRUE(config && config->respawn);
  EXPECT_EQ(*config->respawn, (procd::RespawnSettings{3600, 5, 5}));
  EXPECT_FALSE(procd::parse_instance(none, &error));
  EXPECT_FALSE(procd::parse_instance(empty, &error));
  for (auto *o : {bare, none, empty}) json_object_put(o);
}

// The number in angle brackets is facility * 8 + level, so <30> means 3 and 6 and <13> means 1 and
// 5. Rows without it expect 1 and 5, the values a record has when parsing sets neither. In "no
// priority: at all" a blank comes before the colon, so there is no tag and the text stays whole.
// In the ledman row only the first colon ends a tag; "LTE1:" belongs to the message.
TEST(SyslogLine, ParsesWhatLoggersSend) {
  struct Case {
    const char *datagram;
    int facility, level;
    const char *tag, *pid, *message;
  } cases[] = {
      {"<13>Dec 26 04:31:36 ping_reboot.sh: Ping check failed", 1, 5, "ping_reboot.sh", "",
       "Ping check failed"},
      {"<30>Dec  6 04:31:36 ledman[812]: LTE1: signal", 3, 6, "ledman", "812", "LTE1: signal"},
      {"<27>procd: no stamp", 3, 3, "procd", "", "no stamp"},
      {"<14>Dec 26 04:31:36 text without tag", 1, 6, "", "", "text without tag"},
      {"no priority: at all\n", 1, 5, "", "", "no priority: at all"},
      {"kerd: no priority\n", 1, 5, "kerd", "", "no priority"},
      {"<13>Dec 26 04:31:36 t: two\nlines", 1, 5, "t", "", "two lines"},
  };
  for (const Case &c : cases) {
    logd::LogRecord r = logd::parse_datagram(c.datagram);
    EXPECT_EQ(r.facility, c.facility) << c.datagram;
    EXPECT_EQ(r.level, c.level) << c.datagram;
    EXPECT_EQ(r.tag, c.tag) << c.datagram;
    EXPECT_EQ(r.pid, c.pid) << c.datagram;
    EXPECT_EQ(r.message, c.message) << c.datagram;
  }
}

// Checks the file format by itself, then sends the same record through format_datagram and
// parse_datagram, which must give back each field.
TEST(SyslogLine, FileLineAndDatagramAgree) {
  logd::LogRecord r;
  r.facility = 3;
  r.level = 6;
  r.tag = "cellulard2";
  r.pid = "42";
  r.message = "MAINPROCESS: started";
  time_t when = 1798259496;  // a fixed instant; the zone does not matter
  std::string line = logd::format_file_line(r, when);
  // The search text begins after the date, because the hour and even the day depend on the local
  // time zone.
  EXPECT_NE(line.find(" daemon.info cellulard2[42]: MAINPROCESS: started"), std::string::npos)
      << line;
  logd::LogRecord back = logd::parse_datagram(platform::format_datagram(r, when));
  EXPECT_EQ(back.tag, r.tag);
  EXPECT_EQ(back.pid, r.pid);
  EXPECT_EQ(back.message, r.message);
  // One number covers both fields: 3 * 8 + 6 = 30.
  EXPECT_EQ(back.facility * 8 + back.level, 30);
}

// The timeserver section has a hostname too but the wrong type, and the second system section
// comes too late. Within single quotes the double quotes belong to the value, while the comment
// after the closing quote does not.
TEST(TextFiles, HostnameFromFirstSystemSection) {
  router_test::ScratchDir dir("procd-rules");
  std::string file = dir / "system";
  router_test::write_file(
      file,
      "# comment\nconfig timeserver 'ntp'\n\toption hostname 'not-this'\n"
      "config system\n\toption timezone UTC\n\toption hostname 'my \"router\"' # trailing\n"
      "config system\n\toption hostname second\n");
  EXPECT_EQ(procd::first_section_option(file, "system", "hostname"), "my \"router\"");
  // An option that the section lacks reads as the empty string.
  EXPECT_EQ(procd::first_section_option(file, "system", "zonename"), "");
}

// Covers single quotes, double quotes around blanks, and an assignment with nothing after the
// equals sign; the quotes themselves are not part of the values.
TEST(TextFiles, ReleaseFileAssignments) {
  router_test::ScratchDir dir("procd-rules");
  std::string file = dir / "openwrt_release";
  router_test::write_file(
      file, "DISTRIB_ID='Router'\nDISTRIB_DESCRIPTION=\"Router 1.0 r5\"\nDISTRIB_TAINTS=\n");
  auto values = procd::read_shell_assignments(file);
  EXPECT_EQ(values["DISTRIB_ID"], "Router");
  EXPECT_EQ(values["DISTRIB_DESCRIPTION"], "Router 1.0 r5");
  EXPECT_EQ(values["DISTRIB_TAINTS"], "");
}

}  // namespace
