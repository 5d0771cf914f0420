// Runs router-sandbox on a small router tree and checks what the processes
// inside see and what the host keeps.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace {

using router_test::read_file;
using router_test::write_file;

// The fallback is a bare name, which the shell started by popen looks up in PATH.
std::string sandbox_binary() {
  const char *path = std::getenv("ROUTER_SANDBOX");
  return path ? path : "router-sandbox";
}

// Beside the test binary in the build tree, which every sandbox sees.
std::string reply_server() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + "sandbox_reply_server";
}

struct Result {
  int status;
  std::string out;
};

// Collects stdout and stderr together. Status -1 means that popen failed or the shell was ended by
// a signal, so it can't be mistaken for an exit code.
Result run(const std::string &command) {
  Result result{-1, ""};
  FILE *pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

uint16_t free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Sends `data` to 127.0.0.1:port of the host, shuts the sending side and
// returns everything received until the other side closes; "refused" when
// no connection could be made.
std::string exchange(uint16_t port, const std::string &data) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  timeval timeout{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address = loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close(fd);
    return "refused";
  }
  std::string reply;
  // Reads alongside writing, so that a large exchange cannot stall on full
  // buffers in both directions.
  std::thread reader([&] {
    char buffer[65536];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) reply.append(buffer, static_cast<size_t>(n));
  });
  for (size_t done = 0; done < data.size();) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  shutdown(fd, SHUT_WR);
  reader.join();
  close(fd);
  return reply;
}

// Network interfaces in /proc/net/dev of whoever reads it.
std::string interfaces_of(const std::string &dev_text) {
  std::istringstream lines(dev_text);
  std::string line, names;
  while (std::getline(lines, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || line.find('|') != std::string::npos) continue;
    size_t start = line.find_first_not_of(' ');
    names += line.substr(start, colon - start) + " ";
  }
  return names;
}

int parent_of(int pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string key;
  int value = 0;
  while (status >> key)
    if (key == "PPid:" && status >> value) return value;
  return 0;
}

// A sandbox running in the background until stopped.
struct Background {
  pid_t runner = 0;
  int supervisor = 0;  // as --pid-file wrote it
  std::string pid_file;

  std::string pid() const { return std::to_string(supervisor); }

  int stop() {
    if (runner <= 0) return -1;
    kill(runner, SIGTERM);
    int status = 0;
    waitpid(runner, &status, 0);
    runner = 0;
    return status;
  }
  ~Background() { stop(); }
};

class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/router-sandbox-test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    // Readable and, for pid files, writable by the unprivileged user of
    // the test that runs without root.
    ASSERT_EQ(
        0, std::system(("chmod 755 '" + dir_ + "' && mkdir -m 777 '" + dir_ + "/pids'").c_str()));
    rootfs_ = dir_ + "/rootfs";
    write_file(rootfs_ + "/etc/config/network", "config interface 'lan'\n");
    write_file(rootfs_ + "/etc/init.d/network", "#!/bin/sh\n", 0755);
    write_file(rootfs_ + "/www/index.html", "<html></html>\n");
    write_file(rootfs_ + "/usr/sbin/router-tool", "#!/bin/sh\necho router tool\n", 0755);
    write_file(rootfs_ + "/sbin/reboot", "#!/bin/sh\necho pretend reboot\n", 0755);
  }

  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string sandbox(const std::string &options, const std::string &script) {
    return sandbox_binary() + " --rootfs '" + rootfs_ + "' " + options + " -- sh -c '" + script +
           "'";
  }

  // Starts `sandbox(options, script)` through `prefix` (such as a change of
  // user) and waits until its pid file is there.
  void start(Background *b, const std::string &options, const std::string &script,
             const std::string &prefix = "") {
    b->pid_file = dir_ + "/pids/" + std::to_string(++started_) + ".pid";
    std::string command = prefix + sandbox("--pid-file '" + b->pid_file + "' " + options, script) +
                          " >/dev/null 2>&1";
    b->runner = fork();
    if (b->runner == 0) {
      setpgid(0, 0);
      execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), nullptr);
      _exit(127);
    }
    std::string pid;
    for (int i = 0; i < 200 && pid.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      pid = read_file(b->pid_file);
    }
    ASSERT_FALSE(pid.empty()) << command;
    b->supervisor = std::stoi(pid);
  }

  std::string dir_;
  std::string rootfs_;
  int started_ = 0;
};

TEST_F(SandboxTest, RouterTreeIsLaidOverTheHost) {
  struct Case {
    const char *script;
    const char *expected;
  } cases[] = {
      {"cat /etc/config/network", "config interface 'lan'\n"},
      {"ls /etc/init.d", "network\n"},                // the host's start scripts stay hidden
      {"ls /etc/rc.d /etc/crontabs | wc -l", "3\n"},  // router-only directories exist, empty
      {"cat /www/index.html", "<html></html>\n"},
      {"router-tool", "router tool\n"},
      {"reboot", "pretend reboot\n"},  // the router's /sbin wins over the host's
      {"readlink /var", "tmp\n"},
      {"test -x /bin/sh && test -f /etc/passwd && echo host", "host\n"},
      {"hostname", "router\n"},
      {"ls /proc/self/fd | wc -l", "4\n"},  // 0, 1, 2 and the listing itself: nothing leaks in
      {"echo $PATH", "/sbin:/bin:/usr/sbin:/usr/bin\n"},
      {"ls -d /tmp/log /tmp/run; ls /sys | wc -l",
       "/tmp/log\n/tmp/run\n0\n"},  // fresh RAM directories
  };
  for (const Case &c : cases) {
    Result r = run(sandbox("", c.script));
    EXPECT_EQ(0, r.status) << c.script << ": " << r.out;
    EXPECT_EQ(c.expected, r.out) << c.script;
  }
}

TEST_F(SandboxTest, WritesStayInsideTheSandbox) {
  Result r =
      run(sandbox("",
                  "echo changed > /etc/config/network && echo x > /www/new && "
                  "touch /tmp/router-sandbox-host-check /var/run-mark && cat /etc/config/network"));
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("changed\n", r.out);
  EXPECT_EQ("config interface 'lan'\n", read_file(rootfs_ + "/etc/config/network"));
  EXPECT_FALSE(exists(rootfs_ + "/www/new"));
  EXPECT_FALSE(exists("/tmp/router-sandbox-host-check"));
  EXPECT_FALSE(exists("/tmp/run-mark"));
  // A second sandbox starts fresh.
  r = run(sandbox("", "cat /etc/config/network; test -e /tmp/run-mark || echo fresh"));
  EXPECT_EQ("config interface 'lan'\nfresh\n", r.out);
}

TEST_F(SandboxTest, ExitStatusAndEnvironment) {
  EXPECT_EQ(7, run(sandbox("", "exit 7")).status);
  EXPECT_EQ(127, run(sandbox_binary() + " --rootfs '" + rootfs_ + "' -- no-such-command").status);
  Result r =
      run(sandbox("--env ROUTER_HTTP_PORT=9123 --env EXTRA=a=b", "echo $ROUTER_HTTP_PORT $EXTRA"));
  EXPECT_EQ("9123 a=b\n", r.out);
  EXPECT_EQ(2, run(sandbox_binary() + " --env NOEQUALS -- true").status);
}

TEST_F(SandboxTest, EverythingEndsWithTheCommand) {
  // The background subshell would write after 2 s, but the script's shell ends at once and the
  // supervisor then kills the rest. The subshell also holds the output pipe open, so run() sees
  // end of file only when it is gone.
  Result r = run(sandbox("", "(sleep 2; echo late > /tmp/late) & echo started"));
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("started\n", r.out);
  // No process of the sandbox may remain: the pid namespace is gone.
  Result left = run("pgrep -f 'sleep [2]; echo late' || true");
  // The pattern sleep [2] matches the text "sleep 2" but not its own spelling, so pgrep does not
  // find the shell that runs it. The "|| true" covers the status pgrep gives when nothing matches.
  EXPECT_EQ("", left.out);
}

// A test runner that times out kills the sandbox's host side outright; the
// router must not outlive it.
TEST_F(SandboxTest, RouterEndsWhenItsHostSideIsKilled) {
  Background b;
  start(&b, "", "sleep 300");
  ASSERT_EQ(0, run(sandbox_binary() + " --enter " + b.pid() + " -- true").status);
  kill(b.runner, SIGKILL);
  waitpid(b.runner, nullptr, 0);
  b.runner = 0;
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    // Ended, whether or not its new parent has reaped it yet.
    std::string status = read_file("/proc/" + b.pid() + "/status");
    gone = status.empty() || status.find("State:\tZ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(gone) << "supervisor " << b.supervisor << " still runs";
}

TEST_F(SandboxTest, EnterRunsInsideARunningSandbox) {
  Background b;
  start(&b, "", "echo inside > /tmp/mark; sleep 30");
  Result r;
  for (int i = 0; i < 50; ++i) {
    r = run(sandbox_binary() + " --enter " + b.pid() + " -- cat /tmp/mark");
    if (r.out == "inside\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ("inside\n", r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("router\n", run(sandbox_binary() + " --enter " + b.pid() + " -- hostname").out);

  // SIGTERM to the sandbox ends it promptly and removes the pid file.
  kill(b.supervisor, SIGTERM);
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(b.runner, &status, 0);
  b.runner = 0;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(exists(b.pid_file));
  EXPECT_NE(0, run(sandbox_binary() + " --enter " + b.pid() + " -- true").status);
}

// --enter and --link want the supervisor; any other pid is refused with the
// one to give instead, and nothing runs.
TEST_F(SandboxTest, WrongProcessNamesTheSupervisor) {
  Background b;
  start(&b, "", "sleep 30");
  int inside = 0;  // the command, a child of the supervisor
  for (int i = 0; i < 100 && !inside; ++i) {
    Result r = run("pgrep -P " + b.pid());
    if (r.status == 0)
      inside = std::stoi(r.out);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(0, inside);
  std::string inside_name = read_file("/proc/" + std::to_string(inside) + "/comm");
  inside_name = inside_name.substr(0, inside_name.find('\n'));
  std::string host_side = std::to_string(parent_of(b.supervisor));
  struct Case {
    std::string pid;
    std::string says;
  } cases[] = {
      {host_side,
       host_side + " is the host side of a router sandbox: give its supervisor, " + b.pid()},
      {std::to_string(inside), std::to_string(inside) + " (" + inside_name +
                                   ") runs inside the router whose supervisor is " + b.pid() +
                                   ": give " + b.pid()},
      {std::to_string(getpid()),
       std::to_string(getpid()) + " (sandbox_test) is not a router sandbox"},
      {"999999999", "no process 999999999 is running"},
  };
  for (const Case &c : cases) {
    Result r = run(sandbox_binary() + " --enter " + c.pid + " -- echo ran");
    EXPECT_EQ(125, r.status) << r.out;
    EXPECT_TRUE(contains(r.out, c.says)) << r.out;
    EXPECT_FALSE(contains(r.out, "ran\n")) << r.out;
    r = run(sandbox_binary() + " --link " + c.pid + ":l0:192.0.2.1/24 " + b.pid() +
            ":l0:192.0.2.2/24");
    EXPECT_EQ(125, r.status) << r.out;
    EXPECT_TRUE(contains(r.out, c.says)) << r.out;
  }
}

TEST_F(SandboxTest, BootWaitsForTheServiceManager) {
  write_file(rootfs_ + "/sbin/procd",
             "#!/bin/sh\nsleep 0.3\necho booted > /tmp/booted\ntouch /var/run/boot.done\n"
             "exec sleep 1000\n",
             0755);
  Result r = run(sandbox("--boot", "cat /tmp/booted"));
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("router-sandbox: ready\nbooted\n", r.out);

  // Ending without boot.done makes boot() fail, so the result is 125 and the command is not
  // started.
  write_file(rootfs_ + "/sbin/procd", "#!/bin/sh\nexit 3\n", 0755);
  r = run(sandbox("--boot", "echo never"));
  EXPECT_EQ(125, r.status);
  EXPECT_NE(std::string::npos, r.out.find("ended during boot"));
  EXPECT_EQ(std::string::npos, r.out.find("never"));
}

TEST_F(SandboxTest, EveryRouterHasANetworkOfItsOwn) {
  Result r = run(sandbox("", "ls /proc/sys/net/ipv4/conf | sort | tr \"\\n\" \" \""));
  EXPECT_EQ("all default lo ", r.out);
  r = run(sandbox("", "ping -c1 -W1 127.0.0.1 >/dev/null && echo up"));
  EXPECT_EQ("up\n", r.out);
}

// Each --forward relays the host's 127.0.0.1:HOSTPORT to the router's
// 127.0.0.1:ROUTERPORT; the router's listening port itself stays inside.
TEST_F(SandboxTest, ForwardedPortsReachTheRouter) {
  uint16_t inside = free_port();
  uint16_t first = free_port(), second = free_port();
  ASSERT_NE(first, second);
  Background b;
  start(&b,
        "--hostname alpha --forward " + std::to_string(first) + ":" + std::to_string(inside) +
            " --forward " + std::to_string(second) + ":" + std::to_string(inside),
        "exec " + reply_server() + " " + std::to_string(inside));
  std::string reply;
  for (int i = 0; i < 100 && reply != "alpha:ping"; ++i) {
    reply = exchange(first, "ping");
    if (reply != "alpha:ping") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ("alpha:ping", reply);

  // Larger than every buffer on the way, both ways, over both forwarded
  // ports at once; the reply only comes once the end of the request
  // has been passed on.
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 4096) big[i] = static_cast<char>('a' + i / 4096 % 26);
  std::vector<std::future<std::string>> replies;
  for (uint16_t port : {first, second, first})
    replies.push_back(std::async(std::launch::async, exchange, port, big));
  for (auto &r : replies) {
    std::string got = r.get();
    EXPECT_EQ(big.size() + 6, got.size());
    EXPECT_TRUE(got == "alpha:" + big) << "reply differs from what was sent";
  }
  EXPECT_EQ("alpha:", exchange(second, ""));
  EXPECT_EQ("refused", exchange(inside, "ping")) << "the router's own port showed on the host";

  // After the sandbox, nothing listens on the forwarded ports.
  b.stop();
  EXPECT_EQ("refused", exchange(first, "ping"));
}

// The router's server decides what to do with idle clients; the forwarder
// must not queue a normal client behind them.
TEST_F(SandboxTest, IdleClientsDoNotHoldUpAForwardedPort) {
  uint16_t inside = free_port(), outside = free_port();
  Background b;
  start(&b, "--forward " + std::to_string(outside) + ":" + std::to_string(inside),
        "exec " + reply_server() + " " + std::to_string(inside));
  std::string reply;
  for (int i = 0; i < 100 && reply != "router:ping"; ++i) {
    reply = exchange(outside, "ping");
    if (reply != "router:ping") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ("router:ping", reply);

  std::vector<int> idle;
  for (int i = 0; i < 500; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address = loopback(outside);
    connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    idle.push_back(fd);
  }
  EXPECT_EQ("router:ping", exchange(outside, "ping"));
  for (int fd : idle) close(fd);
}

TEST_F(SandboxTest, ForwardingMistakesAreReported) {
  struct Case {
    std::string options;
    int status;
    std::string says;
  } cases[] = {
      {"--forward 8080", 2, "--forward wants HOSTPORT:ROUTERPORT, got '8080'"},
      {"--forward 0:8080", 2, "got '0:8080'"},
      {"--forward 8080:70000", 2, "got '8080:70000'"},
      {"--forward :80", 2, "got ':80'"},
      {"--forward 9000:80 --forward 9000:81", 2, "host port 9000 is forwarded twice"},
  };
  for (const Case &c : cases) {
    Result r = run(sandbox(c.options, "echo ran"));
    EXPECT_EQ(c.status, r.status) << c.options << ": " << r.out;
    EXPECT_TRUE(contains(r.out, c.says)) << c.options << ": " << r.out;
    EXPECT_FALSE(contains(r.out, "ran")) << c.options;
  }

  // A host port already taken: the router does not start.
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  ASSERT_EQ(0, bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address));
  ASSERT_EQ(0, listen(taken, 1));
  getsockname(taken, reinterpret_cast<sockaddr *>(&address), &length);
  std::string port = std::to_string(ntohs(address.sin_port));
  Result r = run(sandbox("--forward " + port + ":80", "echo ran"));
  close(taken);
  EXPECT_EQ(125, r.status);
  EXPECT_TRUE(contains(r.out, "cannot listen on 127.0.0.1:" + port)) << r.out;
  EXPECT_FALSE(contains(r.out, "ran"));

  // Nothing listens inside: the host's connection is closed, not left open.
  uint16_t host = free_port();
  Background b;
  start(&b, "--forward " + std::to_string(host) + ":" + std::to_string(free_port()), "sleep 30");
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ("", exchange(host, "ping"));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

// A veth pair between two running routers carries traffic between the
// addresses given; the host's interfaces stay as they were, and the link
// goes with the first router that ends.
TEST_F(SandboxTest, LinkJoinsTwoRouters) {
  std::string host_before = interfaces_of(read_file("/proc/net/dev"));
  Background a, b;
  start(&a, "--hostname alpha", "sleep 60");
  start(&b, "--hostname beta --user-ns-of " + a.pid(), "sleep 60");  // linkable without root too
  Result r = run(sandbox_binary() + " --link " + a.pid() + ":wan1:192.0.2.1/24 " + b.pid() +
                 ":lan1:192.0.2.2/24");
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_EQ("", r.out);
  EXPECT_EQ(
      "lo wan1 ",
      interfaces_of(run(sandbox_binary() + " --enter " + a.pid() + " -- cat /proc/net/dev").out));
  EXPECT_EQ(
      "lo lan1 ",
      interfaces_of(run(sandbox_binary() + " --enter " + b.pid() + " -- cat /proc/net/dev").out));
  EXPECT_EQ(host_before, interfaces_of(read_file("/proc/net/dev")));
  r = run(sandbox_binary() + " --enter " + a.pid() + " -- ping -c1 -W5 192.0.2.2");
  EXPECT_EQ(0, r.status) << r.out;
  r = run(sandbox_binary() + " --enter " + b.pid() + " -- ping -c1 -W5 192.0.2.1");
  EXPECT_EQ(0, r.status) << r.out;

  // The same names again: refused, the first link untouched.
  r = run(sandbox_binary() + " --link " + a.pid() + ":wan1:192.0.2.5/24 " + b.pid() +
          ":lan1:192.0.2.6/24");
  EXPECT_EQ(125, r.status);
  EXPECT_TRUE(contains(r.out, "already has an interface named wan1 or lan1")) << r.out;

  // The kernel removes an ended namespace's interfaces in the background.
  a.stop();
  std::string left;
  for (int i = 0; i < 200 && left != "lo "; ++i) {
    left =
        interfaces_of(run(sandbox_binary() + " --enter " + b.pid() + " -- cat /proc/net/dev").out);
    if (left != "lo ") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ("lo ", left);
}

TEST_F(SandboxTest, LinkMistakesAreReported) {
  Background a;
  start(&a, "", "sleep 30");
  std::string ok = a.pid() + ":l0:192.0.2.1/24";
  struct Case {
    std::string second;  // the second end, after a good first one
    std::string says;
  } cases[] = {
      {"", "--link needs two ends"},
      {a.pid() + ":l0", "--link wants PID:INTERFACE:ADDRESS/PREFIX"},
      {"x:l0:192.0.2.2/24", "wants a process id before the first ':', got 'x'"},
      {a.pid() + ":a-name-too-long-for-linux:192.0.2.2/24", "is not an interface name"},
      {a.pid() + ":l 1:192.0.2.2/24", "'l 1' is not an interface name"},
      {a.pid() + ":l1:192.0.2.2", "'192.0.2.2' is not an ADDRESS/PREFIX"},
      {a.pid() + ":l1:192.0.2.300/24", "is not an ADDRESS/PREFIX"},
      {a.pid() + ":l1:192.0.2.2/24", "--link joins two different routers"},
  };
  for (const Case &c : cases) {
    std::string command = sandbox_binary() + " --link " + ok;
    if (!c.second.empty()) command += " '" + c.second + "'";
    Result r = run(command);
    EXPECT_NE(0, r.status) << c.second;
    EXPECT_TRUE(contains(r.out, c.says)) << c.second << ": " << r.out;
  }
  EXPECT_EQ(
      "lo ",
      interfaces_of(run(sandbox_binary() + " --enter " + a.pid() + " -- cat /proc/net/dev").out));
}

// Without root the sandbox maps the user to root in a user namespace of its
// own; linking two routers then needs the second to share the first's.
TEST_F(SandboxTest, WorksForANormalUser) {
  std::string as_user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  Result r = run(as_user + sandbox("", "id -u; ping -c1 -W1 127.0.0.1 >/dev/null && echo up"));
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("0\nup\n", r.out);

  uint16_t port = free_port();
  Background a, b, c;
  start(&a, "--hostname alpha --forward " + std::to_string(port) + ":7000",
        "exec " + reply_server() + " 7000", as_user);
  start(&b, "--user-ns-of " + a.pid(), "sleep 60", as_user);
  start(&c, "", "sleep 60", as_user);
  std::string reply;
  for (int i = 0; i < 100 && reply != "alpha:x"; ++i) {
    reply = exchange(port, "x");
    if (reply != "alpha:x") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ("alpha:x", reply);

  r = run(as_user + sandbox_binary() + " --link " + a.pid() + ":l0:192.0.2.1/24 " + c.pid() +
          ":l0:192.0.2.2/24");
  EXPECT_EQ(125, r.status);
  EXPECT_TRUE(contains(r.out, "start the second router with --user-ns-of " + a.pid())) << r.out;
  r = run(as_user + sandbox_binary() + " --link " + a.pid() + ":l0:192.0.2.1/24 " + b.pid() +
          ":l0:192.0.2.2/24");
  ASSERT_EQ(0, r.status) << r.out;
  r = run(as_user + sandbox_binary() + " --enter " + b.pid() + " -- ping -c1 -W5 192.0.2.1");
  EXPECT_EQ(0, r.status) << r.out;
}

}  // namespace
