// The web server as a browser meets it: static files with their types and
// cache validators, redirects and errors, and CGI with query strings, form
// posts and file uploads passed through byte for byte.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

extern char **environ;

namespace {

// PATH_INFO selects the behaviour; any other path echoes the CGI variables and then the request
// body. The form ${NAME-unset} prints "unset" only when the variable is absent, so one passed on
// empty would still be noticed. The final cat reads until its input ends, so the server has to
// close the script's input or the request runs into the time limit.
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

// The chmod sets the exact mode whatever the umask is. The CGI tests depend on it, as 0755 and
// 0644 decide whether a script may run.
void write_file(const std::string &path, const std::string &text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), mode);
}

// Binding to port 0 makes the kernel pick an unused port, which getsockname then reads back. The
// socket is closed so that the server can bind the same port.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length);
  close(fd);
  return ntohs(addr.sin_port);
}

class ServerTest : public ::testing::Test {
 protected:
  // Runs once, so all tests share one server process and one file tree, and a file changed by one
  // test stays changed for those after it.
  static void SetUpTestSuite() {
    // Must be a writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/uhttpd-test-XXXXXX";
    root = mkdtemp(pattern);
    std::string www = root + "/www";
    // Parents come before their children, because mkdir creates only the last part of a path.
    for (const char *dir : {"/www", "/www/sub", "/www/empty", "/www/cgi-bin", "/outside"})
      mkdir((root + dir).c_str(), 0755);
    write_file(www + "/index.html", "<p>landing</p>");
    write_file(www + "/style.css", "p{}");
    write_file(www + "/app.js", "1;");
    // The upper-case extension checks that the type lookup ignores case.
    write_file(www + "/icon.PNG", "\x89PNG");
    write_file(www + "/data.json", "{}");
    write_file(www + "/sub/index.html", "<p>sub</p>");
    // Lies beside the document root, not in it. The word in it is what the static file test looks
    // for in every response.
    write_file(root + "/outside/secret.txt", "secret");
    // A link inside the document root whose target is outside it; the server is expected to answer
    // 403.
    symlink((root + "/outside/secret.txt").c_str(), (www + "/escape.txt").c_str());
    write_file(www + "/cgi-bin/test", kTestCgi, 0755);
    write_file(www + "/cgi-bin/plain", "#!/bin/sh\necho x\n", 0644);

    port = free_port();
    std::string port_text = std::to_string(port);
    // The socket path does not exist, so the gateway can never reach a bus in these tests. The
    // null after -h is filled in below, before the spawn; left null, it would end the argument
    // list there.
    const char *argv[] = {UHTTPD, "-h", nullptr, "-s", "/nonexistent/ubus.sock", "-t", "1", nullptr};
    std::string docroot = www;
    argv[2] = docroot.c_str();
    std::string env_port = "ROUTER_HTTP_PORT=" + port_text;
    // The server gets just these variables and none of the test's own. The password is there so
    // that the CGI test can show it does not reach a script.
    const char *envp[] = {env_port.c_str(), "ROUTER_PASSWORD=must-not-leak", "PATH=/usr/bin:/bin", nullptr};
    posix_spawn(&pid, UHTTPD, nullptr, nullptr, const_cast<char **>(argv), const_cast<char **>(envp));
    httplib::Client probe("127.0.0.1", port);
    // The spawn returns before the server listens, so this retries up to 100 times with 50 ms
    // pauses, about 5 seconds of waiting. Any HTTP answer ends it, whatever its status. If none
    // comes, the loop just ends and the tests themselves fail.
    for (int i = 0; i < 100 && !probe.Get("/"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  static void TearDownTestSuite() {
    kill(pid, SIGTERM);
    // Waits for the server to exit before its files are removed, and reaps the process.
    waitpid(pid, nullptr, 0);
    std::string command = "rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", root.c_str());
  }

  httplib::Client client() { return httplib::Client("127.0.0.1", port); }

  // Static because SetUpTestSuite runs before any test object exists.
  static std::string root;
  static int port;
  static pid_t pid;
};

std::string ServerTest::root;
int ServerTest::port;
pid_t ServerTest::pid;

TEST_F(ServerTest, StaticFilesWithTheirTypes) {
  // A directory without an index gives 403 and a missing file 404. Leaving the document root gives
  // 403 whether the dots are plain or written as %2e.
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
    ASSERT_TRUE(res) << test.path;
    EXPECT_EQ(res->status, test.status) << test.path;
    if (test.type) {
      EXPECT_EQ(res->get_header_value("Content-Type"), test.type) << test.path;
    }
    if (test.body) {
      EXPECT_EQ(res->body, test.body) << test.path;
    }
    // Also covers the rows whose body is not compared. An error page that quoted the requested
    // path would fail here too, since two of the paths contain the word.
    EXPECT_EQ(res->body.find("secret"), std::string::npos) << test.path;
  }
  // The missing slash is added before the query string, which must survive the redirect. The
  // client does not follow redirects by default, so the 302 itself is visible.
  auto redirect = c.Get("/sub?x=1");
  ASSERT_TRUE(redirect);
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "/sub/?x=1");
}

TEST_F(ServerTest, CacheValidatorsAnswerNotModified) {
  auto c = client();
  auto first = c.Get("/style.css");
  ASSERT_TRUE(first);
  std::string etag = first->get_header_value("ETag");
  std::string modified = first->get_header_value("Last-Modified");
  EXPECT_EQ(etag.front(), '"');
  EXPECT_EQ(modified.substr(modified.size() - 4), " GMT");

  auto same = c.Get("/style.css", {{"If-None-Match", etag}});
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 304);
  EXPECT_EQ(same->body, "");
  // Well formed but not the file's tag, so the whole file must be sent again.
  auto other = c.Get("/style.css", {{"If-None-Match", "\"0-0-0\""}});
  EXPECT_EQ(other->status, 200);
  EXPECT_EQ(c.Get("/style.css", {{"If-Modified-Since", modified}})->status, 304);
  // The file is newer than this date, so it counts as modified.
  EXPECT_EQ(c.Get("/style.css", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}})->status, 200);

  // A changed file gets a new tag.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The pause above lets the modification time move on even when counted in whole seconds; the
  // size also grows, from 3 to 12 bytes. StaticFilesWithTheirTypes expects the old content, so it
  // has to run before this test.
  write_file(root + "/www/style.css", "p{color:red}");
  auto changed = c.Get("/style.css", {{"If-None-Match", etag}});
  EXPECT_EQ(changed->status, 200);
  EXPECT_NE(changed->get_header_value("ETag"), etag);
}

TEST_F(ServerTest, CgiEnvironmentAndQuery) {
  // The path splits after the script's name, and the rest becomes PATH_INFO. The query must arrive
  // undecoded, with %20 intact. The Proxy header must not turn into HTTP_PROXY, which many
  // programs read as their proxy setting.
  auto res = client().Get("/cgi-bin/test/admin/status?a=1&b=%20", {{"Cookie", "sysauth=abc"}, {"Proxy", "http://evil"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain");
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
  // The 20 bytes count %26 as three characters; a server that decoded the body first would pass on
  // 18.
  EXPECT_NE(form->body.find("type=application/x-www-form-urlencoded length=20"), std::string::npos) << form->body;
  EXPECT_NE(form->body.find("body:user=root&pass=a%26b"), std::string::npos);

  // Content with line ends, a near-boundary and NUL bytes.
  const char raw[] = "line 1\r\n--notquite\r\n\0\x01\xff end";
  // The explicit length keeps the NUL byte in the middle and drops only the terminator. Built from
  // the pointer alone, the string would stop at that NUL.
  std::string file(raw, sizeof raw - 1);
  // Assembled by hand so that every byte is known and the echo can be compared exactly.
  std::string upload = "--XyZ\r\nContent-Disposition: form-data; name=\"token\"\r\n\r\nt0k\r\n"
                       "--XyZ\r\nContent-Disposition: form-data; name=\"archive\"; filename=\"b.bin\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" + file + "\r\n--XyZ--\r\n";
  auto res = c.Post("/cgi-bin/test/upload", upload, "multipart/form-data; boundary=XyZ");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("type=multipart/form-data; boundary=XyZ length=" + std::to_string(upload.size())),
            std::string::npos) << res->body;
  size_t body = res->body.find("body:");
  ASSERT_NE(body, std::string::npos);
  // Skips the five characters of "body:" and compares all the rest, so a lost, added or changed
  // byte anywhere in the upload fails the test.
  EXPECT_EQ(res->body.substr(body + 5), upload);
}

TEST_F(ServerTest, CgiStatusLocationAndFailures) {
  auto c = client();
  auto status = c.Get("/cgi-bin/test/status");
  EXPECT_EQ(status->status, 403);
  EXPECT_EQ(status->get_header_value("X-Test"), "yes");
  EXPECT_EQ(status->body, "no");
  auto redirect = c.Get("/cgi-bin/test/redirect");
  // The script sends Location without a Status line, and the server is expected to supply the 302.
  EXPECT_EQ(redirect->status, 302);
  EXPECT_EQ(redirect->get_header_value("Location"), "/elsewhere");
  // The output has no blank line to end a header block, so it cannot be taken as a CGI response.
  EXPECT_EQ(c.Get("/cgi-bin/test/broken")->status, 502);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.Get("/cgi-bin/test/slow")->status, 504);  // killed after the time limit (-t 1)
  // The script sleeps for 10 seconds, so an answer within 5 shows that the server did not wait for
  // it to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(c.Get("/cgi-bin/plain")->status, 404);  // not executable
  EXPECT_EQ(c.Get("/cgi-bin/absent")->status, 404);
  // An index.html does exist one level up, but a path under /cgi-bin/ must not lead back to static
  // files.
  EXPECT_EQ(c.Get("/cgi-bin/../index.html")->status, 404);
}

}  // namespace

namespace {

TEST_F(ServerTest, GatewayAnswersAtBothUbusPaths) {
  auto c = client();
  for (const char *path : {"/ubus", "/ubus/"}) {
    auto res = c.Post(path, "not json", "application/json");
    ASSERT_TRUE(res) << path;
    // JSON-RPC errors travel in the body, so the HTTP status stays 200. The parse error also needs
    // no bus, which is why it can be tested here.
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(res->body, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
  }
  // Without a bus a well-formed call is an internal error, not a refusal.
  auto res = c.Post("/ubus", R"({"jsonrpc":"2.0","id":1,"method":"call","params":["00000000000000000000000000000000","session","login",{}]})",
                    "application/json");
  // The request could be parsed, so its id comes back, unlike the null id of the parse error
  // above.
  EXPECT_EQ(res->body, R"({"jsonrpc":"2.0","id":1,"error":{"code":-32603,"message":"Internal error"}})");
}

}  // namespace
