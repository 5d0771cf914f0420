// The event loop and blob messages as the system's daemons use them.
#include <gtest/gtest.h>
#include <libubox/blobmsg.h>
#include <libubox/uloop.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- Blob messages -------------------------------------------------------

enum { ARG_NAME, ARG_COUNT, ARG_ON, ARG_BIG, ARG_RATIO, ARG_NESTED, ARG_LIST, ARG_ANY, ARG_MAX };
// Entry i of this table decides what blobmsg_parse puts into tb[i], so the order must follow the
// enum above. "count" is listed twice, as INT32 and as UNSPEC, so one member can fill both
// ARG_COUNT and ARG_ANY.
const blobmsg_policy kPolicy[ARG_MAX] = {
    {"name", BLOBMSG_TYPE_STRING}, {"count", BLOBMSG_TYPE_INT32},  {"on", BLOBMSG_TYPE_BOOL},
    {"big", BLOBMSG_TYPE_INT64},   {"ratio", BLOBMSG_TYPE_DOUBLE}, {"nested", BLOBMSG_TYPE_TABLE},
    {"list", BLOBMSG_TYPE_ARRAY},  {"count", BLOBMSG_TYPE_UNSPEC},
};

class BlobTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(blob_buf_init(&b, 0), 0); }
  void TearDown() override { blob_buf_free(&b); }
  blob_buf b = {};
};

TEST_F(BlobTest, BuiltMessageReadsBackThroughThePolicy) {
  ASSERT_EQ(blobmsg_add_string(&b, "name", "LTE1"), 0);
  // 4000000000 is above 2147483647, the largest signed 32-bit value, so a sign slip on the way
  // would show.
  ASSERT_EQ(blobmsg_add_u32(&b, "count", 4000000000u), 0);
  ASSERT_EQ(blobmsg_add_u8(&b, "on", 1), 0);
  ASSERT_EQ(blobmsg_add_u64(&b, "big", 1ull << 40), 0);
  ASSERT_EQ(blobmsg_add_double(&b, "ratio", 0.25), 0);
  // The pointer from opening a table or array is the mark its close call needs, and levels close
  // innermost first: deeper before nested.
  void *nested = blobmsg_open_table(&b, "nested");
  ASSERT_NE(nested, nullptr);
  blobmsg_add_string(&b, "inner", "x");
  void *deeper = blobmsg_open_array(&b, "deeper");
  blobmsg_add_u32(&b, nullptr, 7);
  blobmsg_close_array(&b, deeper);
  blobmsg_close_table(&b, nested);
  void *list = blobmsg_open_array(&b, "list");
  for (uint32_t i = 1; i <= 3; i++) blobmsg_add_u32(&b, nullptr, i);
  blobmsg_close_array(&b, list);
  // kPolicy has no "after", so the parse passes over it; the list of names further down shows that
  // closing the array returned the buffer to the top level.
  blobmsg_add_string(&b, "after", "still read");

  blob_attr *tb[ARG_MAX];
  ASSERT_EQ(blobmsg_parse(kPolicy, ARG_MAX, tb, blob_data(b.head), blob_len(b.head)), 0);
  EXPECT_STREQ(blobmsg_get_string(tb[ARG_NAME]), "LTE1");
  EXPECT_EQ(blobmsg_get_u32(tb[ARG_COUNT]), 4000000000u);
  EXPECT_TRUE(blobmsg_get_bool(tb[ARG_ON]));
  EXPECT_EQ(blobmsg_get_u64(tb[ARG_BIG]), 1ull << 40);
  EXPECT_EQ(blobmsg_get_double(tb[ARG_RATIO]), 0.25);
  EXPECT_EQ(tb[ARG_ANY], tb[ARG_COUNT]);  // UNSPEC takes any type

  // Nested table, read with its own policy.
  const blobmsg_policy inner_policy[] = {{"inner", BLOBMSG_TYPE_STRING},
                                         {"deeper", BLOBMSG_TYPE_ARRAY}};
  blob_attr *inner[2];
  ASSERT_NE(tb[ARG_NESTED], nullptr);
  // A table member carries its own name in front of its content, and blobmsg_data skips that name;
  // the head of the buffer has none and is read with blob_data.
  ASSERT_EQ(blobmsg_parse(inner_policy, 2, inner, blobmsg_data(tb[ARG_NESTED]),
                          blobmsg_data_len(tb[ARG_NESTED])),
            0);
  EXPECT_STREQ(blobmsg_get_string(inner[0]), "x");
  ASSERT_NE(inner[1], nullptr);

  // Arrays walk in order; the walk over the head sees every member once.
  std::vector<uint32_t> items;
  blob_attr *pos;
  int rem;
  blobmsg_for_each_attr(pos, tb[ARG_LIST], rem) items.push_back(blobmsg_get_u32(pos));
  EXPECT_EQ(items, (std::vector<uint32_t>{1, 2, 3}));
  std::vector<std::string> names;
  size_t left;
  blob_for_each_attr(pos, b.head, left) names.push_back(blobmsg_name(pos));
  EXPECT_EQ(names, (std::vector<std::string>{"name", "count", "on", "big", "ratio", "nested",
                                             "list", "after"}));
}

TEST_F(BlobTest, PolicyTypesDecideWhatIsTaken) {
  blobmsg_add_u32(&b, "name", 5);        // a number where a string is wanted
  blobmsg_add_string(&b, "count", "5");  // and the other way round
  blobmsg_add_u32(&b, "on", 1);          // INT32 is not a bool
  blobmsg_add_u32(&b, "big", 1);         // nor an INT64
  blobmsg_add_string(&b, "nested", "{}");
  blob_attr *tb[ARG_MAX];
  ASSERT_EQ(blobmsg_parse(kPolicy, ARG_MAX, tb, blob_data(b.head), blob_len(b.head)), 0);
  for (int i : {ARG_NAME, ARG_COUNT, ARG_ON, ARG_BIG, ARG_NESTED, ARG_LIST})
    EXPECT_EQ(tb[i], nullptr) << i;
  // The string "5" fails the INT32 entry for "count" yet satisfies the UNSPEC entry of the same
  // name.
  EXPECT_NE(tb[ARG_ANY], nullptr);

  // Getters give nothing for another type, and for null.
  EXPECT_STREQ(blobmsg_get_string(tb[ARG_ANY]), "5");
  EXPECT_EQ(blobmsg_get_u32(tb[ARG_ANY]), 0u);
  EXPECT_EQ(blobmsg_get_u64(tb[ARG_ANY]), 0u);
  EXPECT_EQ(blobmsg_get_u32(nullptr), 0u);
  EXPECT_FALSE(blobmsg_get_bool(nullptr));
  EXPECT_EQ(blobmsg_get_string(nullptr), nullptr);

  // The first of two members with one name counts.
  blob_buf_init(&b, 0);
  blobmsg_add_string(&b, "name", "first");
  blobmsg_add_string(&b, "name", "second");
  // The init above made the old pointers in tb stale, so tb must be parsed again before it is
  // read.
  ASSERT_EQ(blobmsg_parse(kPolicy, ARG_MAX, tb, blob_data(b.head), blob_len(b.head)), 0);
  EXPECT_STREQ(blobmsg_get_string(tb[ARG_NAME]), "first");
}

// Twenty texts of 100000 characters make about 2 MB, so the buffer has to grow on the way. Reading
// the first and the last member afterwards shows that growth kept the old content and cut nothing.
// b.head is fetched after the adds, since growing may move the memory.
TEST_F(BlobTest, BufferGrowsAndIsReusedAfterInit) {
  std::string long_text(100000, 'x');
  blobmsg_add_string(&b, "first", "kept");
  for (int i = 0; i < 20; i++)
    ASSERT_EQ(blobmsg_add_string(&b, ("text" + std::to_string(i)).c_str(), long_text.c_str()), 0);
  const blobmsg_policy policy[] = {{"first", BLOBMSG_TYPE_STRING}, {"text19", BLOBMSG_TYPE_STRING}};
  blob_attr *tb[2];
  ASSERT_EQ(blobmsg_parse(policy, 2, tb, blob_data(b.head), blob_len(b.head)), 0);
  EXPECT_STREQ(blobmsg_get_string(tb[0]), "kept");
  EXPECT_EQ(strlen(blobmsg_get_string(tb[1])), long_text.size());

  ASSERT_EQ(blob_buf_init(&b, 0), 0);
  EXPECT_EQ(blob_len(b.head), 0u);
  // An empty message parses well and still clears tb: tb[0] pointed to "kept" after the parse
  // above and must now be null.
  ASSERT_EQ(blobmsg_parse(policy, 2, tb, blob_data(b.head), blob_len(b.head)), 0);
  EXPECT_EQ(tb[0], nullptr);
}

TEST_F(BlobTest, RefusedAndMalformedInput) {
  EXPECT_EQ(blobmsg_add_string(&b, "name", nullptr), -1);
  EXPECT_EQ(blobmsg_add_string(&b, std::string(70000, 'n').c_str(), "v"), -1);
  EXPECT_EQ(blob_len(b.head), 0u);  // nothing half-added

  blobmsg_add_string(&b, "name", "LTE1");
  blobmsg_add_u32(&b, "count", 3);
  std::vector<char> copy(static_cast<char *>(blob_data(b.head)),
                         static_cast<char *>(blob_data(b.head)) + blob_len(b.head));
  blob_attr *tb[ARG_MAX];
  // Cut inside the second member: the list of attributes is not well formed.
  EXPECT_EQ(
      blobmsg_parse(kPolicy, ARG_MAX, tb, copy.data(), static_cast<unsigned>(copy.size() - 4)), -1);
  // A result of -1 does not mean an empty tb: the member before the cut has been filled in
  // already.
  EXPECT_STREQ(blobmsg_get_string(tb[ARG_NAME]), "LTE1");
  EXPECT_EQ(tb[ARG_COUNT], nullptr);
  // A string whose NUL was overwritten is left out, the rest is read.
  blob_attr *name = reinterpret_cast<blob_attr *>(copy.data());
  // The payload of a string member ends with the NUL of its value, so the last of its blob_len
  // bytes is the terminator.
  static_cast<char *>(blob_data(name))[blob_len(name) - 1] = 'X';
  EXPECT_EQ(blobmsg_parse(kPolicy, ARG_MAX, tb, copy.data(), static_cast<unsigned>(copy.size())),
            0);
  EXPECT_EQ(tb[ARG_NAME], nullptr);
  EXPECT_EQ(blobmsg_get_u32(tb[ARG_COUNT]), 3u);
  EXPECT_FALSE(blobmsg_check_attr(name, false));
  EXPECT_EQ(blobmsg_parse(kPolicy, ARG_MAX, tb, nullptr, 0), 0);
}

// ---- Event loop ----------------------------------------------------------

// Each test gets a fresh loop; callbacks record what happened.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(uloop_init(), 0); }
  // TearDown runs after the locals of the test body are gone, so a test has to take watches and
  // timeouts that are still active off the loop itself.
  void TearDown() override { uloop_done(); }
};

std::vector<std::string> trace;

// A test that closes the write end early must set fds[1] to -1, or the destructor closes that
// number a second time.
struct Pipe {
  int fds[2];
  Pipe() { EXPECT_EQ(pipe(fds), 0); }
  ~Pipe() {
    close(fds[0]);
    if (fds[1] >= 0) close(fds[1]);
  }
};

// watch has to stay the first member: read_into casts the uloop_fd pointer it is given back to the
// Reader around it.
struct Reader {
  uloop_fd watch = {};
  std::string got;
  bool saw_eof = false;
};

// Reads once per call, 64 bytes at most, and counts on being called again for the rest. "hello"
// therefore takes one call giving 5 bytes, and the end of file a later one where read gives 0. A
// -1 from read matches neither branch and changes nothing.
void read_into(uloop_fd *u, unsigned int events) {
  Reader *reader = reinterpret_cast<Reader *>(u);
  if (!(events & ULOOP_READ)) return;
  char buffer[64];
  ssize_t n = read(u->fd, buffer, sizeof buffer);
  if (n > 0) reader->got.append(buffer, static_cast<size_t>(n));
  if (n == 0 && u->eof) {
    reader->saw_eof = true;
    uloop_fd_delete(u);
    uloop_end();
  }
}

TEST_F(LoopTest, ReadableDescriptorThenEndOfFile) {
  Pipe p;
  Reader reader;
  reader.watch.fd = p.fds[0];
  reader.watch.cb = read_into;
  ASSERT_EQ(uloop_fd_add(&reader.watch, ULOOP_READ), 0);
  EXPECT_TRUE(reader.watch.registered);
  EXPECT_TRUE(fcntl(p.fds[0], F_GETFL) & O_NONBLOCK);  // unless ULOOP_BLOCKING
  ASSERT_EQ(write(p.fds[1], "hello", 5), 5);
  close(p.fds[1]);
  p.fds[1] = -1;
  EXPECT_EQ(uloop_run(), 0);
  EXPECT_EQ(reader.got, "hello");
  EXPECT_TRUE(reader.saw_eof);
  EXPECT_FALSE(reader.watch.registered);
  EXPECT_EQ(uloop_fd_add(&reader.watch, ULOOP_READ | ULOOP_BLOCKING), 0);  // re-adding works
  uloop_fd_delete(&reader.watch);
  uloop_fd bad = {};
  bad.fd = -1;
  EXPECT_EQ(uloop_fd_add(&bad, ULOOP_READ), -1);
}

struct Named {
  uloop_timeout t = {};
  const char *name = "";
};

void record_timeout(uloop_timeout *t) {
  Named *n = reinterpret_cast<Named *>(t);
  trace.push_back(n->name);
  if (std::string(n->name) == "last") uloop_end();
}

// The final deadlines are early 10, moved 40, late 60 and last 80 ms, which is the order expected
// in trace. Had moved kept its first 5 ms, it would come before early.
TEST_F(LoopTest, TimeoutsRunInDeadlineOrderAndCanBeMovedOrCancelled) {
  trace.clear();
  Named late, early, cancelled, moved, last;
  late.name = "late";
  early.name = "early";
  cancelled.name = "cancelled";
  moved.name = "moved";
  last.name = "last";
  for (Named *n : {&late, &early, &cancelled, &moved, &last}) n->t.cb = record_timeout;
  uloop_timeout_set(&late.t, 60);
  uloop_timeout_set(&early.t, 10);
  uloop_timeout_set(&cancelled.t, 20);
  uloop_timeout_set(&moved.t, 5);
  uloop_timeout_set(&moved.t, 40);  // setting again moves it
  uloop_timeout_set(&last.t, 80);
  EXPECT_TRUE(cancelled.t.pending);
  EXPECT_EQ(uloop_timeout_cancel(&cancelled.t), 0);
  EXPECT_EQ(uloop_timeout_cancel(&cancelled.t), -1);
  EXPECT_FALSE(cancelled.t.pending);
  Named far;
  uloop_timeout_set(&far.t, 10000);
  int remaining = uloop_timeout_remaining(&far.t);
  EXPECT_GT(remaining, 5000);
  EXPECT_LE(remaining, 10000);
  // far lives in this stack frame and has no callback, so it must not stay queued.
  uloop_timeout_cancel(&far.t);
  EXPECT_EQ(uloop_timeout_remaining(&cancelled.t), -1);
  EXPECT_EQ(uloop_run(), 0);
  EXPECT_EQ(trace, (std::vector<std::string>{"early", "moved", "late", "last"}));
  EXPECT_FALSE(late.t.pending);
}

// A timeout that sets itself again at 0 ms runs once per turn, so a ready
// descriptor is still served.
struct Spinner {
  uloop_timeout t = {};
  int runs = 0;
};

void spin(uloop_timeout *t) {
  reinterpret_cast<Spinner *>(t)->runs++;
  uloop_timeout_set(t, 0);
}

void end_on_read(uloop_fd *u, unsigned int) {
  char c;
  if (read(u->fd, &c, 1) == 1) uloop_end();
}

// The byte is written before the loop starts, so the descriptor is ready from the first turn. A
// loop that worked through due timeouts until none were left would never get past spin.
TEST_F(LoopTest, TimeoutSetAgainAtZeroDoesNotStarveDescriptors) {
  Pipe p;
  ASSERT_EQ(write(p.fds[1], "x", 1), 1);
  uloop_fd watch = {};
  watch.fd = p.fds[0];
  watch.cb = end_on_read;
  uloop_fd_add(&watch, ULOOP_READ);
  Spinner spinner;
  spinner.t.cb = spin;
  uloop_timeout_set(&spinner.t, 0);
  EXPECT_EQ(uloop_run(), 0);
  EXPECT_GE(spinner.runs, 1);
  EXPECT_LE(spinner.runs, 2);
  uloop_timeout_cancel(&spinner.t);
  uloop_fd_delete(&watch);
}

// A callback may delete and free watches of the same turn.
struct Pair {
  uloop_fd *first = nullptr, *second = nullptr;
  int calls = 0;
};
Pair pair_state;

// Works whichever watch comes first: both leave the loop before either is freed, then the one that
// is not u is freed, and u last.
void delete_both(uloop_fd *u, unsigned int) {
  pair_state.calls++;
  uloop_fd_delete(pair_state.first);
  uloop_fd_delete(pair_state.second);
  delete (u == pair_state.first ? pair_state.second : pair_state.first);
  delete u;
  uloop_end();
}

TEST_F(LoopTest, CallbackDeletesAndFreesWatchesOfTheSameTurn) {
  Pipe a, b;
  ASSERT_EQ(write(a.fds[1], "x", 1), 1);
  ASSERT_EQ(write(b.fds[1], "x", 1), 1);
  pair_state = Pair();
  pair_state.first = new uloop_fd{delete_both, a.fds[0], false, false, false, 0};
  pair_state.second = new uloop_fd{delete_both, b.fds[0], false, false, false, 0};
  uloop_fd_add(pair_state.first, ULOOP_READ);
  uloop_fd_add(pair_state.second, ULOOP_READ);
  EXPECT_EQ(uloop_run(), 0);
  // Both descriptors are readable before the run, so the second event may already be collected
  // when the first callback runs. It must be dropped, as its watch is freed memory by then.
  EXPECT_EQ(pair_state.calls, 1);
}

// Sent from within the loop, because outside it SIGTERM has its default action and would kill the
// test program.
void send_sigterm(uloop_timeout *) { kill(getpid(), SIGTERM); }

volatile sig_atomic_t own_handler_ran = 0;
void own_handler(int) { own_handler_ran = 1; }
void end_loop(uloop_timeout *) { uloop_end(); }

TEST_F(LoopTest, SigtermEndsTheLoopUnlessTheProgramHandlesIt) {
  uloop_timeout raise_it = {};
  raise_it.cb = send_sigterm;
  uloop_timeout_set(&raise_it, 10);
  EXPECT_EQ(uloop_run(), SIGTERM);
  struct sigaction now;
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);  // the default is back

  struct sigaction own = {}, previous;
  own.sa_handler = own_handler;
  sigaction(SIGTERM, &own, &previous);
  uloop_timeout stop = {};
  stop.cb = end_loop;
  uloop_timeout_set(&raise_it, 10);
  // The signal comes at 10 ms and stop at 100 ms. A result of 0 shows that the loop ran on until
  // stop; had it caught SIGTERM itself, it would return SIGTERM as above.
  uloop_timeout_set(&stop, 100);
  EXPECT_EQ(uloop_run(), 0);
  EXPECT_TRUE(own_handler_ran);
  sigaction(SIGTERM, &previous, nullptr);
}

// A plain TEST rather than LoopTest, whose SetUp would have called uloop_init before the first run
// is tried.
TEST(Loop, RunWithoutInitAndEndBeforeRun) {
  EXPECT_EQ(uloop_run(), -1);
  ASSERT_EQ(uloop_init(), 0);
  uloop_end();  // no loop runs: no effect on the next one
  uloop_timeout stop = {};
  stop.cb = end_loop;
  uloop_timeout_set(&stop, 20);
  timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  EXPECT_EQ(uloop_run(), 0);
  clock_gettime(CLOCK_MONOTONIC, &end);
  // Counts in milliseconds, and a negative nanosecond part works out: 1 s and -980000000 ns give
  // 1000 - 980 = 20. The limit is 19 for a 20 ms timeout, which leaves room for rounding.
  EXPECT_GE((end.tv_sec - start.tv_sec) * 1000 + (end.tv_nsec - start.tv_nsec) / 1000000, 19);
  uloop_done();
  EXPECT_FALSE(stop.pending);
}

}  // namespace
