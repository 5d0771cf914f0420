// The JSON-RPC gateway against a stand-in bus: the session check before
// each call, the forwarded arguments, and every error it answers with.
#include <gtest/gtest.h>

#include <map>

#include "ubus_gateway.h"

namespace {

// A bus with a `session` object that knows one session, and a `cellular`
// object that echoes its arguments.
class FakeBus : public ubus::Connection {
 public:
  // Session id that access checks compare against; a request carrying a different one is answered
  // as unknown.
  std::string live_session = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  // Rights are keyed "object.function". The access check reads this with operator[], which inserts
  // false for a missing key, so whatever a test has not granted is denied.
  std::map<std::string, bool> granted = {{"cellular.status", true}};
  // Access checks return before this is written, so it keeps the arguments of the real call.
  std::string forwarded;  // arguments of the last forwarded call
  int forwards = 0;
  bool connected = true;

  ubus::Status add_object(const std::string &, std::vector<ubus::Method>) override {
    return ubus::Status::ok;
  }
  // The id is 1 whatever the name, and only two names are found; "gone" serves the tests as an
  // object that is not on the bus.
  ubus::Status lookup(const std::string &name, uint32_t *id) override {
    *id = 1;
    return name == "session" || name == "cellular" ? ubus::Status::ok : ubus::Status::not_found;
  }
  ubus::Status invoke(const std::string &object, const std::string &method, json_object *args,
                      json_object **reply, int) override {
    // Tested before anything else, so on a dead connection the access check itself fails and
    // `forwards` does not move.
    if (!connected) return ubus::Status::connection_failed;
    // Only session.access is answered here. Another method of `session`, such as login, falls
    // through and is recorded like a forwarded call.
    if (object == "session" && method == "access") {
      json_object *sid = nullptr, *obj = nullptr, *fn = nullptr, *scope = nullptr;
      json_object_object_get_ex(args, "ubus_rpc_session", &sid);
      json_object_object_get_ex(args, "object", &obj);
      json_object_object_get_ex(args, "function", &fn);
      json_object_object_get_ex(args, "scope", &scope);
      // not_found at this point must reach the client as "Access denied" (-32002), while the same
      // status from the forwarded call further down becomes "Object not found" (-32000). The
      // gateway has to tell the two steps apart.
      if (live_session != json_object_get_string(sid)) return ubus::Status::not_found;
      std::string key = std::string(json_object_get_string(obj)) + "." + json_object_get_string(fn);
      *reply = json_object_new_object();
      // The scope counts as well as the right: a check that asked for a scope other than "ubus"
      // would be denied even with the key granted, so the granted calls in these tests also prove
      // the scope sent.
      json_object_object_add(
          *reply, "access",
          json_object_new_boolean(granted[key] &&
                                  std::string(json_object_get_string(scope)) == "ubus"));
      return ubus::Status::ok;
    }
    // Counted before the object and method are looked at, so calls that then fail still show up as
    // having left the gateway.
    ++forwards;
    // The text belongs to the json-c object, so it is copied into a std::string here. The plain
    // format puts in no spaces, which lets tests compare it with exact literals.
    forwarded = json_object_to_json_string_ext(args, JSON_C_TO_STRING_PLAIN);
    // A granted session.login also ends here, but only after its arguments were recorded, which is
    // all the login test looks at.
    if (object != "cellular") return ubus::Status::not_found;
    if (method == "fail") return ubus::Status::no_data;
    *reply = json_object_new_object();
    // A string that holds two brackets, not an array, so replies show it in quotes:
    // {"message":"[]"}.
    json_object_object_add(*reply, "message", json_object_new_string("[]"));
    return ubus::Status::ok;
  }
  // The "list" requests below still get their answers, so the gateway must build them from
  // describe() and not from this call.
  ubus::Status list(std::vector<std::pair<std::string, std::vector<std::string>>> *) override {
    return ubus::Status::not_supported;
  }
  // The names in a "list" reply are expected in this order. The two argument types of uci.get
  // cover the naming of types: string is shown as "string" and table as "object".
  ubus::Status describe(const std::string &, std::vector<ubus::ObjectInfo> *objects) override {
    *objects = {{"cellular", 1, {{"status", {}}}},
                {"session", 2, {{"access", {{"scope", ubus::ArgType::string}}}, {"login", {}}}},
                {"uci",
                 3,
                 {{"get", {{"config", ubus::ArgType::string}, {"match", ubus::ArgType::table}}}}}};
    return ubus::Status::ok;
  }
  ubus::Status serve() override { return ubus::Status::ok; }
  void stop() override {}
  int fd() const override { return -1; }
  ubus::Status serve_once() override { return ubus::Status::ok; }
};

class GatewayTest : public ::testing::Test {
 protected:
  // Builds a call request with the fixed id 7. `args` is pasted in as raw JSON, so it must be a
  // complete value; the other parameters are put between quotes without escaping.
  std::string call(const std::string &sid, const std::string &object, const std::string &method,
                   const std::string &args = "{}") {
    return gateway.handle(R"({"jsonrpc": "2.0", "id": 7, "method": "call", "params": [")" + sid +
                          R"(", ")" + object + R"(", ")" + method + R"(", )" + args + "]}");
  }

  FakeBus bus;
  // Counts how often the gateway gave up its connection through the second callback below.
  int drops = 0;
  bool reconnects = false;  // a dropped connection is followed by a working one
  // The gateway reaches the bus only through these two callbacks: one hands out the connection,
  // the other drops it. Both capture `this` and use the members above, so a test can change the
  // state of the bus between calls.
  uhttpd::UbusGateway gateway{{[this]() -> ubus::Connection * { return &bus; },
                               [this] {
                                 ++drops;
                                 if (reconnects) bus.connected = true;
                               }},
                              1000};
  // Copied from `bus`, so it has to be declared after it: members are initialised in order of
  // declaration.
  const std::string live = bus.live_session;
};

TEST_F(GatewayTest, GrantedCallIsForwardedWithTheCheckedSession) {
  // The caller's own ubus_rpc_session must not survive, or it could name a session other than the
  // one that was checked.
  EXPECT_EQ(call(live, "cellular", "status", R"({"ubus_rpc_session": "forged", "x": 1})"),
            R"({"jsonrpc":"2.0","id":7,"result":[0,{"message":"[]"}]})");
  // The forged value is replaced in place, so the key stays first; where the caller sent no such
  // key it is appended last, as in the login test.
  EXPECT_EQ(bus.forwarded, R"({"ubus_rpc_session":")" + live + R"(","x":1})");
}

// The RPC server throttles failed logins per client, so the client's address
// goes with every login and a caller cannot pass another one off as its own.
TEST_F(GatewayTest, LoginCarriesTheClientsAddress) {
  // The access check applies to login too. The grant lasts for this test only, as each test gets a
  // new fixture and with it a new bus.
  bus.granted["session.login"] = true;
  gateway.handle(R"({"jsonrpc": "2.0", "id": 1, "method": "call", "params": [")" + live +
                     R"(", "session", "login", {"username": "root", "remote_addr": "10.9.9.9"}]})",
                 "127.0.0.1");
  EXPECT_EQ(bus.forwarded,
            R"({"username":"root","remote_addr":"127.0.0.1","ubus_rpc_session":")" + live + "\"}");
  // This call is made without a client address, and nothing but the session is added to its
  // arguments.
  call(live, "cellular", "status", R"({"x": 1})");
  EXPECT_EQ(bus.forwarded, R"({"x":1,"ubus_rpc_session":")" + live + "\"}");
}

TEST_F(GatewayTest, RefusalsAndErrors) {
  // Both grants are needed to get past the access check, so that these two cases fail at the
  // object and not at the session.
  bus.granted["cellular.fail"] = true;
  bus.granted["gone.method"] = true;
  struct Case {
    std::string request, response;
  } cases[] = {
      // No group of the live session grants it: the bus's permission error.
      {R"({"jsonrpc":"2.0","id":1,"method":"call","params":[")" + live + R"(","uci","get",{}]})",
       R"({"jsonrpc":"2.0","id":1,"result":[6]})"},
      // Unknown (or expired) session.
      {R"({"jsonrpc":"2.0","id":2,"method":"call","params":["bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","cellular","status",{}]})",
       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32002,"message":"Access denied"}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"call","params":[")" + live +
           R"(","gone","method",{}]})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32000,"message":"Object not found"}})"},
      {R"({"jsonrpc":"2.0","id":4,"method":"call","params":[")" + live +
           R"(","cellular","fail",{}]})",
       R"({"jsonrpc":"2.0","id":4,"result":[5]})"},
      {"{\"jsonrpc\":",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {"{} trailing",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})"},
      {R"({"id":5,"method":"call"})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid request"}})"},
      {R"("text")",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})"},
      {R"({"jsonrpc":"2.0","id":"a","method":"subscribe","params":[]})",
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32601,"message":"Method not found"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"call","params":[")" + live +
           R"(","cellular","status"]})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid parameters"}})"},
      {R"({"jsonrpc":"2.0","id":6,"method":"call","params":[")" + live +
           R"(","cellular","status",[]]})",
       R"({"jsonrpc":"2.0","id":6,"error":{"code":-32602,"message":"Invalid parameters"}})"},
  };
  for (const Case &c : cases) EXPECT_EQ(gateway.handle(c.request), c.response) << c.request;
  EXPECT_EQ(bus.forwards, 2);  // only "gone" and "fail" reached their objects
}

TEST_F(GatewayTest, BusGoneIsAnInternalErrorAfterOneFreshConnection) {
  // `reconnects` stays false, so the connection made after the first drop is dead as well.
  bus.connected = false;
  EXPECT_EQ(call(live, "cellular", "status"),
            R"({"jsonrpc":"2.0","id":7,"error":{"code":-32603,"message":"Internal error"}})");
  EXPECT_EQ(drops, 2);  // the thread's connection, then the fresh one
  EXPECT_EQ(bus.forwards, 0);
}

// After the bus daemon was restarted the thread's connection is dead; the
// first call on it must not fail but go out once on a fresh one.
TEST_F(GatewayTest, DeadConnectionIsReplacedAndTheCallMadeOnce) {
  // The first invoke fails, the drop callback sets `connected` again, and the retry passes the
  // access check and forwards the call: one drop, one forward.
  bus.connected = false;
  reconnects = true;
  EXPECT_EQ(call(live, "cellular", "status"),
            R"({"jsonrpc":"2.0","id":7,"result":[0,{"message":"[]"}]})");
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(bus.forwards, 1);
  bus.connected = false;
  // The fake's describe() does not look at `connected`, so the names can be listed while the flag
  // is false.
  EXPECT_EQ(gateway.handle(R"({"jsonrpc":"2.0","id":8,"method":"list"})"),
            R"({"jsonrpc":"2.0","id":8,"result":["cellular","session","uci"]})");
}

// An id must come back as it was sent, so only ids that JSON can carry are
// taken; json-c would also read NaN and infinities.
TEST_F(GatewayTest, IdsThatJsonCannotCarryMakeTheRequestInvalid) {
  const std::string invalid =
      R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})";
  // 1e999999 is correct JSON but overflows a double to infinity. The last three are valid JSON
  // too, but of types that an id may not have. None of the six can be echoed, so the reply carries
  // a null id.
  for (const char *id : {"NaN", "1e999999", "-Infinity", "true", "{}", "[1]"})
    EXPECT_EQ(gateway.handle(std::string(R"({"jsonrpc":"2.0","method":"list","id":)") + id + "}"),
              invalid)
        << id;
  // The expected reply is built from the same text, so 0.5 must come back as 0.5 and not in some
  // longer form. An explicit null is a valid id here and gets a normal result.
  for (const char *id : {"\"x\"", "-3", "0.5", "null"})
    EXPECT_EQ(gateway.handle(std::string(R"({"jsonrpc":"2.0","method":"list","id":)") + id + "}"),
              std::string(R"({"jsonrpc":"2.0","id":)") + id +
                  R"(,"result":["cellular","session","uci"]})")
        << id;
}

TEST_F(GatewayTest, BatchAndList) {
  std::string batch = "[" + std::string(R"({"jsonrpc":"2.0","id":1,"method":"list"})") + "," +
                      R"({"jsonrpc":"2.0","id":2,"method":"list","params":["cell*","uci"]})" + "]";
  // Without params the result is an array of names. With patterns it is an object that maps each
  // matching name to its methods and their arguments: "cell*" takes cellular, "uci" takes uci, and
  // session is left out.
  EXPECT_EQ(
      gateway.handle(batch),
      R"([{"jsonrpc":"2.0","id":1,"result":["cellular","session","uci"]},)"
      R"({"jsonrpc":"2.0","id":2,"result":{"cellular":{"status":{}},"uci":{"get":{"config":"string","match":"object"}}}}])");
  // An empty batch gets a single error object, not an array with nothing in it.
  EXPECT_EQ(gateway.handle("[]"),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})");

  // A batch longer than the cap is refused whole, before any call is made.
  auto batch_of = [&](size_t count) {
    // Joins `count` equal calls with commas, none before the first: a count of 2 gives
    // [call,call].
    std::string calls;
    for (size_t i = 0; i < count; ++i)
      calls += std::string(i ? "," : "") +
               R"({"jsonrpc":"2.0","id":1,"method":"call","params":[")" + live +
               R"(","cellular","status",{}]})";
    return "[" + calls + "]";
  };
  const size_t cap = uhttpd::UbusGateway::kMaxBatch;
  EXPECT_EQ(gateway.handle(batch_of(cap + 1)),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request"}})");
  // Has to be read before the next batch, since the counter adds up over the whole test.
  EXPECT_EQ(bus.forwards, 0);
  std::string served = gateway.handle(batch_of(cap));
  // A batch of exactly the cap is still served, with each call forwarded once.
  EXPECT_EQ(bus.forwards, static_cast<int>(cap));
  EXPECT_EQ(served.find("error"), std::string::npos);
}

}  // namespace
