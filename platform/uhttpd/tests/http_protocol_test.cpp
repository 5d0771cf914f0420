// HTTP as the server reads it off the wire: heads that frame their body
// two ways are refused, pipelined requests are answered in order, bodies
// are limited per target before they are read, and a flood of huge posts
// does not make the server grow.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "uhttpd_process.h"

namespace {

using namespace std::chrono_literals;
using uhttpd_test::RawConnection;
using uhttpd_test::statuses;

const char *const kEchoCgi = R"SH(#!/bin/sh
[ "$PATH_INFO" = /slow ] && sleep 0.3
printf 'Content-Type: text/plain\r\n\r\n'
printf '%s %s bytes=' "$PATH_INFO" "$CONTENT_LENGTH"
wc -c | tr -d ' \n'
)SH";

class HttpProtocolTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = router_test::make_scratch_dir("uhttpd-protocol");
    mkdir((root + "/www").c_str(), 0755);
    mkdir((root + "/www/cgi-bin").c_str(), 0755);
    router_test::write_file(root + "/www/page.html", "<p>page</p>");
    router_test::write_file(root + "/www/cgi-bin/echo", kEchoCgi, 0755);
    server.start(root + "/www", "/nonexistent/ubus.sock");
  }
  static void TearDownTestSuite() {
    server.stop();
    router_test::remove_tree(root);
  }

  // Sends `bytes` on a new connection; everything that comes back until the
  // server closes (within `wait`).
  static std::string exchange(const std::string &bytes, std::chrono::milliseconds wait = 5s,
                              bool *closed = nullptr) {
    RawConnection raw(server.port());
    raw.send(bytes);
    return raw.read_until_close(wait, closed);
  }

  static std::string root;
  static uhttpd_test::UhttpdProcess server;
};

std::string HttpProtocolTest::root;
uhttpd_test::UhttpdProcess HttpProtocolTest::server;

// Two readings of where a body ends are how one request smuggles another
// past a proxy: such a head gets 400 and the connection ends, so the
// request hidden behind it is never answered.
TEST_F(HttpProtocolTest, AmbiguousBodyFramingIsRefusedAndEndsTheConnection) {
  const std::string smuggled = "GET /page.html HTTP/1.1\r\nHost: router\r\n\r\n";
  const char *const heads[] = {
      "Content-Length: 3\r\nContent-Length: 3\r\n",
      "Content-Length: 3\r\nContent-Length: 40\r\n",
      "Content-Length: 3, 3\r\n",
      "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n",
      "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n",
      "Transfer-Encoding: gzip\r\n",
      "Transfer-Encoding: chunked, gzip\r\n",
      "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
  };
  for (const char *head : heads) {
    bool closed = false;
    std::string answer = exchange(std::string("POST /cgi-bin/echo HTTP/1.1\r\nHost: router\r\n") +
                                      head + "\r\n3\r\nabc\r\n0\r\n\r\n" + smuggled,
                                  5s, &closed);
    EXPECT_EQ(statuses(answer), std::vector<int>{400}) << head << answer;
    EXPECT_TRUE(closed) << head;
  }
  // One way of framing it is served, and so is what follows.
  for (const char *head : {"Content-Length: 3\r\n\r\nabc",
                           "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"}) {
    std::string answer =
        exchange(std::string("POST /cgi-bin/echo HTTP/1.1\r\nHost: router\r\n") + head + smuggled +
                 "GET /page.html HTTP/1.1\r\nHost: router\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(statuses(answer), (std::vector<int>{200, 200, 200})) << head << answer;
    EXPECT_NE(answer.find(" 3 bytes=3"), std::string::npos) << answer;
  }
}

// Pipelined requests come back in the order sent, even when an earlier one
// takes longer (a CGI program) than a later one (a static file).
TEST_F(HttpProtocolTest, PipelinedRequestsAreAnsweredInOrder) {
  std::string answer = exchange(
      "GET /cgi-bin/echo/slow HTTP/1.1\r\nHost: router\r\n\r\n"
      "GET /page.html HTTP/1.1\r\nHost: router\r\n\r\n"
      "POST /ubus HTTP/1.1\r\nHost: router\r\nContent-Length: 2\r\n\r\n[]"
      "GET /missing HTTP/1.1\r\nHost: router\r\n\r\n"
      "GET /cgi-bin/echo/last HTTP/1.1\r\nHost: router\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(statuses(answer), (std::vector<int>{200, 200, 200, 404, 200})) << answer;
  size_t slow = answer.find("/slow  bytes=0"), page = answer.find("<p>page</p>"),
         rpc = answer.find("Invalid request"), last = answer.find("/last  bytes=0");
  ASSERT_NE(last, std::string::npos) << answer;
  EXPECT_LT(slow, page);
  EXPECT_LT(page, rpc);
  EXPECT_LT(rpc, last);
}

TEST_F(HttpProtocolTest, BodiesAreLimitedPerTargetBeforeTheyAreRead) {
  const size_t two_mib = 2 * 1024 * 1024;
  // A JSON-RPC body over 1 MiB: 413 on the head alone, and the end.
  RawConnection early(server.port());
  early.send("POST /ubus HTTP/1.1\r\nHost: router\r\nContent-Length: " + std::to_string(two_mib) +
             "\r\n\r\n");
  bool closed = false;
  std::string answer = early.read_until_close(5s, &closed);
  EXPECT_EQ(statuses(answer), std::vector<int>{413}) << answer;
  EXPECT_TRUE(closed);

  // Chunked, the limit holds as the body comes in.
  std::string chunk(64 * 1024, 'x');
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk.size());
  std::string chunked =
      "POST /ubus/ HTTP/1.1\r\nHost: router\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 20; ++i) chunked += size_line + chunk + "\r\n";
  EXPECT_EQ(statuses(exchange(chunked + "0\r\n\r\n")), std::vector<int>{413});

  // A client that sends the whole body before it reads still gets the 413
  // (the server reads on for a moment instead of resetting the connection).
  std::string whole =
      "POST /ubus HTTP/1.1\r\nHost: router\r\nContent-Length: " + std::to_string(two_mib) +
      "\r\n\r\n" + std::string(two_mib, ' ');
  EXPECT_EQ(statuses(exchange(whole)), std::vector<int>{413});

  // CGI programs take uploads of that size.
  std::string upload =
      "POST /cgi-bin/echo/up HTTP/1.1\r\nHost: router\r\nConnection: close\r\nContent-Length: " +
      std::to_string(two_mib) + "\r\n\r\n" + std::string(two_mib, 'u');
  answer = exchange(upload, 20s);
  EXPECT_EQ(statuses(answer), std::vector<int>{200});
  EXPECT_NE(answer.find("/up 2097152 bytes=2097152"), std::string::npos) << answer.substr(0, 300);
}

TEST_F(HttpProtocolTest, ExpectContinueIsAnsweredBeforeTheBody) {
  RawConnection raw(server.port());
  raw.send(
      "POST /cgi-bin/echo/e HTTP/1.1\r\nHost: router\r\nContent-Length: 5\r\nExpect: "
      "100-continue\r\n"
      "Connection: close\r\n\r\n");
  std::string interim = raw.read_until_close(2s);
  EXPECT_EQ(interim, "HTTP/1.1 100 Continue\r\n\r\n");
  raw.send("hello");
  std::string answer = raw.read_until_close(5s);
  EXPECT_EQ(statuses(answer), std::vector<int>{200});
  EXPECT_NE(answer.find("/e 5 bytes=5"), std::string::npos) << answer;
}

TEST_F(HttpProtocolTest, MalformedHeadsGet400AndHugeOnes431) {
  struct Case {
    std::string request;
    int status;
  } cases[] = {
      {"GET /page.html HTTP/1.1\r\nHost: router\r\nBad Header\r\n\r\n", 400},
      {"GET page.html HTTP/1.1\r\nHost: router\r\n\r\n", 400},
      {"GET /%00 HTTP/1.1\r\nHost: router\r\n\r\n", 400},
      {"GET / HTTP/1.1\r\nHost: router\r\nX-Big: " + std::string(20000, 'b') + "\r\n\r\n", 431},
  };
  for (const Case &c : cases) {
    bool closed = false;
    std::string answer = exchange(c.request, 5s, &closed);
    EXPECT_EQ(statuses(answer), std::vector<int>{c.status}) << c.request.substr(0, 60);
    EXPECT_TRUE(closed);
  }
}

// 14 clients posting 64 MiB each at once: each is refused after its first
// MiB (or on its head), and the server's peak memory stays small.
TEST_F(HttpProtocolTest, ConcurrentHugePostsDoNotGrowTheServer) {
  long before = server.status_kb("VmHWM");
  ASSERT_GT(before, 0);
  const size_t total = 64 * 1024 * 1024;
  std::atomic<int> refused{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 14; ++i) {
    clients.emplace_back([&, i] {
      RawConnection raw(server.port());
      bool chunked = i % 2 == 0;
      raw.send(chunked ? "POST /ubus HTTP/1.1\r\nHost: router\r\nTransfer-Encoding: chunked\r\n\r\n"
                       : "POST /ubus HTTP/1.1\r\nHost: router\r\nContent-Length: " +
                             std::to_string(total) + "\r\n\r\n");
      std::string piece(1024 * 1024, '[');
      if (chunked) piece = "100000\r\n" + piece + "\r\n";
      for (size_t sent = 0; sent < total && raw.send(piece); sent += 1024 * 1024) {
      }
      if (statuses(raw.read_until_close(10s)) == std::vector<int>{413}) ++refused;
    });
  }
  for (auto &client : clients) client.join();
  long after = server.status_kb("VmHWM");
  EXPECT_LT(after - before, 32 * 1024)
      << "peak resident KiB before " << before << ", after " << after;
  // A client whose send failed once the server closed may have missed the
  // answer; most see it.
  EXPECT_GE(refused.load(), 7);
}

}  // namespace
