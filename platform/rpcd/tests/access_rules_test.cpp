// Access groups from access files, the grants a login's patterns select,
// and the normal form of paths that file grants are matched against.
#include <gtest/gtest.h>

#include "access_groups.h"
#include "path_rules.h"
#include "session_store.h"
#include "test_support.h"

using namespace rpcd;
using rpcd_test::ScratchDir;
using rpcd_test::write_file;

namespace {

// Checks how access files and login patterns turn into grants, and how paths are normalised before
// a grant is matched against them. Groups come from JSON files through load_access_groups or from
// literals, pass with the read and write patterns into grants_for, and end up in a bare Session
// that is questioned through allows. No SessionStore takes part, so identifiers and expiry play no
// role. The path cases call normalize_path directly and need no session.
Session session_with(const std::vector<AccessGroup> &groups, std::vector<std::string> read,
                     std::vector<std::string> write) {
  Session session;
  session.grants = std::make_shared<const std::vector<Grant>>(grants_for(groups, read, write));
  return session;
}

TEST(AccessRules, GroupsFromEveryFileAreMergedAndSidesKeptApart) {
  ScratchDir dir;
  // Group g is spread over two files and has both sides. m1 stands only on the read side and m2
  // only on the write side, so mixed sides would show at once.
  write_file(dir / "a.json", R"({"g": {"description": "x",
      "read": {"ubus": {"obj": ["m1"]}, "uci": ["pkg"], "file": {"/etc/f": ["read"]}},
      "write": {"ubus": {"obj": ["m2"]}, "cgi-io": ["upload"]}}})");
  write_file(dir / "b.json", R"({"g": {"read": {"ubus": {"other": ["*"]}}}})");
  write_file(dir / "broken.json", "{ not json");
  write_file(dir / "ignored.txt", R"({"h": {"read": {"ubus": {"x": ["y"]}}}})");
  std::vector<std::string> problems;
  std::vector<AccessGroup> groups = load_access_groups(dir.path(), &problems);
  ASSERT_EQ(groups.size(), 1u);
  // broken.json is the one problem reported. ignored.txt holds valid JSON but is passed over
  // silently, so its group h does not raise the group count either.
  EXPECT_EQ(problems.size(), 1u);

  Session reader = session_with(groups, {"g"}, {});
  EXPECT_TRUE(reader.allows("ubus", "obj", "m1"));
  EXPECT_TRUE(reader.allows("ubus", "other", "anything"));  // from the second file
  // A scope given as a plain list names objects only, and the side supplies the function: "uci":
  // ["pkg"] under read becomes uci pkg read.
  EXPECT_TRUE(reader.allows("uci", "pkg", "read"));
  EXPECT_TRUE(reader.allows("file", "/etc/f", "read"));
  // No file lists this grant; selecting group g for reading yields it.
  EXPECT_TRUE(reader.allows("access-group", "g", "read"));
  EXPECT_FALSE(reader.allows("ubus", "obj", "m2"));
  EXPECT_FALSE(reader.allows("uci", "pkg", "write"));
  EXPECT_FALSE(reader.allows("cgi-io", "upload", "write"));
  EXPECT_FALSE(reader.allows("ubus", "x", "y"));  // not a .json file

  Session writer = session_with(groups, {}, {"*"});
  EXPECT_TRUE(writer.allows("ubus", "obj", "m2"));
  EXPECT_TRUE(writer.allows("cgi-io", "upload", "write"));
  EXPECT_FALSE(writer.allows("ubus", "obj", "m1"));
}

TEST(AccessRules, WildcardsInGrantsAndLoginPatterns) {
  std::vector<AccessGroup> groups = {
      {"luci-app-one", {{"ubus", "net.*", "get*"}, {"file", "/etc/openvpn/*", "write"}}, {}},
      {"luci-app-two", {{"ubus", "two", "x"}}, {}},
      {"other", {{"ubus", "third", "x"}}, {}},
  };
  Session session = session_with(groups, {"luci-app-*"}, {});
  struct Case {
    const char *scope, *object, *function;
    bool allowed;
  } cases[] = {
      {"ubus", "net.lan", "getStatus", true},
      {"ubus", "net", "getStatus", false},
      {"ubus", "net.lan", "setStatus", false},
      {"file", "/etc/openvpn/client.conf", "write", true},
      {"file", "/etc/openvpn/keys/ca.crt", "write", true},  // "*" spans slashes
      {"file", "/etc/openvpn", "write", false},
      {"file", "/etc/openvpn/a", "read", false},
      {"ubus", "two", "x", true},
      {"ubus", "third", "x", false},           // group not selected by the pattern
      {"uci", "net.lan", "getStatus", false},  // another scope
  };
  for (const Case &c : cases)
    EXPECT_EQ(session.allows(c.scope, c.object, c.function), c.allowed)
        << c.scope << " " << c.object << " " << c.function;
}

TEST(AccessRules, PathsAreComparedInNormalForm) {
  // In the sixth case the four ".." steps remove a, openvpn and etc and then stay at the root,
  // which leaves /passwd.
  struct Case {
    const char *given;
    const char *normal;  // null: refused
  } cases[] = {
      {"/", "/"},
      {"/dev/", "/dev"},
      {"/dev/tts/", "/dev/tts"},
      {"//var///quil_board_info.json", "/var/quil_board_info.json"},
      {"/etc/openvpn/../shadow", "/etc/shadow"},
      {"/etc/openvpn/./a/../../../../passwd", "/passwd"},
      {"/..", "/"},
      {"relative/path", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    std::string out;
    bool ok = normalize_path(c.given, &out);
    EXPECT_EQ(ok, c.normal != nullptr) << c.given;
    if (ok && c.normal) {
      EXPECT_EQ(out, c.normal) << c.given;
    }
  }
  // The explicit length 8 keeps the NUL and the b behind it; without it the string would end at
  // /etc/a and hold no NUL to refuse.
  EXPECT_FALSE(normalize_path(std::string("/etc/a\0b", 8), nullptr));
}

}  // namespace
