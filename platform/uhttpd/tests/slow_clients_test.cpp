// Slow and idle clients must not hold the server up: with hundreds of
// connections that trickle their heads or send nothing at all, a normal
// request is still answered at once, and a head that never ends is cut off.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "uhttpd_process.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using uhttpd_test::RawConnection;

constexpr int kFlood = 500;
// A normal request normally takes milliseconds; the bound leaves room for
// a loaded machine.
constexpr auto kServedWithin = 3s;

class SlowClientsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rlimit files;
    getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 2 * kFlood && files.rlim_max >= 2 * kFlood) {
      files.rlim_cur = 2 * kFlood;
      setrlimit(RLIMIT_NOFILE, &files);
    }
    root = router_test::make_scratch_dir("uhttpd-slow");
    mkdir((root + "/www").c_str(), 0755);
    router_test::write_file(root + "/www/page.html", "<p>page</p>");
  }
  static void TearDownTestSuite() { router_test::remove_tree(root); }

  void SetUp() override { server.start(root + "/www", "/nonexistent/ubus.sock"); }
  void TearDown() override { server.stop(); }

  // Seconds a fresh client waits for the page (-1: no answer).
  double time_normal_request() {
    auto start = Clock::now();
    httplib::Client client("127.0.0.1", server.port());
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    auto res = client.Get("/page.html");
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return res && res->status == 200 && res->body == "<p>page</p>" ? seconds : -1;
  }

  std::vector<std::unique_ptr<RawConnection>> open_flood(const std::string &first_bytes) {
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < kFlood; ++i) {
      flood.push_back(std::make_unique<RawConnection>(server.port()));
      if (!first_bytes.empty()) flood.back()->send(first_bytes);
    }
    return flood;
  }

  static std::string root;
  uhttpd_test::UhttpdProcess server;
};

std::string SlowClientsTest::root;

TEST_F(SlowClientsTest, SlowHeadFloodDoesNotDelayANormalRequest) {
  auto flood = open_flood("GET /page.html HTTP/1.1\r\nHost: router\r\n");
  std::atomic<bool> done{false};
  // Each slow client adds a header line now and then, as slowloris does.
  std::thread trickle([&] {
    for (int round = 0; !done; ++round) {
      for (auto &client : flood) client->send("X-Slow-" + std::to_string(round) + ": 1\r\n");
      for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
    }
  });
  std::this_thread::sleep_for(1500ms);
  for (int i = 0; i < 3; ++i) {
    double seconds = time_normal_request();
    EXPECT_GE(seconds, 0) << "no answer";
    EXPECT_LT(seconds, std::chrono::duration<double>(kServedWithin).count());
  }
  done = true;
  trickle.join();
}

TEST_F(SlowClientsTest, IdleSocketFloodDoesNotDelayANormalRequest) {
  auto flood = open_flood("");
  std::this_thread::sleep_for(500ms);
  for (int i = 0; i < 3; ++i) {
    double seconds = time_normal_request();
    EXPECT_GE(seconds, 0) << "no answer";
    EXPECT_LT(seconds, std::chrono::duration<double>(kServedWithin).count());
  }
}

// Sending a byte every second keeps any idle timer happy; the head as a
// whole still has to arrive within the deadline (10 s).
TEST_F(SlowClientsTest, TricklingHeadIsCutOffAtTheDeadline) {
  RawConnection slow(server.port());
  slow.send("GET /page.html HTTP/1.1\r\n");
  auto start = Clock::now();
  bool closed = false;
  while (!closed && Clock::now() - start < 30s) {
    slow.send("X");
    closed = slow.closed_within(1s);
  }
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_TRUE(closed);
  EXPECT_GT(seconds, 8);
  EXPECT_LT(seconds, 20);
}

}  // namespace
