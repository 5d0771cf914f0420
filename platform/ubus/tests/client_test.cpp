// Calls through a real bus daemon: registration, routing, every error
// status, disconnects, concurrency and the daemon's resistance to garbage.
#include "bus_fixture.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace ubus_test;
using ubus::Status;
using Clock = std::chrono::steady_clock;

namespace {

// The extra reference lets the reply and the arguments be released separately.
ubus::Status echo(const std::string &, json_object *args, json_object **reply) {
  *reply = json_object_get(args);
  return Status::ok;
}

// Replies {"done":true} after sleeping args.ms milliseconds.
ubus::Status slow(const std::string &, json_object *args, json_object **reply) {
  // Stays null when the argument is missing; json-c reads a null object as 0, so the handler then
  // answers without a delay.
  json_object *ms = nullptr;
  json_object_object_get_ex(args, "ms", &ms);
  std::this_thread::sleep_for(std::chrono::milliseconds(json_object_get_int(ms)));
  *reply = json(R"({"done":true})");
  return Status::ok;
}

// The order of the entries matters: the listing test compares the method names in sequence and
// takes "need_name" by its index 3.
std::vector<ubus::Method> test_methods() {
  return {
      {"echo", echo, {{"anything", ubus::ArgType::table}}},
      {"slow", slow, {{"ms", ubus::ArgType::int32}}},
      {"deny",
       [](const std::string &, json_object *, json_object **reply) {
         *reply = json(R"({"secret":"must not reach the caller"})");
         // The data set before this failure lets ErrorStatusTest check that the caller gets the
         // status alone.
         return Status::permission_denied;
       }},
      {"need_name",
       [](const std::string &, json_object *args, json_object **reply) {
         json_object *name = nullptr;
         // The handler checks the type itself, although the signature declares a string:
         // {"name":5} has the member but is still refused.
         if (!json_object_object_get_ex(args, "name", &name) ||
             !json_object_is_type(name, json_type_string))
           return Status::invalid_argument;
         *reply = json_object_new_object();
         // json_object_object_add takes over a reference, while name is only borrowed from args,
         // so one more is needed.
         json_object_object_add(*reply, "hello", json_object_get(name));
         return Status::ok;
       },
       {{"name", ubus::ArgType::string}}},
      {"nothing", [](const std::string &, json_object *, json_object **) { return Status::ok; }},
      {"huge",
       [](const std::string &, json_object *, json_object **reply) {
         *reply = json_object_new_object();
         // 5 << 20 is 5242880 characters, which puts the reply over the message limit.
         json_object_object_add(*reply, "blob",
                                json_object_new_string(std::string(5 << 20, 'x').c_str()));
         return Status::ok;
       }},
  };
}

// Raw connection for speaking (bad) protocol to the daemon.
int raw_connect(const std::string &path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies at most one byte less than the array holds. As addr starts zeroed, the path stays
  // null-terminated; a longer path would be cut.
  strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string frame_text(const std::string &body) {
  // A frame is the body's length in four bytes, most significant first, followed by the body. The
  // two characters {} become 00 00 00 02 7b 7d.
  uint32_t n = static_cast<uint32_t>(body.size());
  std::string out;
  out.push_back(static_cast<char>(n >> 24));
  out.push_back(static_cast<char>(n >> 16));
  out.push_back(static_cast<char>(n >> 8));
  out.push_back(static_cast<char>(n));
  return out + body;
}

// True when the daemon closed the raw connection within a second.
bool closed_by_daemon(int fd) {
  // Waits in steps of at most 100 ms, so the one second deadline is looked at even when nothing
  // arrives. Data that comes in before the close is read and thrown away.
  pollfd p{fd, POLLIN, 0};
  char buf[256];
  auto end = Clock::now() + std::chrono::seconds(1);
  while (Clock::now() < end) {
    if (poll(&p, 1, 100) > 0) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      // 0 is an orderly close. An error, such as a reset connection, counts as closed too.
      if (n <= 0) return true;
    }
  }
  return false;
}

// Child process: serves two objects whose method ends the process unanswered.
[[noreturn]] void run_doomed_provider(const std::string &socket, int ready_fd) {
  auto conn = ubus::connect(socket);
  std::vector<ubus::Method> methods(1);
  methods[0].name = "die";
  methods[0].handler = [](const std::string &, json_object *, json_object **) {
    // Ends the process from inside the handler, so no reply is sent and the kernel closes the
    // socket. The return below is never reached, but it gives the lambda its return type.
    _exit(0);
    return Status::ok;
  };
  // The byte goes out only after both objects are registered, so the parent can call "doomed" as
  // soon as it has read it.
  if (!conn || conn->add_object("doomed", methods) != Status::ok ||
      conn->add_object("doomed2", methods) != Status::ok || write(ready_fd, "x", 1) != 1)
    _exit(1);
  conn->serve();
  _exit(2);
}

class ClientTest : public BusTest {};

TEST_F(ClientTest, RegisteredObjectIsListedLookedUpAndCalled) {
  Provider provider(daemon_.socket(), "test", test_methods());
  auto conn = connect_or_fail();

  uint32_t id = 0;
  EXPECT_EQ(conn->lookup("test", &id), Status::ok);
  // invoke_id treats 0 as an id without an object, so a registered object must have another one.
  EXPECT_NE(id, 0u);

  std::vector<std::pair<std::string, std::vector<std::string>>> objects;
  ASSERT_EQ(conn->list(&objects), Status::ok);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].first, "test");
  EXPECT_EQ(objects[0].second,
            (std::vector<std::string>{"echo", "slow", "deny", "need_name", "nothing", "huge"}));

  std::vector<ubus::ObjectInfo> described;
  ASSERT_EQ(conn->describe("test", &described), Status::ok);
  ASSERT_EQ(described.size(), 1u);
  // lookup and describe must agree on the id of the same registration.
  EXPECT_EQ(described[0].id, id);
  EXPECT_EQ(described[0].methods[3].first, "need_name");
  ASSERT_EQ(described[0].methods[3].second.size(), 1u);
  EXPECT_EQ(described[0].methods[3].second[0].first, "name");
  EXPECT_EQ(described[0].methods[3].second[0].second, ubus::ArgType::string);

  // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passed through a
  // double it would come back ending in 992. The round trip is compared as text, so the order of
  // the members counts as well.
  json_object *args = json(R"({"s":"a\"b/c\n","i":-7,"big":9007199254740993,"d":1.5,)"
                           R"("b":false,"n":null,"a":[1,[2],{}],"o":{"x":{}}})");
  json_object *reply = nullptr;
  ASSERT_EQ(conn->invoke("test", "echo", args, &reply), Status::ok);
  EXPECT_EQ(text(reply), text(args));
  json_object_put(reply);
  json_object_put(args);

  // No arguments: the handler sees an empty object.
  ASSERT_EQ(conn->invoke("test", "echo", nullptr, &reply), Status::ok);
  EXPECT_EQ(text(reply), "{}");
  json_object_put(reply);

  // A method that sends nothing: success without data.
  reply = json("{}");
  // reply starts out non-null to show that invoke clears it when no data comes. The old object is
  // still the test's to release, hence the second pointer.
  json_object *placeholder = reply;
  EXPECT_EQ(conn->invoke("test", "nothing", nullptr, &reply), Status::ok);
  EXPECT_EQ(reply, nullptr);
  json_object_put(placeholder);
}

// An id names one registration: once its object is gone, the id finds
// nothing, even after another provider took the name.
TEST_F(ClientTest, CallsThroughAnIdReachThatRegistrationOnly) {
  auto conn = connect_or_fail();
  uint32_t first = 0, second = 0;
  json_object *args = json(R"({"via":"id"})");
  json_object *reply = nullptr;
  {
    // Lives only to the end of this block, which closes its connection and so ends the
    // registration behind the first id.
    Provider provider(daemon_.socket(), "test", test_methods());
    ASSERT_EQ(conn->lookup("test", &first), Status::ok);
    ASSERT_EQ(conn->invoke_id(first, "echo", args, &reply), Status::ok);
    EXPECT_EQ(text(reply), R"({"via":"id"})");
    json_object_put(reply);
    // While the registration lives, an unknown method is told apart from an unknown id, which
    // gives not_found further down.
    EXPECT_EQ(conn->invoke_id(first, "absent", args, &reply), Status::method_not_found);
  }
  // The daemon drops the object once it sees the provider's connection close.
  auto deadline = Clock::now() + std::chrono::seconds(2);
  // Polls for up to two seconds. Without the wait, the name could still be taken when the
  // successor registers, and the Provider constructor would throw.
  while (conn->lookup("test", &second) == Status::ok && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  Provider successor(daemon_.socket(), "test", test_methods());
  ASSERT_EQ(conn->lookup("test", &second), Status::ok);
  // The same name registered again must get a new id, or calls meant for the old object would
  // reach the new one.
  ASSERT_NE(second, first);
  EXPECT_EQ(conn->invoke_id(first, "echo", args, &reply), Status::not_found);
  EXPECT_EQ(reply, nullptr);
  EXPECT_EQ(conn->invoke_id(second, "echo", args, &reply), Status::ok);
  json_object_put(reply);
  EXPECT_EQ(conn->invoke_id(0, "echo", args, &reply), Status::not_found);
  json_object_put(args);
}

// timeout_ms is passed to invoke, and for the timeout case it also sets the bounds on the measured
// time.
struct ErrorCase {
  const char *name;
  const char *object;
  const char *method;
  const char *args;
  int timeout_ms;
  Status expected;
};
// Names the case in test listings instead of a byte dump.
void PrintTo(const ErrorCase &c, std::ostream *os) { *os << c.name; }

class ErrorStatusTest : public BusTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorStatusTest, CallerSeesStatusAndNoData) {
  const ErrorCase &c = GetParam();
  Provider provider(daemon_.socket(), "test", test_methods());
  auto conn = connect_or_fail();
  json_object *args = json(c.args);
  json_object *reply = nullptr;
  auto start = Clock::now();
  EXPECT_EQ(conn->invoke(c.object, c.method, args, &reply, c.timeout_ms), c.expected);
  // Holds for "deny" too, whose handler did set data.
  EXPECT_EQ(reply, nullptr) << text(reply);
  json_object_put(reply);
  json_object_put(args);
  if (c.expected == Status::timeout) {
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // The call may neither give up early nor hang: with a timeout of 200 ms, it has to take at
    // least 200 and less than 1200 ms.
    EXPECT_GE(took, c.timeout_ms);
    EXPECT_LT(took, c.timeout_ms + 1000);
  }
  // The connection stays usable after any failure (a late answer to the
  // timed-out call must not be taken for this one's).
  args = json(R"({"after":1})");
  // In the timeout case the provider is still inside its 700 ms sleep when this call is sent. It
  // serves from a single thread, so its late {"done":true} is due before this answer and has to be
  // skipped.
  ASSERT_EQ(conn->invoke("test", "echo", args, &reply), Status::ok);
  EXPECT_EQ(text(reply), R"({"after":1})");
  json_object_put(reply);
  json_object_put(args);
}

// Only the last case reaches its timeout, as the handler sleeps 700 ms against the 200 allowed.
// The 5000 ms of the others is just an upper bound.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ErrorStatusTest,
    ::testing::Values(
        ErrorCase{"ObjectNotFound", "nobody", "echo", "{}", 5000, Status::not_found},
        ErrorCase{"MethodNotFound", "test", "nosuch", "{}", 5000, Status::method_not_found},
        ErrorCase{"InvalidArgument", "test", "need_name", R"({"name":5})", 5000,
                  Status::invalid_argument},
        ErrorCase{"PermissionDenied", "test", "deny", "{}", 5000, Status::permission_denied},
        ErrorCase{"Timeout", "test", "slow", R"({"ms":700})", 200, Status::timeout}),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

TEST_F(ClientTest, MessagesUpToTheLimitPassLargerOnesFailAlone) {
  Provider provider(daemon_.socket(), "test", test_methods());
  auto conn = connect_or_fail();
  json_object *reply = nullptr;
  // 3 << 20 is 3145728 characters and 5 << 20 is 5242880, so the limit for a message lies between
  // the two. The passing size travels both ways, as echo sends it back.
  for (auto [size, expected] :
       {std::pair<size_t, Status>{3 << 20, Status::ok}, {5 << 20, Status::invalid_argument}}) {
    json_object *args = json_object_new_object();
    json_object_object_add(args, "blob", json_object_new_string(std::string(size, 'y').c_str()));
    EXPECT_EQ(conn->invoke("test", "echo", args, &reply), expected) << size;
    if (expected == Status::ok) {
      EXPECT_EQ(text(reply), text(args));
    }
    // After the refused call reply is null, which json_object_put accepts.
    json_object_put(reply);
    json_object_put(args);
  }
  // Here the request is small and the reply too large, so the caller learns only that the call
  // failed, not that its arguments were at fault.
  EXPECT_EQ(conn->invoke("test", "huge", nullptr, &reply), Status::unknown_error);
  EXPECT_EQ(reply, nullptr);
  // Neither the caller nor the provider lost its connection.
  EXPECT_EQ(conn->invoke("test", "nothing", nullptr, &reply), Status::ok);
}

TEST_F(ClientTest, NameIsTakenUntilItsProviderLeaves) {
  auto first = connect_or_fail();
  ASSERT_EQ(first->add_object("dup", test_methods()), Status::ok);
  auto second = connect_or_fail();
  // A taken name and an empty one are refused with the same status, and the connection can still
  // register afterwards.
  EXPECT_EQ(second->add_object("dup", test_methods()), Status::invalid_argument);
  EXPECT_EQ(second->add_object("", test_methods()), Status::invalid_argument);
  first.reset();
  // The daemon notices the closed socket on its next loop pass.
  Status s = Status::invalid_argument;
  // Up to 100 tries, 10 ms apart, give the daemon about a second to free the name.
  for (int i = 0; i < 100 && s != Status::ok; i++) {
    s = second->add_object("dup", test_methods());
    if (s != Status::ok) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(s, Status::ok);
}

TEST_F(ClientTest, ProviderDyingMidCallFailsTheCallAndRemovesItsObjects) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // Forked before this test opens a connection of its own, so the child holds no copy that could
  // keep one open.
  pid_t child = fork();
  if (child == 0) run_doomed_provider(daemon_.socket(), ready[1]);
  char c;
  // Blocks until the child reports that both objects are registered.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  auto conn = connect_or_fail();
  json_object *reply = nullptr;
  auto start = Clock::now();
  // The status has to come from the lost connection: the timeout is 10 seconds, while the next
  // check allows only 2.
  EXPECT_EQ(conn->invoke("doomed", "die", nullptr, &reply, 10000), Status::no_data);
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  uint32_t id;
  EXPECT_EQ(conn->lookup("doomed", &id), Status::not_found);
  // The second object had no call in progress, yet it goes with the connection that registered it.
  EXPECT_EQ(conn->lookup("doomed2", &id), Status::not_found);
  int st;
  // Collects the child so that it does not stay behind as a zombie.
  waitpid(child, &st, 0);
  close(ready[0]);
  close(ready[1]);
}

TEST_F(ClientTest, CallerLeavingBeforeTheAnswerDoesNotDisturbTheProvider) {
  Provider provider(daemon_.socket(), "test", test_methods());
  {
    auto impatient = connect_or_fail();
    json_object *args = json(R"({"ms":300})");
    json_object *reply = nullptr;
    // Gives up after 50 ms of the handler's 300, and the end of the block then closes the
    // connection.
    EXPECT_EQ(impatient->invoke("test", "slow", args, &reply, 50), Status::timeout);
    json_object_put(args);
  }  // disconnects while the provider still works on the call
  // Long enough for the 300 ms handler to finish, so its answer has come due for a caller that is
  // gone.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  auto conn = connect_or_fail();
  json_object *reply = nullptr;
  EXPECT_EQ(conn->invoke("test", "nothing", nullptr, &reply), Status::ok);
}

TEST_F(ClientTest, ConcurrentCallersGetTheirOwnReplies) {
  Provider provider(daemon_.socket(), "test", test_methods());
  Provider other(daemon_.socket(), "other", test_methods());
  constexpr int threads = 8, calls = 200;
  std::atomic<int> good{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++) {
    workers.emplace_back([&, t] {
      auto conn = ubus::connect(daemon_.socket());
      // A worker that cannot connect adds nothing to good, so the total at the end falls short and
      // the test fails.
      if (!conn) return;
      for (int i = 0; i < calls; i++) {
        json_object *args = json_object_new_object();
        // The pair of t and i is unique to one call, such as {"t":3,"i":17}, so a reply delivered
        // to the wrong caller fails the text comparison.
        json_object_object_add(args, "t", json_object_new_int(t));
        json_object_object_add(args, "i", json_object_new_int(i));
        json_object *reply = nullptr;
        // Odd workers call "test" and even ones "other", four each, so both providers are busy at
        // the same time.
        if (conn->invoke(t % 2 ? "test" : "other", "echo", args, &reply) == Status::ok &&
            text(reply) == text(args))
          good++;
        json_object_put(reply);
        json_object_put(args);
      }
    });
  }
  for (auto &w : workers) w.join();
  // 8 workers with 200 calls each: all 1600 have to match.
  EXPECT_EQ(good.load(), threads * calls);
}

TEST_F(ClientTest, SlowProviderDoesNotHoldUpOthers) {
  Provider slow_one(daemon_.socket(), "slowpoke", test_methods());
  Provider fast_one(daemon_.socket(), "quick", test_methods());
  std::atomic<bool> slow_done{false};
  std::thread waiting([&] {
    auto conn = ubus::connect(daemon_.socket());
    json_object *args = json(R"({"ms":1500})");
    json_object *reply = nullptr;
    conn->invoke("slowpoke", "slow", args, &reply);
    slow_done = true;
    json_object_put(reply);
    json_object_put(args);
  });
  // Gives the slow call time to reach its provider. About 1400 ms of its sleep are then left for
  // the 20 quick calls.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto conn = connect_or_fail();
  json_object *reply = nullptr;
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(conn->invoke("quick", "nothing", nullptr, &reply), Status::ok);
  // All answered while the slow call was still in flight.
  EXPECT_FALSE(slow_done.load());
  waiting.join();
  EXPECT_TRUE(slow_done.load());
}

TEST_F(ClientTest, ProviderConnectionCanInvokeOthersAndItself) {
  Provider provider(daemon_.socket(), "test", test_methods());
  auto conn = connect_or_fail();
  // A plain int is enough: the handler runs on this thread, inside invoke or serve_once, and not
  // on the caller's.
  int served = 0;
  ASSERT_EQ(conn->add_object(
                "self", {{"count",
                          [&](const std::string &, json_object *, json_object **reply) {
                            served++;
                            *reply = json_object_new_object();
                            json_object_object_add(*reply, "served", json_object_new_int(served));
                            return Status::ok;
                          }}}),
            Status::ok);
  json_object *reply = nullptr;
  json_object *args = json(R"({"x":1})");
  ASSERT_EQ(conn->invoke("test", "echo", args, &reply), Status::ok);
  json_object_put(reply);
  json_object_put(args);
  // Its own object is served while it waits for the reply.
  ASSERT_EQ(conn->invoke("self", "count", nullptr, &reply), Status::ok);
  EXPECT_EQ(text(reply), R"({"served":1})");
  json_object_put(reply);

  // And from another connection through an own loop on fd()/serve_once().
  std::thread caller([&] {
    auto other = ubus::connect(daemon_.socket());
    json_object *r = nullptr;
    other->invoke("self", "count", nullptr, &r);
    json_object_put(r);
  });
  pollfd p{conn->fd(), POLLIN, 0};
  // The descriptor turns readable when the other connection's call arrives; the wait is limited to
  // 2 seconds.
  ASSERT_EQ(poll(&p, 1, 2000), 1);
  // Has to run before the join, because the caller thread is blocked until this connection answers
  // it.
  EXPECT_EQ(conn->serve_once(), Status::ok);
  caller.join();
  // One call came from the connection itself and one from the other.
  EXPECT_EQ(served, 2);
}

TEST_F(ClientTest, HandlerMayCallWhileItsConnectionWaitsForAReply) {
  Provider first(daemon_.socket(), "first", test_methods());
  Provider second(daemon_.socket(), "second", test_methods());
  auto conn = connect_or_fail();
  // Its handler makes a slow call of its own, during which the reply to the
  // outer call arrives.
  ASSERT_EQ(
      conn->add_object("relay", {{"relay",
                                  [&](const std::string &, json_object *, json_object **reply) {
                                    json_object *args = json(R"({"ms":400})");
                                    // Calls out on the very connection that is serving this
                                    // request and already waiting for the outer reply. The inner
                                    // reply is passed straight on to the relay's caller.
                                    Status s = conn->invoke("second", "slow", args, reply);
                                    json_object_put(args);
                                    return s;
                                  }}}),
      Status::ok);
  std::thread caller([&] {
    // Lets the outer call below go out first, so the relay request finds conn already waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto other = ubus::connect(daemon_.socket());
    json_object *r = nullptr;
    EXPECT_EQ(other->invoke("relay", "relay", nullptr, &r), Status::ok);
    EXPECT_EQ(text(r), R"({"done":true})");
    json_object_put(r);
  });
  // The outer reply is due at about 150 ms. The relay handler starts at about 50 ms and stays in
  // its own call for 400, so that reply arrives in the middle of the inner wait and must be kept
  // for the outer one.
  json_object *args = json(R"({"ms":150})");
  json_object *reply = nullptr;
  EXPECT_EQ(conn->invoke("first", "slow", args, &reply, 5000), Status::ok);
  EXPECT_EQ(text(reply), R"({"done":true})");
  json_object_put(reply);
  json_object_put(args);
  caller.join();
}

TEST_F(ClientTest, ServeEndsOnStopAndWhenTheBusGoesAway) {
  auto conn = connect_or_fail();
  ASSERT_EQ(conn->add_object("test", test_methods()), Status::ok);
  // stop() is called from another thread while serve() blocks in this one.
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    conn->stop();
  });
  // ok means that stop() ended the loop; losing the bus gives connection_failed below.
  EXPECT_EQ(conn->serve(), Status::ok);
  stopper.join();

  // The fixture's destructor calls stop() again later, which then does nothing.
  daemon_.stop();
  EXPECT_EQ(conn->serve(), Status::connection_failed);
  json_object *reply = nullptr;
  EXPECT_EQ(conn->invoke("test", "echo", nullptr, &reply), Status::connection_failed);
  // Starts as ok, so the check below shows that the failed connect did write the status.
  Status s = Status::ok;
  EXPECT_EQ(ubus::connect(daemon_.socket(), &s), nullptr);
  EXPECT_EQ(s, Status::connection_failed);
}

// bytes is a std::string because some inputs contain null bytes, at which a C string would end.
struct GarbageCase {
  const char *name;
  std::string bytes;
};
void PrintTo(const GarbageCase &c, std::ostream *os) { *os << c.name; }

class GarbageTest : public BusTest, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(GarbageTest, OffenderIsDroppedOthersCarryOn) {
  Provider provider(daemon_.socket(), "test", test_methods());
  auto caller = connect_or_fail();

  // The offender also provides an object, which must vanish with it.
  auto offender_conn = connect_or_fail();
  ASSERT_EQ(offender_conn->add_object("offender", test_methods()), Status::ok);
  // Writing to the connection's own descriptor goes past its framing, and the daemon ties the
  // bytes to the client that owns "offender".
  int fd = offender_conn->fd();
  const std::string &bytes = GetParam().bytes;
  // With MSG_NOSIGNAL, a socket that is already closed makes send fail instead of raising SIGPIPE,
  // which would end the test program.
  ASSERT_EQ(send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  EXPECT_TRUE(closed_by_daemon(fd));

  uint32_t id;
  // Looked up once without a retry, so the object has to be gone by the time the offender's socket
  // is seen closed.
  EXPECT_EQ(caller->lookup("offender", &id), Status::not_found);
  json_object *reply = nullptr;
  json_object *args = json(R"({"still":"here"})");
  ASSERT_EQ(caller->invoke("test", "echo", args, &reply), Status::ok);
  EXPECT_EQ(text(reply), R"({"still":"here"})");
  json_object_put(reply);
  json_object_put(args);
}

// Most inputs are well framed and wrong inside; for "TrailingBytes" the length covers the xx, so
// the extra bytes belong to the same message. The last three test the framing itself or carry null
// bytes, and their strings are built with explicit lengths. "Oversized" announces 2147483647 bytes
// but sends two, so it has to be refused on the length alone. "BinaryNoise" announces 8 bytes and
// delivers all 8, so its body is what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Inputs, GarbageTest,
    ::testing::Values(
        GarbageCase{"NotJson", frame_text("hello, bus")},
        GarbageCase{"JsonArray", frame_text("[1,2,3]")},
        GarbageCase{"TrailingBytes", frame_text(R"({"type":"lookup","seq":1,"name":"x"}xx)")},
        GarbageCase{"UnknownType", frame_text(R"({"type":"shutdown","seq":1})")},
        GarbageCase{"MissingSeq", frame_text(R"({"type":"lookup","name":"x"})")},
        GarbageCase{"WrongFieldType",
                    frame_text(R"({"type":"call","seq":1,"object":5,"method":"m"})")},
        GarbageCase{"IdNotNumber",
                    frame_text(R"({"type":"call","seq":1,"id":"test","method":"echo"})")},
        GarbageCase{
            "ArgsNotObject",
            frame_text(R"({"type":"call","seq":1,"object":"test","method":"echo","args":[1]})")},
        GarbageCase{"BadSignature",
                    frame_text(R"({"type":"add","seq":1,"name":"x","methods":{"m":"String"}})")},
        GarbageCase{"DeepNesting", frame_text(std::string(5000, '[') + std::string(5000, ']'))},
        GarbageCase{"ZeroLength", std::string(4, '\0')},
        GarbageCase{"Oversized", std::string("\x7f\xff\xff\xff", 4) + "{}"},
        GarbageCase{"BinaryNoise",
                    std::string("\x00\x00\x00\x08\xff\xfe\x00\x01\x02\x03\x04\x05", 12)}),
    [](const ::testing::TestParamInfo<GarbageCase> &info) { return std::string(info.param.name); });

TEST_F(ClientTest, HalfAMessageThenHangingUpIsHarmless) {
  Provider provider(daemon_.socket(), "test", test_methods());
  // Repeated so that a daemon that stumbles over abandoned connections has 20 chances to show it.
  for (int i = 0; i < 20; i++) {
    int fd = raw_connect(daemon_.socket());
    ASSERT_GE(fd, 0);
    std::string half =
        frame_text(R"({"type":"call","seq":1,"object":"test","method":"slow","args":{"ms":1}})");
    // The length in front still announces the whole body, so the daemon is left waiting for bytes
    // that never come when the socket closes.
    half.resize(half.size() / 2);
    ASSERT_EQ(send(fd, half.data(), half.size(), 0), static_cast<ssize_t>(half.size()));
    close(fd);
  }
  // A caller that leaves right after sending a call.
  int fd = raw_connect(daemon_.socket());
  std::string call =
      frame_text(R"({"type":"call","seq":1,"object":"test","method":"slow","args":{"ms":50}})");
  // This call is complete, so it can be passed on to the provider although nobody is left to take
  // the answer.
  ASSERT_EQ(send(fd, call.data(), call.size(), 0), static_cast<ssize_t>(call.size()));
  close(fd);
  // Outlasts the 50 ms handler, so the answer to the closed connection is due before the final
  // check.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  auto conn = connect_or_fail();
  json_object *reply = nullptr;
  // Goes through both the daemon and the same provider, so it shows that each of them still works.
  EXPECT_EQ(conn->invoke("test", "nothing", nullptr, &reply), Status::ok);
}

}  // namespace
