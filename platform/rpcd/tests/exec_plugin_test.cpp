// Executable plug-ins: discovery through `list`, calls through `call METHOD`
// with the arguments on standard input.
#include <gtest/gtest.h>

#include <platform/json.h>

#include "exec_plugins.h"
#include "test_support.h"

using namespace rpcd;
using namespace rpcd_test;

namespace {

// Writes small shell scripts into a scratch directory and runs them as real child processes
// through discover_plugins and call_plugin. Discovery runs a candidate with list and turns the
// printed JSON into method names and argument signatures; a call runs it with call and the method
// name, feeds it the arguments and maps what it prints to a status. The shared script has a method
// for each kind of outcome: echo returns its input, fail prints something that is not JSON, and
// silent prints nothing.
const char *const kPlugin = R"SH(#!/bin/sh
case "$1" in
list) echo '{ "echo": { "text": "str", "count": 32, "flag": true, "opts": {} }, "fail": {}, "silent": {} }' ;;
call)
	case "$2" in
	echo) printf '{ "method": "%s", "input": %s }' "$2" "$(cat)" ;;
	fail) echo 'not json' ;;
	silent) ;;
	esac ;;
esac
)SH";

TEST(ExecPlugins, DiscoveredByTheirMethodList) {
  ScratchDir dir;
  write_file(dir / "demo", kPlugin, 0755);
  write_file(dir / "not-executable", kPlugin, 0644);
  // mute runs but prints no method list, so it is reported as a problem, while the file without
  // the execute bit is skipped without one.
  write_file(dir / "mute", "#!/bin/sh\n", 0755);
  std::vector<std::string> problems;
  std::vector<ExecPlugin> plugins = discover_plugins(dir.path(), 5, &problems);
  ASSERT_EQ(plugins.size(), 1u);
  EXPECT_EQ(plugins[0].name, "demo");
  EXPECT_EQ(plugins[0].methods, (std::vector<std::string>{"echo", "fail", "silent"}));
  using Args = std::vector<std::pair<std::string, ubus::ArgType>>;
  // The sample values in the list output stand for types: "str" for a string, 32 for int32, true
  // for a boolean and {} for a table.
  EXPECT_EQ(plugins[0].signatures[0], (Args{{"text", ubus::ArgType::string},
                                            {"count", ubus::ArgType::int32},
                                            {"flag", ubus::ArgType::boolean},
                                            {"opts", ubus::ArgType::table}}));
  EXPECT_TRUE(plugins[0].signatures[1].empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("mute"), std::string::npos);
}

TEST(ExecPlugins, CallPassesArgumentsAndChecksTheReply) {
  ScratchDir dir;
  write_file(dir / "demo", kPlugin, 0755);
  std::vector<ExecPlugin> plugins = discover_plugins(dir.path(), 5, nullptr);
  ASSERT_EQ(plugins.size(), 1u);
  platform::JsonPtr args(json(R"({"text": "a \"quoted\" text", "ubus_rpc_session": "abc"})"));
  json_object *reply = nullptr;
  ASSERT_EQ(call_plugin(plugins[0], "echo", args.get(), &reply, 5), ubus::Status::ok);
  platform::JsonPtr owned(reply);
  EXPECT_EQ(text_of(reply),
            R"({"method":"echo","input":{"text":"a \"quoted\" text","ubus_rpc_session":"abc"}})");
  // owned already holds the first reply, so the pointer is cleared here; the failing calls must
  // then leave it null.
  reply = nullptr;
  EXPECT_EQ(call_plugin(plugins[0], "fail", nullptr, &reply, 5), ubus::Status::unknown_error);
  EXPECT_EQ(call_plugin(plugins[0], "silent", nullptr, &reply, 5), ubus::Status::no_data);
  // The script itself would print nothing for this name, which would count as no_data; the status
  // shows that the name is checked against the discovered list.
  EXPECT_EQ(call_plugin(plugins[0], "absent", nullptr, &reply, 5), ubus::Status::method_not_found);
  EXPECT_EQ(reply, nullptr);

  // A plug-in that ends without reading a large input: the server neither
  // dies of SIGPIPE nor takes it for anything but an empty reply.
  platform::JsonPtr large(json("{\"text\": \"" + std::string(1 << 20, 'x') + "\"}"));
  // The input is over 1 MiB, more than a Linux pipe holds by default, so it cannot all be written
  // unless the child reads it.
  EXPECT_EQ(call_plugin(plugins[0], "silent", large.get(), &reply, 5), ubus::Status::no_data);
}

TEST(ExecPlugins, SlowPluginTimesOut) {
  ScratchDir dir;
  // list answers at once, so discovery succeeds within its limit of 1 second; only the call
  // reaches the sleep.
  write_file(dir / "slow",
             "#!/bin/sh\n[ \"$1\" = list ] && { echo '{\"wait\":{}}'; exit; }\nsleep 30\n", 0755);
  std::vector<ExecPlugin> plugins = discover_plugins(dir.path(), 1, nullptr);
  ASSERT_EQ(plugins.size(), 1u);
  json_object *reply = nullptr;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call_plugin(plugins[0], "wait", nullptr, &reply, 1), ubus::Status::timeout);
  // Five seconds leaves room for a slow machine yet is far below the 30 second sleep, so waiting
  // for the script to end would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
