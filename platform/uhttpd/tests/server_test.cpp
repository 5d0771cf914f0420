// The web server as a browser meets it: static files with their types and
// cache validators, redirects and errors, and CGI with query strings, form
// posts and file uploads passed through byte for byte.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "uhttpd_process.h"

namespace {

// PATH_INFO picks the behaviour: /broken prints no headers, /slow outlasts the time limit, and the
// default reports its environment and then copies its input. ${NAME-unset} prints "unset" only if
// the variable does not exist, so one passed on with an empty value would show up as a difference.
const char *const kTestCgi = R"SH(#!/bin/sh
case "$PATH_INFO" in
/redirect) printf 'Location: /elsewhere\r\n\r\n' ;;
/status) printf 'Status: 403 Forbidden\r\nContent-Type: text/plain\r\nX-Test: yes\r\n\r\nno' ;;
/broken) echo 'no header block' ;;
/slow) sleep 10; printf 'Content-Type: text/plain\r\n\r\nlate' ;;
*)
	printf 'Content-Type: text/plain\r\n\r\n'
	echo "method=$REQUEST_METHOD script=$SCRIPT_NAME info=$PATH_INFO query=$QUERY_STRING"
	echo "type=$CONTENT_TYPE length=$CONTENT_LENGTH cookie=$HTTP_COOKIE"
	echo "secret=${ROUTER_PASSWORD-unset} proxy=${HTTP_PROXY-unset} gateway=$GATEWAY_INTERFACE local=${HTTP_LOCAL_ADDR-unset}"
	printf 'body:'
	cat
	;;
esac
)SH";

using router_test::write_file;

// One server and one document root serve the whole suite, so changes to files last from test to
// test. CacheValidatorsAnswerNotModified rewrites style.css; the tests that expect its first three
// bytes, "p{}", are declared before it and must run before it.
class ServerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root = router_test::make_scratch_dir("uhttpd-test");
    std::string www = root + "/www";
    // Parents come before their children, as mkdir creates one level at a time. /www/empty gets no
    // index file, so that a request for it can be refused.
    for (const char *dir :
         {"/www", "/www/sub", "/www/sub dir", "/www/empty", "/www/cgi-bin", "/outside"})
      mkdir((root + dir).c_str(), 0755);
    write_file(www + "/index.html", "<p>landing</p>");
    write_file(www + "/style.css", "p{}");
    write_file(www + "/app.js", "1;");
    // The upper-case extension checks that types are found regardless of case.
    write_file(www + "/icon.PNG", "\x89PNG");
    write_file(www + "/data.json", "{}");
    write_file(www + "/sub/index.html", "<p>sub</p>");
    write_file(root + "/outside/secret.txt", "secret");
    // The target exists and lies outside the document root, so a 403 for this link comes from
    // where it leads and not from a missing file.
    symlink((root + "/outside/secret.txt").c_str(), (www + "/escape.txt").c_str());
    write_file(www + "/cgi-bin/test", kTestCgi, 0755);
    // Without the execute bit this file under cgi-bin must be answered with 404, neither run nor
    // sent as text.
    write_file(www + "/cgi-bin/plain", "#!/bin/sh\necho x\n", 0644);

    // No bus listens on this socket path, so gateway calls end in an internal error. The option -t
    // 1 limits a CGI program to one second, which keeps the /slow case short.
    server.start(www, "/nonexistent/ubus.sock", {"-t", "1"});
  }

  static void TearDownTestSuite() {
    // The server goes first, as it serves from the tree that is removed next.
    server.stop();
    router_test::remove_tree(root);
  }

  httplib::Client client() { return httplib::Client("127.0.0.1", server.port()); }

  // Static because the suite's set-up and tear-down are static functions; the definitions follow
  // the class.
  static std::string root;
  static uhttpd_test::UhttpdProcess server;
};

std::string ServerTest::root;
uhttpd_test::UhttpdProcess ServerTest::server;

TEST_F(ServerTest, StaticFilesWithTheirTypes) {
  // The last two paths climb out of the root, once with plain dots and once percent-encoded; both
  // must be refused alike.
  struct Case {
    const char *path;
    int status;
    const char *type;  // null: not checked
    const char *body;
  } cases[] = {
      {"/", 200, "text/html", "<p>landing</p>"},
      {"/style.css", 200, "text/css", "p{}"},
      {"/app.js", 200, "application/javascript", "1;"},
      {"/icon.PNG", 200, "image/png", "\x89PNG"},
      {"/data.json", 200, "application/json", "{}"},
      {"/sub/", 200, "text/html", "<p>sub</p>"},
      {"/missing.html", 404, "text/html", nullptr},
      {"/empty/", 403, nullptr, nullptr},
      {"/escape.txt", 403, nullptr, nullptr},
      {"/../outside/secret.txt", 403, nullptr, nullptr},
      {"/%2e%2e/outside/secret.txt", 403, nullptr, nullptr},
  };
  auto c = client();
  for (const Case &test : cases) {
    auto res = c.Get(test.path);
    // A failed request gives an empty result, which the lines below must not dereference, so the
    // test stops here.
    ASSERT_TRUE(res) << test.path;
    EXPECT_EQ(res->status, test.status) << test.path;
    if (test.type) {
      EXPECT_EQ(res->get_header_value("Content-Type"), test.type) << test.path;
    }
    if (test.body) {
      EXPECT_EQ(res->body, test.body) << test.path;
    }
    // Done for each path, so leaked content is noticed even where the table leaves the body
    // unchecked.
    EXPECT_EQ(res->body.find("secret"), std::string::npos) << test.path;
  }
}

// A directory is redirected to its path with a slash, on this host: a
// Location of "//sub/" would send the browser to a host named "sub".
TEST_F(ServerTest, DirectoryRedirectsStayOnThisHost) {
  // Leading slashes shrink to one, the query is copied as it came (%2F stays encoded), the space
  // in the path stays %20, and the host of an absolute target is dropped.
  struct Case {
    const char *target, *location;
  } cases[] = {
      {"/sub?x=1", "/sub/?x=1"},
      {"//sub", "/sub/"},
      {"///sub?a=%2F", "/sub/?a=%2F"},
      {"/sub%20dir", "/sub%20dir/"},
      {"http://elsewhere.example/sub", "/sub/"},
  };
  for (const Case &test : cases) {
    // Written to the socket by hand, so that targets such as "//sub" reach the server exactly as
    // given.
    uhttpd_test::RawConnection raw(server.port());
    raw.send(std::string("GET ") + test.target +
             " HTTP/1.1\r\nHost: router\r\nConnection: close\r\n\r\n");
    std::string answer = raw.read_until_close(std::chrono::seconds(5));
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 302") << test.target;
    // The line ends are part of the search, so "/sub/" cannot match a longer value such as
    // "/sub/?x=1".
    EXPECT_NE(answer.find(std::string("\r\nLocation: ") + test.location + "\r\n"),
              std::string::npos)
        << test.target << "\n"
        << answer;
  }
}

TEST_F(ServerTest, HeadAnswersWithTheLengthButNoBody) {
  uhttpd_test::RawConnection raw(server.port());
  // Both requests go out at once. A body wrongly sent for the first would stand between the two
  // heads, where the check below would see it.
  raw.send(
      "HEAD /style.css HTTP/1.1\r\nHost: router\r\n\r\nHEAD /cgi-bin/test HTTP/1.1\r\nHost: "
      "router\r\n"
      "Connection: close\r\n\r\n");
  std::string answer = raw.read_until_close(std::chrono::seconds(5));
  EXPECT_EQ(uhttpd_test::statuses(answer), (std::vector<int>{200, 200}));
  // The style sheet's length, and the next answer right after the head.
  EXPECT_NE(answer.find("Content-Length: 3\r\n\r\nHTTP/1.1 200"), std::string::npos) << answer;
  // The program does print a body, but the answer must stop at the blank line after its head.
  EXPECT_EQ(answer.substr(answer.size() - 4), "\r\n\r\n");
}

TEST_F(ServerTest, CacheValidatorsAnswerNotModified) {
  auto c = client();
  auto first = c.Get("/style.css");
  ASSERT_TRUE(first);
  std::string etag = first->get_header_value("ETag");
  std::string modified = first->get_header_value("Last-Modified");
  // The quotes are part of an entity tag, so the value can be sent back in If-None-Match just as
  // it was received.
  EXPECT_EQ(etag.front(), '"');
  EXPECT_EQ(modified.substr(modified.size() - 4), " GMT");

  auto same = c.Get("/style.css", {{"If-None-Match", etag}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(same->body, "");
  auto other = c.Get("/style.css", {{"If-None-Match", "\"0-0-0\""}});
  EXPECT_EQ(other->status, 200);
  // The file's own date counts as not modified; the 1970 date in the next check is older than the
  // file and gets the full answer.
  EXPECT_EQ(c.Get("/style.css", {{"If-Modified-Since", modified}})->status, 304);
  EXPECT_EQ(c.Get("/style.css", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}})->status,
            200);

  // A changed file gets a new tag.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The pause puts this write more than a second after the last one, so the modification time
  // differs even when counted in whole seconds. The size changes as well, from 3 to 12 bytes.
  write_file(root + "/www/style.css", "p{color:red}");
  auto changed = c.Get("/style.css", {{"If-None-Match", etag}});
  EXPECT_EQ(changed->status, 200);
  EXPECT_NE(changed->get_header_value("ETag"), etag);
}

TEST_F(ServerTest, CgiEnvironmentAndQuery) {
  // By the CGI naming rule a Proxy header would become HTTP_PROXY, which many programs take as
  // their proxy setting. It has to be left out, while Cookie is passed on.
  auto res = client().Get("/cgi-bin/test/admin/status?a=1&b=%20",
                          {{"Cookie", "sysauth=abc"}, {"Proxy", "http://evil"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
  // The query arrives undecoded, a GET has an empty type and length, and nothing follows "body:"
  // because the input is empty.
  EXPECT_EQ(res->body,
            "method=GET script=/cgi-bin/test info=/admin/status query=a=1&b=%20\n"
            "type= length= cookie=sysauth=abc\n"
            "secret=unset proxy=unset gateway=CGI/1.1 local=unset\n"
            "body:");
}

TEST_F(ServerTest, CgiFormPostAndUploadArePassedThroughUnchanged) {
  auto c = client();
  auto form = c.Post("/cgi-bin/test", "user=root&pass=a%26b", "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_NE(form->body.find("method=POST"), std::string::npos);
  // The 20 bytes are those of the form as sent, with %26 still encoded as three characters.
  EXPECT_NE(form->body.find("type=application/x-www-form-urlencoded length=20"), std::string::npos)
      << form->body;
  EXPECT_NE(form->body.find("body:user=root&pass=a%26b"), std::string::npos);

  // Content with line ends, a near-boundary and NUL bytes.
  const char raw[] = "line 1\r\n--notquite\r\n\0\x01\xff end";
  // The length is given because the content holds a NUL byte, at which a plain C string would end;
  // the 1 taken off is the literal's own terminator.
  std::string file(raw, sizeof raw - 1);
  std::string upload =
      "--XyZ\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nt0k\r\n"
      "--XyZ\r\nContent-Disposition: form-data; name=\"archive\"; filename=\"b.bin\"\r\n"
      "Content-Type: application/octet-stream\r\n\r\n" +
      file + "\r\n--XyZ--\r\n";
  auto res = c.Post("/cgi-bin/test/upload", upload, "multipart/form-data; boundary=XyZ");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("type=multipart/form-data; boundary=XyZ length=" +
                           std::to_string(upload.size())),
            std::string::npos)
      << res->body;
  // What follows the five characters of "body:" must equal the upload in full, so a lost, added or
  // converted byte fails the test.
  size_t body = res->body.find("body:");
  ASSERT_NE(body, std::string::npos);
  EXPECT_EQ(res->body.substr(body + 5), upload);
}

TEST_F(ServerTest, CgiStatusLocationAndFailures) {
  auto c = client();
  // The Status header sets the HTTP status, and the program's other headers are passed on.
  auto status = c.Get("/cgi-bin/test/status");
  EXPECT_EQ(status->status, 403);
  EXPECT_EQ(status->get_header_value("X-Test"), "yes");
  EXPECT_EQ(status->body, "no");
  // A Location without a Status becomes a 302. The client does not follow redirects by default, so
  // the test sees that answer itself.
  auto redirect = c.Get("/cgi-bin/test/redirect");
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "/elsewhere");
  EXPECT_EQ(c.Get("/cgi-bin/test/broken")->status, 502);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.Get("/cgi-bin/test/slow")->status, 504);  // killed after the time limit (-t 1)
  // The script sleeps for 10 seconds, so an answer within 5 shows that the server did not wait for
  // it to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(c.Get("/cgi-bin/plain")->status, 404);  // not executable
  EXPECT_EQ(c.Get("/cgi-bin/absent")->status, 404);
  // /index.html exists, yet a path that climbs out of cgi-bin must not reach it.
  EXPECT_EQ(c.Get("/cgi-bin/../index.html")->status, 404);
}

}  // namespace

namespace {

TEST_F(ServerTest, GatewayAnswersAtBothUbusPaths) {
  auto c = client();
  for (const char *path : {"/ubus", "/ubus/"}) {
    auto res = c.Post(path, "not json", "application/json");
    ASSERT_TRUE(res) << path;
    // The HTTP status is 200 although the request failed: JSON-RPC errors travel in the body.
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    // Replies belong to a session: none may come back from a cache.
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-cache, no-store, must-revalidate")
        << path;
    EXPECT_EQ(res->get_header_value("Pragma"), "no-cache") << path;
    EXPECT_EQ(res->body,
              R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  }
  // Without a bus a well-formed call is an internal error, not a refusal.
  auto res = c.Post(
      "/ubus",
      R"({"jsonrpc":"2.0","id":1,"method":"call","params":["00000000000000000000000000000000","session","login",{}]})",
      "application/json");
  EXPECT_EQ(res->body,
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error"}})");
}

// Starting up is news, not an error: the log takes standard output at info
// level and standard error at error level.
TEST_F(ServerTest, StartUpMessageGoesToStandardOutput) {
  // The whole output is compared, so the server may print nothing else there, not even while it
  // served the tests that ran earlier.
  EXPECT_EQ(server.out(), "uhttpd: listening on 127.0.0.1:" + std::to_string(server.port()) + "\n");
  EXPECT_EQ(server.err().find("listening"), std::string::npos);
}

}  // namespace
