// The bus client's C interface against a real bus daemon: an object served
// from the event loop, calls with typed arguments, replies and statuses,
// calls from inside a handler, ids, and a lost connection.
#include <gtest/gtest.h>
#include <libubus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bus_fixture.h"
#include "c_interface.h"

using ubus_test::json;
using ubus_test::text;

namespace {

blob_buf reply_buf;  // the provider's loop thread only
// Written by serve_twice in the provider's thread and read by the test after its calls; -1 means
// that serve_twice has not run.
int second_reply_status = -1;

// Replies with the blobmsg type number of every argument.
int serve_types(ubus_context *ctx, ubus_object *, ubus_request_data *req, const char *,
                blob_attr *msg) {
  blob_buf_init(&reply_buf, 0);
  blob_attr *pos;
  size_t rem;
  blob_for_each_attr(pos, msg, rem)
      blobmsg_add_u32(&reply_buf, blobmsg_name(pos), blobmsg_type(pos));
  return ubus_send_reply(ctx, req, reply_buf.head);
}

int serve_echo(ubus_context *ctx, ubus_object *, ubus_request_data *req, const char *,
               blob_attr *msg) {
  return ubus_send_reply(ctx, req, msg);
}

enum { GREET_NAME, GREET_MAX };
const blobmsg_policy greet_policy[GREET_MAX] = {{"name", BLOBMSG_TYPE_STRING}};

int serve_greet(ubus_context *ctx, ubus_object *, ubus_request_data *req, const char *method,
                blob_attr *msg) {
  blob_attr *tb[GREET_MAX];
  blobmsg_parse(greet_policy, GREET_MAX, tb, blob_data(msg), blob_len(msg));
  // A missing name and a name of another type both leave the entry null, so {"other":1} and
  // {"name":5} end in the same status.
  if (!tb[GREET_NAME]) return UBUS_STATUS_INVALID_ARGUMENT;
  blob_buf_init(&reply_buf, 0);
  blobmsg_add_string(&reply_buf, "hello", blobmsg_get_string(tb[GREET_NAME]));
  blobmsg_add_string(&reply_buf, "method", method);
  return ubus_send_reply(ctx, req, reply_buf.head);
}

// Data sent before an error status does not reach the caller.
int serve_denied(ubus_context *ctx, ubus_object *, ubus_request_data *req, const char *,
                 blob_attr *msg) {
  ubus_send_reply(ctx, req, msg);
  return UBUS_STATUS_PERMISSION_DENIED;
}

// reply_buf is rebuilt right after the first send, so the first reply must not depend on the
// buffer any more once ubus_send_reply returns. The status of the second send is kept for the
// test, and the handler itself still reports success.
int serve_twice(ubus_context *ctx, ubus_object *, ubus_request_data *req, const char *,
                blob_attr *) {
  blob_buf_init(&reply_buf, 0);
  blobmsg_add_string(&reply_buf, "which", "first");
  ubus_send_reply(ctx, req, reply_buf.head);
  blob_buf_init(&reply_buf, 0);
  blobmsg_add_string(&reply_buf, "which", "second");
  second_reply_status = ubus_send_reply(ctx, req, reply_buf.head);
  return UBUS_STATUS_OK;
}

int serve_nothing(ubus_context *, ubus_object *, ubus_request_data *, const char *, blob_attr *) {
  return UBUS_STATUS_OK;
}

// Calls this object's own greet method while serving the call.
void copy_hello(ubus_request *req, int type, blob_attr *msg) {
  blob_attr *tb[1];
  const blobmsg_policy policy[] = {{"hello", BLOBMSG_TYPE_STRING}};
  blobmsg_parse(policy, 1, tb, blob_data(msg), blob_len(msg));
  if (type == UBUS_MSG_DATA && tb[0])
    *static_cast<std::string *>(req->priv) = blobmsg_get_string(tb[0]);
}

// ubus_invoke waits here on the same context that serves this object, so serve_greet runs nested
// inside this handler, in the same thread, before the call returns.
int serve_relay(ubus_context *ctx, ubus_object *obj, ubus_request_data *req, const char *,
                blob_attr *) {
  // The arguments need a buffer of their own, because the nested serve_greet overwrites reply_buf.
  // For the same reason reply_buf is filled after the call.
  blob_buf args = {};
  blob_buf_init(&args, 0);
  blobmsg_add_string(&args, "name", "relay");
  std::string hello;
  int status = ubus_invoke(ctx, obj->id, "greet", args.head, copy_hello, &hello, 2000);
  // Freed before the status is looked at, so the early return does not leak it.
  blob_buf_free(&args);
  if (status != UBUS_STATUS_OK) return status;
  blob_buf_init(&reply_buf, 0);
  blobmsg_add_string(&reply_buf, "relayed", hello.c_str());
  return ubus_send_reply(ctx, req, reply_buf.head);
}

// Serves as the announced signature; serve_types does not parse with it. The test also passes
// members not named here, such as "big", and they reach the handler too.
const blobmsg_policy types_policy[] = {
    {"name", BLOBMSG_TYPE_STRING}, {"count", BLOBMSG_TYPE_INT32}, {"on", BLOBMSG_TYPE_BOOL}};
// The test that describes the object relies on this order: entry 0 is "types" with three
// arguments, entry 1 is "echo" with none.
const ubus_method test_methods[] = {
    UBUS_METHOD("types", serve_types, types_policy), UBUS_METHOD_NOARG("echo", serve_echo),
    UBUS_METHOD("greet", serve_greet, greet_policy), UBUS_METHOD_NOARG("denied", serve_denied),
    UBUS_METHOD_NOARG("twice", serve_twice),         UBUS_METHOD_NOARG("nothing", serve_nothing),
    UBUS_METHOD_NOARG("relay", serve_relay),
};
ubus_object_type test_type = UBUS_OBJECT_TYPE("ctest", test_methods);

// Serves "ctest" from the event loop in a thread of its own; stop() wakes
// the loop through a pipe, as the library's threading rule wants.
class LoopProvider {
 public:
  // The thread gets its own copy of socket, since it outlives the argument. The constructor then
  // waits up to 500 x 10 ms = 5 s for ready_, or for finished_, which run() sets when it cannot
  // connect. A failed connection is not reported here, so callers check ready().
  explicit LoopProvider(const std::string &socket, bool handle_loss = false) {
    object_.name = "ctest";
    object_.type = &test_type;
    object_.methods = test_methods;
    object_.n_methods = ARRAY_SIZE(test_methods);
    EXPECT_EQ(pipe(stop_pipe_), 0);
    thread_ = std::thread([this, socket, handle_loss] { run(socket, handle_loss); });
    for (int i = 0; i < 500 && !ready_ && !finished_; i++) usleep(10 * 1000);
  }
  ~LoopProvider() { stop(); }
  // May be called twice, as when a test stops the provider and the destructor follows: joinable()
  // is false after the join. The pipe is closed after the join because the loop may watch its read
  // end until then.
  void stop() {
    if (!thread_.joinable()) return;
    if (write(stop_pipe_[1], "x", 1) != 1) ADD_FAILURE() << "cannot stop the provider";
    thread_.join();
    close(stop_pipe_[0]);
    close(stop_pipe_[1]);
  }
  bool ready() const { return ready_; }
  bool finished() const { return finished_; }
  int lost_calls() const { return lost_calls_; }
  // ubus_add_object fills in the id in the loop's thread, so read it once ready() is true.
  uint32_t id() const { return object_.id; }

 private:
  static void on_stop(uloop_fd *, unsigned int) { uloop_end(); }
  // The callback gets just the context, and current_ leads back to the provider. This allows for
  // one running provider at a time.
  static void on_lost(ubus_context *) { current_->lost_calls_++; }

  // Loop, connection and object are set up and torn down in this one thread. Teardown goes in
  // reverse: the watch, then the context, then the loop.
  void run(const std::string &socket, bool handle_loss) {
    current_ = this;
    uloop_init();
    ubus_context *ctx = ubus_connect(socket.c_str());
    if (ctx) {
      if (handle_loss) ctx->connection_lost = on_lost;
      add_status_ = ubus_add_object(ctx, &object_);
      ubus_add_uloop(ctx);
      uloop_fd stop_watch = {};
      stop_watch.fd = stop_pipe_[0];
      stop_watch.cb = on_stop;
      uloop_fd_add(&stop_watch, ULOOP_READ);
      // Set last, when the object has its id and the stop pipe is watched, since the test may use
      // id() and stop() from here on.
      ready_ = add_status_ == UBUS_STATUS_OK;
      uloop_run();
      uloop_fd_delete(&stop_watch);
      ubus_free(ctx);
    }
    uloop_done();
    blob_buf_free(&reply_buf);
    // Also reached when ubus_connect gives null, which ends the constructor's wait early.
    finished_ = true;
  }

  static LoopProvider *current_;
  ubus_object object_ = {};
  int stop_pipe_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> ready_{false}, finished_{false};
  std::atomic<int> lost_calls_{0}, add_status_{-1};
};
LoopProvider *LoopProvider::current_ = nullptr;

class LibubusTest : public ubus_test::BusTest {};

// What callers on the bus see (the command-line tool and the RPC server
// speak JSON through the C++ client).
TEST_F(LibubusTest, ArgumentsArriveTypedAndRepliesGoOutAsJson) {
  LoopProvider provider(daemon_.socket());
  ASSERT_TRUE(provider.ready());
  auto caller = connect_or_fail();

  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so it survives the echo only if it
  // is kept as an integer throughout.
  json_object *args =
      json(R"({"name":"LTE1","count":-7,"on":true,"big":9007199254740993,"ratio":1.5,)"
           R"("nested":{"x":"y"},"list":[1,"two",false,null],"none":null})");
  json_object *reply = nullptr;
  ASSERT_EQ(caller->invoke("ctest", "types", args, &reply), ubus::Status::ok);
  // The numbers are blobmsg types: -7 fits 32 bits and arrives as 5, INT32, while the big number
  // arrives as 4, INT64, and null as 0, UNSPEC.
  EXPECT_EQ(text(reply),
            R"({"name":3,"count":5,"on":7,"big":4,"ratio":8,"nested":2,"list":1,"none":0})");
  json_object_put(reply);

  // The round trip keeps every value and type.
  ASSERT_EQ(caller->invoke("ctest", "echo", args, &reply), ubus::Status::ok);
  EXPECT_EQ(text(reply), text(args));
  json_object_put(reply);
  json_object_put(args);

  // Declared arguments are the method's signature on the bus.
  std::vector<ubus::ObjectInfo> described;
  ASSERT_EQ(caller->describe("ctest", &described), ubus::Status::ok);
  ASSERT_EQ(described.size(), 1u);
  EXPECT_EQ(described[0].id, provider.id());
  ASSERT_EQ(described[0].methods.size(), ARRAY_SIZE(test_methods));
  EXPECT_EQ(described[0].methods[0].first, "types");
  EXPECT_EQ(described[0].methods[0].second,
            (std::vector<std::pair<std::string, ubus::ArgType>>{{"name", ubus::ArgType::string},
                                                                {"count", ubus::ArgType::int32},
                                                                {"on", ubus::ArgType::boolean}}));
  EXPECT_TRUE(described[0].methods[1].second.empty());
}

struct CallCase {
  const char *name, *method, *args;
  int status;
  const char *reply;  // null: the data callback must not run
};

// Builds one string such as "hello=world;method=greet;", with "?" for a value that is not a
// string. It replaces the whole target, so even an empty reply would wipe the marker text that the
// test put there.
void copy_reply_text(ubus_request *req, int type, blob_attr *msg) {
  EXPECT_EQ(type, UBUS_MSG_DATA);
  // Back through the echo-free route: name and string value of each member.
  std::string out;
  blob_attr *pos;
  size_t rem;
  blob_for_each_attr(pos, msg, rem) {
    const char *value = blobmsg_get_string(pos);
    out += std::string(blobmsg_name(pos)) + "=" + (value ? value : "?") + ";";
  }
  *static_cast<std::string *>(req->priv) = out;
}

TEST_F(LibubusTest, InvokeGivesStatusAndReplyToTheDataCallback) {
  LoopProvider provider(daemon_.socket());
  ASSERT_TRUE(provider.ready());
  // This thread's context runs no loop: it only calls.
  ubus_context *ctx = ubus_connect(daemon_.socket().c_str());
  ASSERT_NE(ctx, nullptr);
  uint32_t id = 0;
  ASSERT_EQ(ubus_lookup_id(ctx, "ctest", &id), UBUS_STATUS_OK);
  EXPECT_EQ(id, provider.id());
  uint32_t none = 0;
  EXPECT_EQ(ubus_lookup_id(ctx, "nobody", &none), UBUS_STATUS_NOT_FOUND);

  const CallCase cases[] = {
      {"reply", "greet", R"({"name":"world"})", UBUS_STATUS_OK, "hello=world;method=greet;"},
      {"missing argument", "greet", R"({"other":1})", UBUS_STATUS_INVALID_ARGUMENT, nullptr},
      {"argument of the wrong type", "greet", R"({"name":5})", UBUS_STATUS_INVALID_ARGUMENT,
       nullptr},
      {"no arguments at all", "greet", nullptr, UBUS_STATUS_INVALID_ARGUMENT, nullptr},
      {"data with an error status", "denied", R"({"secret":"x"})", UBUS_STATUS_PERMISSION_DENIED,
       nullptr},
      {"second reply refused, first kept", "twice", "{}", UBUS_STATUS_OK, "which=first;"},
      {"success without data", "nothing", "{}", UBUS_STATUS_OK, nullptr},
      {"call from inside a handler", "relay", "{}", UBUS_STATUS_OK, "relayed=relay;"},
      {"no such method", "absent", "{}", UBUS_STATUS_METHOD_NOT_FOUND, nullptr},
  };
  for (const CallCase &c : cases) {
    SCOPED_TRACE(c.name);
    blob_buf args = {};
    blob_buf_init(&args, 0);
    if (c.args) {
      json_object *parsed = json(c.args);
      // Strings go as strings and other values as a 32-bit number, so {"name":5} becomes an INT32
      // that serve_greet turns down.
      json_object_object_foreach(parsed, key, value) {
        if (json_object_is_type(value, json_type_string))
          blobmsg_add_string(&args, key, json_object_get_string(value));
        else
          blobmsg_add_u32(&args, key, static_cast<uint32_t>(json_object_get_int(value)));
      }
      json_object_put(parsed);
    }
    std::string got = "(callback not run)";
    EXPECT_EQ(
        ubus_invoke(ctx, id, c.method, c.args ? args.head : nullptr, copy_reply_text, &got, 2000),
        c.status);
    EXPECT_EQ(got, c.reply ? c.reply : "(callback not run)");
    blob_buf_free(&args);
  }
  EXPECT_EQ(second_reply_status, UBUS_STATUS_NOT_SUPPORTED);

  // An id belongs to one registration.
  provider.stop();
  // The daemon notices the closed connection in its own time, so this polls for up to 200 x 10 ms
  // = 2 s. Starting the successor while the name is still held would fail, as the next test shows
  // for a taken name.
  for (int i = 0; i < 200 && ubus_lookup_id(ctx, "ctest", &none) == UBUS_STATUS_OK; i++)
    usleep(10 * 1000);
  LoopProvider successor(daemon_.socket());
  ASSERT_TRUE(successor.ready());
  EXPECT_NE(successor.id(), id);
  // The old id must lead nowhere, rather than to the new object of the same name.
  EXPECT_EQ(ubus_invoke(ctx, id, "nothing", nullptr, nullptr, nullptr, 2000),
            UBUS_STATUS_NOT_FOUND);
  EXPECT_EQ(ubus_invoke(ctx, successor.id(), "nothing", nullptr, nullptr, nullptr, 2000),
            UBUS_STATUS_OK);
  ubus_free(ctx);
}

TEST_F(LibubusTest, ObjectNameTakenAndUnreachableDaemon) {
  LoopProvider first(daemon_.socket());
  ASSERT_TRUE(first.ready());
  ubus_context *ctx = ubus_connect(daemon_.socket().c_str());
  ASSERT_NE(ctx, nullptr);
  ubus_object again = {};
  again.name = "ctest";
  again.type = &test_type;
  EXPECT_EQ(ubus_add_object(ctx, &again), UBUS_STATUS_INVALID_ARGUMENT);
  ubus_method unnamed[] = {UBUS_METHOD_NOARG(nullptr, serve_nothing)};
  ubus_object nameless_method = {};
  nameless_method.name = "other";
  nameless_method.methods = unnamed;
  nameless_method.n_methods = 1;
  EXPECT_EQ(ubus_add_object(ctx, &nameless_method), UBUS_STATUS_INVALID_ARGUMENT);
  ubus_free(ctx);
  EXPECT_EQ(ubus_connect((daemon_.dir() + "/no-such.sock").c_str()), nullptr);
}

// A lost connection reaches connection_lost; without one, it ends the loop.
TEST_F(LibubusTest, LostConnectionIsReported) {
  for (bool handle_loss : {true, false}) {
    SCOPED_TRACE(handle_loss ? "connection_lost set" : "no handler");
    // Each round stops its daemon, so it has one of its own beside the fixture's. Declared before
    // provider, it is destroyed after it.
    ubus_test::DaemonProcess daemon;
    LoopProvider provider(daemon.socket(), handle_loss);
    ASSERT_TRUE(provider.ready());
    daemon.stop();
    // Either event ends the wait, which lasts 3 s at most (300 x 10 ms): on_lost counts a call, or
    // run() finishes because the loop ended.
    for (int i = 0; i < 300 && !provider.finished() && provider.lost_calls() == 0; i++)
      usleep(10 * 1000);
    if (handle_loss) {
      EXPECT_EQ(provider.lost_calls(), 1);
      EXPECT_FALSE(provider.finished());  // the loop is the program's to end
    } else {
      EXPECT_TRUE(provider.finished());
    }
  }
}

void end_loop_on_read(uloop_fd *, unsigned int) { uloop_end(); }

// The headers serve a C program as well: this object and its method table
// are written in C (c_interface.c).
TEST_F(LibubusTest, ObjectWrittenInC) {
  // The object is served by this thread's loop, and invoke blocks until the answer comes, so the
  // call has to be made from a second thread.
  ASSERT_EQ(uloop_init(), 0);
  ubus_context *ctx = ubus_connect(daemon_.socket().c_str());
  ASSERT_NE(ctx, nullptr);
  ASSERT_EQ(ubus_add_object(ctx, &c_interface_object), UBUS_STATUS_OK);
  ubus_add_uloop(ctx);
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  uloop_fd done_watch = {};
  done_watch.fd = done[0];
  done_watch.cb = end_loop_on_read;
  uloop_fd_add(&done_watch, ULOOP_READ);

  std::string got;
  // got is written in this thread and read after the join. The final write to the pipe must be
  // reached on every path, a failed call included, or uloop_run below does not return; an early
  // return here would hang the test.
  std::thread caller([&] {
    auto conn = ubus::connect(daemon_.socket());
    json_object *args = json(R"({"name":"x","a":1,"b":[2]})"), *reply = nullptr;
    if (conn && conn->invoke("c-object", "count", args, &reply, 2000) == ubus::Status::ok)
      got = text(reply);
    json_object_put(args);
    // reply is still null if no connection was made, and json_object_put accepts that.
    json_object_put(reply);
    if (write(done[1], "x", 1) != 1) got += " (cannot end the loop)";
  });
  uloop_run();
  caller.join();
  EXPECT_EQ(got, R"({"members":3})");
  ubus_free(ctx);
  uloop_done();
  close(done[0]);
  close(done[1]);
}

TEST(Libubus, StatusTexts) {
  // The last two rows lie outside the range of statuses, one past its end and one below zero, and
  // must give a text rather than null.
  const std::pair<int, const char *> texts[] = {
      {UBUS_STATUS_OK, "Success"},
      {UBUS_STATUS_INVALID_ARGUMENT, "Invalid argument"},
      {UBUS_STATUS_NOT_FOUND, "Not found"},
      {UBUS_STATUS_NO_DATA, "No response"},
      {UBUS_STATUS_TIMEOUT, "Request timed out"},
      {UBUS_STATUS_CONNECTION_FAILED, "Connection failed"},
      {__UBUS_STATUS_LAST, "Unknown error"},
      {-1, "Unknown error"},
  };
  for (const auto &[code, expected] : texts) EXPECT_STREQ(ubus_strerror(code), expected) << code;
}

}  // namespace
