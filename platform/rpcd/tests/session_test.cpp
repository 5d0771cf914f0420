// Logins against the shadow file and the rpcd package, and the `session`
// object's answers for live, unknown and expired sessions.
#include <crypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>

#include <platform/child_process.h>

#include "log.h"
#include "login_config.h"
#include "password.h"
#include "session_object.h"
#include "test_support.h"

using namespace rpcd;
using namespace rpcd_test;

namespace {

// Drives SessionObject and SessionStore through logins against a shadow file, a package file and
// access files that the fixture writes for each of its tests. Helpers build the JSON requests, and
// the id returned by login is what later access, set, get and destroy calls pass back. The store
// reads its time from a variable of the fixture, so expiry and login delays are tested by moving
// that variable instead of sleeping. Further tests measure processor time, capture log lines and
// run the root password program as a child process before logging in with its result.
std::string sha512(const std::string &password) {
  crypt_data data{};
  return crypt_r(password.c_str(), "$6$testsalt$", &data);
}

TEST(Password, HashesAndSpecialFields) {
  std::string hash = sha512("secret");
  // An empty hash fits the empty password and nothing else. A "!" in front of an intact hash still
  // locks the account, so even the right password must fail there.
  struct Case {
    std::string hash, password;
    bool fits;
  } cases[] = {
      {hash, "secret", true},  {hash, "Secret", false},
      {hash, "", false},       {"", "", true},    // account without a password
      {"", "anything", false}, {"!", "", false},  // locked
      {"*", "", false},        {"!" + hash, "secret", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(password_matches(c.hash, c.password), c.fits) << c.hash << " / " << c.password;
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // daemon stands before root, so a lookup has to find the line by its name and not take the
    // first one.
    write_file(dir / "shadow", "daemon:*:0:0:99999:7:::\nroot:" + root_hash + ":0:0:99999:7:::\n");
    // '$p$root' sends the password check to root's entry in the shadow file, while viewer carries
    // a crypt hash in the package itself. root selects both sides of all groups; viewer selects
    // only the read side of luci-access.
    write_file(dir / "rpcd",
               "config rpcd\n\toption timeout 30\n"
               "config login\n\toption username 'root'\n\toption password '$p$root'\n"
               "\tlist read '*'\n\tlist write '*'\n"
               "config login\n\toption username 'viewer'\n\toption password '" +
                   sha512("view") +
                   "'\n"
                   "\tlist read 'luci-access'\n");
    // uci set and the file grant stand only on the write side, which is how later tests tell
    // root's rights from viewer's.
    write_file(dir / "acl/base.json",
               R"({"unauthenticated": {"read": {"ubus": {"session": ["login", "access"]}}},
                   "luci-access": {"read": {"ubus": {"cellular": ["status"]}},
                                   "write": {"ubus": {"uci": ["set"]}, "file": {"/etc/openvpn/*": ["write"]}}}})");
  }

  // Returns a reply that the caller owns and has to wrap in a JsonPtr; it stays null when the
  // method sets none.
  json_object *call(ubus::Status (SessionObject::*method)(json_object *, json_object **),
                    const std::string &args, ubus::Status *status) {
    platform::JsonPtr in(json(args));
    json_object *reply = nullptr;
    *status = (object.*method)(in.get(), &reply);
    return reply;
  }

  std::string login(const std::string &user, const std::string &password, int timeout = 0) {
    ubus::Status status;
    std::string args = R"({"username": ")" + user + R"(", "password": ")" + password + "\"";
    if (timeout) args += ", \"timeout\": " + std::to_string(timeout);
    platform::JsonPtr reply(call(&SessionObject::login, args + "}", &status));
    if (status != ubus::Status::ok) return std::string();
    return json_object_get_string(member(reply.get(), "ubus_rpc_session"));
  }

  // The "access" answer, or the status when there is none.
  std::string access(const std::string &sid, const std::string &object,
                     const std::string &function) {
    ubus::Status status;
    platform::JsonPtr reply(call(&SessionObject::access,
                                 R"({"ubus_rpc_session": ")" + sid +
                                     R"(", "scope": "ubus", "object": ")" + object +
                                     R"(", "function": ")" + function + "\"}",
                                 &status));
    // A status means that the question got no answer, for instance because the session is gone;
    // "refused" is the answer for a live session that lacks the grant.
    if (status != ubus::Status::ok) return "status " + std::to_string(static_cast<int>(status));
    return json_object_get_boolean(member(reply.get(), "access")) ? "granted" : "refused";
  }

  ScratchDir dir;
  std::string root_hash = sha512("rootpw");
  // The store's clock returns this value, so time passes for the store only when a test moves it.
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  SessionStore store{{}, [this] { return now; }};
  // Constructed before SetUp writes the three files, so it cannot load their contents in its
  // constructor; a login has to see what is there by then.
  SessionObject object{store, {dir / "rpcd", dir / "shadow", dir / "acl"}};
};

TEST_F(SessionTest, LoginChecksThePasswordOfTheAccount) {
  EXPECT_TRUE(login("root", "wrong").empty());
  EXPECT_TRUE(login("root", "").empty());
  // nobody has no login section, so knowing root's password does not help.
  EXPECT_TRUE(login("nobody", "rootpw").empty());
  std::string sid = login("root", "rootpw");
  // 32 hexadecimal digits make an id of 128 bits.
  ASSERT_EQ(sid.size(), 32u);
  EXPECT_EQ(sid.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(login("root", "rootpw"), sid);        // every login is a new session
  EXPECT_FALSE(login("viewer", "view").empty());  // crypt hash in the package itself
}

TEST_F(SessionTest, EmptyShadowPasswordAcceptsOnlyTheEmptyPassword) {
  // Only the password field is empty. That is an account without a password, not a missing or
  // locked one.
  write_file(dir / "shadow", "root::0:0:99999:7:::\n");
  EXPECT_FALSE(login("root", "").empty());
  EXPECT_TRUE(login("root", "x").empty());
}

TEST_F(SessionTest, LoginReplyDescribesTheSession) {
  ubus::Status status;
  platform::JsonPtr reply(
      call(&SessionObject::login, R"({"username": "viewer", "password": "view"})", &status));
  ASSERT_EQ(status, ubus::Status::ok);
  // The request names no timeout, and the answer is 300 seconds, not the 30 of the package's own
  // timeout option. expires equals it because the clock has not moved since the login.
  EXPECT_EQ(json_object_get_int(member(reply.get(), "timeout")), 300);
  EXPECT_EQ(json_object_get_int(member(reply.get(), "expires")), 300);
  EXPECT_STREQ(json_object_get_string(member(member(reply.get(), "data"), "username")), "viewer");
  // Only the read side of luci-access appears, as objects with their lists of functions; uci set
  // from the write side must be absent.
  EXPECT_EQ(text_of(member(member(reply.get(), "acls"), "ubus")), R"({"cellular":["status"]})");
}

TEST_F(SessionTest, AccessFollowsTheLoginsGroupsAndSides) {
  std::string root = login("root", "rootpw");
  std::string viewer = login("viewer", "view");
  EXPECT_EQ(access(root, "cellular", "status"), "granted");
  EXPECT_EQ(access(root, "uci", "set"), "granted");
  EXPECT_EQ(access(viewer, "cellular", "status"), "granted");
  EXPECT_EQ(access(viewer, "uci", "set"), "refused");  // write side not held
  // A login holds only the groups its own patterns select; what the unauthenticated group grants
  // is not added to them.
  EXPECT_EQ(access(viewer, "session", "login"), "refused");
  // Status 4 is not found in ubus: an unknown id is reported as such and not as a refused right.
  EXPECT_EQ(access("0123456789abcdef0123456789abcdef", "cellular", "status"), "status 4");
}

TEST_F(SessionTest, SessionExpiresAfterItsIdleTimeoutAndUseRestartsIt) {
  std::string sid = login("root", "rootpw", 10);
  now += std::chrono::seconds(9);
  EXPECT_EQ(access(sid, "cellular", "status"), "granted");
  now += std::chrono::seconds(9);  // 18 s after login, 9 s after the last use
  EXPECT_EQ(access(sid, "cellular", "status"), "granted");
  // The limit itself already counts as expired: 9 idle seconds were accepted twice, exactly 10 are
  // not.
  now += std::chrono::seconds(10);
  EXPECT_EQ(access(sid, "cellular", "status"), "status 4");
  // Asking again must give the same answer, since a failed lookup may not bring the session back
  // or restart its time.
  EXPECT_EQ(access(sid, "cellular", "status"), "status 4");
}

TEST_F(SessionTest, UnauthenticatedSessionNeverExpiresAndCannotBeDestroyed) {
  std::vector<Grant> unauthenticated = grants_for(load_access_groups(dir / "acl", nullptr),
                                                  {"unauthenticated"}, {"unauthenticated"});
  // The fixture's own store is created without default grants, so this test needs a second store
  // that has them, and an object working on that store.
  SessionStore store_with_default(unauthenticated, [this] { return now; });
  SessionObject with_default(store_with_default, {dir / "rpcd", dir / "shadow", dir / "acl"});
  // A year without use, far beyond what an ordinary session survives.
  now += std::chrono::hours(24 * 365);
  Session *session = store_with_default.find(kUnauthenticatedSession);
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->allows("ubus", "session", "login"));
  EXPECT_FALSE(session->allows("ubus", "cellular", "status"));
  platform::JsonPtr args(
      json(std::string(R"({"ubus_rpc_session": ")") + kUnauthenticatedSession + "\"}"));
  json_object *reply = nullptr;
  // The session exists, so the answer is a denied right and not the not_found that an unknown id
  // gets.
  EXPECT_EQ(with_default.destroy(args.get(), &reply), ubus::Status::permission_denied);
}

TEST_F(SessionTest, DestroyEndsTheSessionAndDataIsKeptPerSession) {
  // Both sessions belong to the same user, so data kept per user instead of per session would show
  // up in b.
  std::string a = login("root", "rootpw");
  std::string b = login("root", "rootpw");
  ubus::Status status;
  platform::JsonPtr none(call(&SessionObject::set,
                              R"({"ubus_rpc_session": ")" + a + R"(", "values": {"token": "t1"}})",
                              &status));
  EXPECT_EQ(status, ubus::Status::ok);
  platform::JsonPtr got_a(
      call(&SessionObject::get, R"({"ubus_rpc_session": ")" + a + "\"}", &status));
  // username was stored by the login; set adds its values to those already there instead of
  // replacing them.
  EXPECT_EQ(text_of(member(got_a.get(), "values")), R"({"username":"root","token":"t1"})");
  platform::JsonPtr got_b(call(
      &SessionObject::get, R"({"ubus_rpc_session": ")" + b + R"(", "keys": ["token"]})", &status));
  // A requested key that the session does not hold is left out of the reply.
  EXPECT_EQ(text_of(member(got_b.get(), "values")), "{}");

  platform::JsonPtr gone(
      call(&SessionObject::destroy, R"({"ubus_rpc_session": ")" + a + "\"}", &status));
  EXPECT_EQ(status, ubus::Status::ok);
  EXPECT_EQ(access(a, "cellular", "status"), "status 4");
  EXPECT_EQ(access(b, "cellular", "status"), "granted");
  platform::JsonPtr again(
      call(&SessionObject::destroy, R"({"ubus_rpc_session": ")" + a + "\"}", &status));
  // The first call removed the session, so destroying it twice is reported and not passed over as
  // a success.
  EXPECT_EQ(status, ubus::Status::not_found);
}

// Logins with a timeout beyond the limit get the limit; the store never
// holds more than its limit, closing the session idle longest.
TEST_F(SessionTest, TimeoutAndSessionCountAreBounded) {
  ubus::Status status;
  // Asks for the largest signed 32-bit number of seconds. The login succeeds with the shorter
  // limit, and the reply states the limit that really applies.
  platform::JsonPtr reply(
      call(&SessionObject::login,
           R"({"username": "root", "password": "rootpw", "timeout": 2147483647})", &status));
  ASSERT_EQ(status, ubus::Status::ok);
  EXPECT_EQ(json_object_get_int(member(reply.get(), "timeout")), kMaxSessionTimeout);
  std::string sid = json_object_get_string(member(reply.get(), "ubus_rpc_session"));
  // Moving the clock by exactly the limit ends the session, which shows that the limit is enforced
  // and not merely reported.
  now += std::chrono::seconds(kMaxSessionTimeout);
  EXPECT_EQ(access(sid, "cellular", "status"), "status 4");

  // Room for three sessions. The clock stands still from here on and the timeouts are equal, so
  // time stamps alone could not tell which session was used last; the order of use has to decide.
  SessionStore small(
      {}, [this] { return now; }, 3);
  std::string a = small.create({{"ubus", "x", "y"}}, 300).id;
  std::string b = small.create({{"ubus", "x", "y"}}, 300).id;
  std::string c = small.create({{"ubus", "x", "y"}}, 300).id;
  ASSERT_NE(small.find(a), nullptr);  // a is now used more recently than b
  // After the lookup of a the order from longest idle is b, c, a, so the fourth session pushes out
  // b although a is older.
  std::string d = small.create({{"ubus", "x", "y"}}, 300).id;
  EXPECT_EQ(small.size(), 3u);
  EXPECT_EQ(small.find(b), nullptr);
  for (const std::string &live : {a, c, d}) EXPECT_NE(small.find(live), nullptr);
  // Compares the shared pointers and not the lists behind them: both sessions must point to the
  // same object.
  EXPECT_EQ(small.find(a)->grants, small.find(d)->grants);  // equal grants are held once

  // The fixture's store has no limit of its own and so uses kMaxSessions; further creations
  // replace old sessions instead of failing or growing the store.
  for (int i = 0; i < 50000; ++i) store.create({{"ubus", "x", "y"}}, kMaxSessionTimeout);
  EXPECT_EQ(store.size(), kMaxSessions);
}

// Failed logins slow down their source: three in a row are free, then the
// source waits 1 s, 2 s, ... before its next login is checked, whatever the
// password; other sources are not held up; success or 15 quiet minutes
// start the count afresh.
TEST_F(SessionTest, FailedLoginsSlowDownTheirSource) {
  // A throttled login and a wrong password both give "refused". Only a step with the right
  // password can tell whether the source is still waiting.
  auto from = [&](const std::string &source, const std::string &password) {
    ubus::Status status;
    platform::JsonPtr reply(call(&SessionObject::login,
                                 R"({"username": "root", "password": ")" + password +
                                     R"(", "remote_addr": ")" + source + "\"}",
                                 &status));
    return status == ubus::Status::ok ? "granted" : "refused";
  };
  const std::string attacker = "192.168.1.66", user = "192.168.1.10";
  // The fourth failure at 0 ms blocks the source until 1000. At 900 the right password is refused;
  // at 1000 "e" is checked, fails as the fifth and blocks until 3000. The try at 2900 is refused
  // without lengthening the wait, so the one at 3000 succeeds. After that success, three new
  // failures are free again.
  struct Step {
    int advance_ms;
    std::string source, password;
    std::string result;
  } steps[] = {
      {0, attacker, "a", "refused"},
      {0, attacker, "b", "refused"},
      {0, attacker, "c", "refused"},
      {0, attacker, "d", "refused"},       // 4th: wait 1 s
      {0, attacker, "rootpw", "refused"},  // not even checked
      {0, user, "rootpw", "granted"},      // another source
      {900, attacker, "rootpw", "refused"},
      {100, attacker, "e", "refused"},  // 5th: wait 2 s
      {1900, attacker, "rootpw", "refused"},
      {100, attacker, "rootpw", "granted"},  // and the count is cleared
      {0, attacker, "a", "refused"},
      {0, attacker, "b", "refused"},
      {0, attacker, "c", "refused"},
      {0, attacker, "d", "refused"},
      {15 * 60 * 1000, attacker, "rootpw", "granted"},  // forgotten after 15 min
  };
  int n = 0;
  for (const Step &step : steps) {
    // Each advance is relative to the step before it, so the waits add up along the table.
    now += std::chrono::milliseconds(step.advance_ms);
    EXPECT_EQ(from(step.source, step.password), step.result) << "step " << n;
    ++n;
  }
}

// Each refused login is logged with its user name and source, as text that
// cannot forge log lines.
TEST_F(SessionTest, RefusedLoginsAreLoggedWithUserAndSource) {
  std::vector<std::pair<int, std::string>> lines;
  LogSink previous = set_log_sink(
      [&](int priority, const std::string &text) { lines.emplace_back(priority, text); });
  ubus::Status status;
  platform::JsonPtr none(
      call(&SessionObject::login,
           R"({"username": "adm\nin", "password": "x", "remote_addr": "10.1.2.3"})", &status));
  platform::JsonPtr local(
      call(&SessionObject::login, R"({"username": "root", "password": "x"})", &status));
  platform::JsonPtr fine(
      call(&SessionObject::login, R"({"username": "root", "password": "rootpw"})", &status));
  // The sink refers to the local lines, so the previous one is restored before the assertions; a
  // failing ASSERT returns from the test and would otherwise leave a dangling reference behind.
  set_log_sink(previous);
  // Three logins but two lines: the successful one is not logged as refused.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].first, LOG_AUTHPRIV | LOG_NOTICE);
  // JSON decoding turns \n into a real newline inside the user name, and the log shows it as the
  // four characters \x0a, so the entry stays on one line.
  EXPECT_EQ(lines[0].second, "login of user 'adm\\x0ain' from 10.1.2.3 refused");
  // A request without remote_addr is described as coming from a local caller.
  EXPECT_EQ(lines[1].second, "login of user 'root' from a local caller refused");
}

// crypt(3) sees a password only up to a NUL byte, so "rootpw\0junk" would
// pass for "rootpw".
TEST_F(SessionTest, PasswordHoldingANulIsRefused) {
  EXPECT_TRUE(login("root", "rootpw\\u0000junk").empty());
  EXPECT_TRUE(login("root", "rootpw\\u0000").empty());
  write_file(dir / "shadow", "root::0:0:99999:7:::\n");
  // With an empty password field, a password cut at its leading NUL would be the empty one and
  // would fit.
  EXPECT_TRUE(login("root", "\\u0000").empty());
}

// Processor time of `attempt` in milliseconds; processor time depends far
// less on the machine's load than the clock on the wall.
double cpu_ms(const std::function<void()> &attempt) {
  // The clock counts the calling thread only, so work that attempt hands to another thread or a
  // child process would not be measured.
  timespec start, end;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
  attempt();
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
  // The nanosecond difference may be negative and the sum is still right: from 1.9 s to 2.1 s it
  // is 1000 - 800 = 200 ms.
  return (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
}

// Sorts its own copy, so the caller's samples keep their order. With 15 samples it returns the one
// at index 7, which a few outliers cannot move far; the list must not be empty.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// A refused login costs about the same whether the user exists, has a
// password, no password or a locked account, so the reply time does not
// tell which user names exist. (Without the stand-in hashing, unknown
// users cost about a hundredth of root.)
TEST_F(SessionTest, RefusedLoginsCostTheSameForEveryKindOfUser) {
  write_file(
      dir / "shadow",
      "root:" + root_hash + ":0:0:99999:7:::\nopen::0:0:99999:7:::\nlocked:!:0:0:99999:7:::\n");
  write_file(dir / "rpcd",
             "config login\n\toption username 'root'\n\toption password '$p$root'\n"
             "config login\n\toption username 'open'\n\toption password '$p$open'\n"
             "config login\n\toption username 'locked'\n\toption password '$p$locked'\n"
             "config login\n\toption username 'nohash'\n\toption password 'plain'\n");
  // The five kinds are a normal account, a name without a login section, an account without a
  // password, a locked one, and one whose package password is neither a crypt hash nor a reference
  // to the shadow file.
  const std::vector<std::string> users = {"root", "nobody", "open", "locked", "nohash"};
  std::map<std::string, std::vector<double>> samples;
  // Rounds over every user, so that a busy moment of the machine weighs on
  // all alike; each attempt from a source of its own, so none is throttled.
  int attempt = 0;
  for (int round = 0; round < 15; ++round)
    for (const std::string &user : users)
      samples[user].push_back(cpu_ms([&] {
        ubus::Status status;
        // The source becomes 10.0.N.1, with N running from 1 to 75 over 15 rounds of five users,
        // so it remains a valid address.
        platform::JsonPtr reply(call(&SessionObject::login,
                                     R"({"username": ")" + user +
                                         R"(", "password": "guess", "remote_addr": "10.0.)" +
                                         std::to_string(++attempt) + ".1\"}",
                                     &status));
        EXPECT_EQ(status, ubus::Status::permission_denied) << user;
      }));
  double known = median(samples["root"]);
  for (const std::string &user : users) {
    double other = median(samples[user]);
    // A factor of four either way: if root takes 4 ms, anything between 1 and 16 ms passes. That
    // tolerates noise, while a login that skips hashing, at about a hundredth, falls far below.
    EXPECT_GT(other, known * 0.25) << user << ": " << other << " ms, root: " << known << " ms";
    EXPECT_LT(other, known * 4) << user << ": " << other << " ms, root: " << known << " ms";
  }
}

// The boot step that takes root's password from ROUTER_PASSWORD.
TEST_F(SessionTest, RootPasswordFromTheEnvironment) {
  // root starts without a password, and the file starts closed to group and others, so the mode
  // check below shows whether replacing the content kept it closed.
  write_file(dir / "shadow", "root::0:0:99999:7:::\ndaemon:*:0:0:99999:7:::\n", 0600);
  platform::ChildCommand child;
  child.argv = {SET_ROOT_PASSWORD, dir / "shadow"};
  child.env = {"ROUTER_PASSWORD=s3cr3t pass"};
  platform::ChildResult result = platform::run_child(child);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  std::string shadow = read_file(dir / "shadow");
  // The password must not be stored in the clear; the $6$ looked for next marks a SHA-512 crypt
  // hash.
  EXPECT_EQ(shadow.find("s3cr3t"), std::string::npos);
  EXPECT_NE(shadow.find("root:$6$"), std::string::npos);
  // The entry after root's has to survive unchanged, with its line breaks on both sides.
  EXPECT_NE(shadow.find("\ndaemon:*:0:0:99999:7:::\n"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat((dir / "shadow").c_str(), &st), 0);
  // The mask 077 selects the rights of group and others, all of which must be off.
  EXPECT_EQ(st.st_mode & 077, 0u);
  // Logging in shows that the stored hash is usable and not just of the right form: '$p$root' in
  // the package leads the check to the new entry.
  EXPECT_FALSE(login("root", "s3cr3t pass").empty());
  EXPECT_TRUE(login("root", "").empty());

  child.env = {};  // unset: the file stays as it is
  platform::run_child(child);
  EXPECT_EQ(read_file(dir / "shadow"), shadow);
}

}  // namespace

namespace {

TEST_F(SessionTest, FileAccessIsAnsweredForThePathInNormalForm) {
  std::string sid = login("root", "rootpw");
  // Gives true only for a successful call that answers yes, so false covers both a refusal and a
  // failed call.
  auto file_access = [&](const std::string &path) {
    ubus::Status status;
    platform::JsonPtr reply(call(&SessionObject::access,
                                 R"({"ubus_rpc_session": ")" + sid +
                                     R"(", "scope": "file", "object": ")" + path +
                                     R"(", "function": "write"})",
                                 &status));
    return status == ubus::Status::ok && json_object_get_boolean(member(reply.get(), "access"));
  };
  EXPECT_TRUE(file_access("/etc/openvpn/client.conf"));
  EXPECT_TRUE(file_access("/etc//openvpn/./client.conf"));
  EXPECT_FALSE(file_access("/etc/openvpn/../shadow"));
  EXPECT_FALSE(file_access("/etc/openvpn/x/../../shadow"));
  // A relative path has no normal form, so no grant can cover it, even though the rest of it looks
  // like a granted file.
  EXPECT_FALSE(file_access("etc/openvpn/client.conf"));
}

}  // namespace
