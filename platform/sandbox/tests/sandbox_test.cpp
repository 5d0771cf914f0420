// Runs router-sandbox on a small router tree and checks what the processes
// inside see and what the host keeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// The fallback is a bare name, which the shell started by popen looks up in PATH.
std::string sandbox_binary() {
  const char *path = std::getenv("ROUTER_SANDBOX");
  return path ? path : "router-sandbox";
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

// Returns void because ASSERT_EQ can only be used in such functions. The explicit chmod makes the
// mode independent of the umask. The directory is put in single quotes for the shell, so paths
// must not contain one.
void write_file(const std::string &path, const std::string &text, mode_t mode = 0644) {
  std::string dir = path.substr(0, path.rfind('/'));
  ASSERT_EQ(0, std::system(("mkdir -p '" + dir + "'").c_str()));
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

bool exists(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A missing file reads as an empty string, which the pid file loop below uses as "not there yet".
std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// gtest makes a new fixture object for each test, so every test gets its own directory and router
// tree and may change them freely.
class SandboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/router-sandbox-test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    dir_ = pattern;
    rootfs_ = dir_ + "/rootfs";
    write_file(rootfs_ + "/etc/config/network", "config interface 'lan'\n");
    write_file(rootfs_ + "/etc/init.d/network", "#!/bin/sh\n", 0755);
    write_file(rootfs_ + "/www/index.html", "<html></html>\n");
    write_file(rootfs_ + "/usr/sbin/router-tool", "#!/bin/sh\necho router tool\n", 0755);
    write_file(rootfs_ + "/sbin/reboot", "#!/bin/sh\necho pretend reboot\n", 0755);
  }

  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // The single quotes keep the host's shell from expanding the script: $PATH is expanded by the sh
  // inside the sandbox. A script must therefore not contain a single quote itself.
  std::string sandbox(const std::string &options, const std::string &script) {
    return sandbox_binary() + " --rootfs '" + rootfs_ + "' " + options + " -- sh -c '" + script + "'";
  }

  std::string dir_;
  std::string rootfs_;
};

TEST_F(SandboxTest, RouterTreeIsLaidOverTheHost) {
  struct Case {
    const char *script;
    const char *expected;
  } cases[] = {
      {"cat /etc/config/network", "config interface 'lan'\n"},
      {"ls /etc/init.d", "network\n"},             // the host's start scripts stay hidden
      {"ls /etc/rc.d /etc/crontabs | wc -l", "3\n"},  // router-only directories exist, empty
      {"cat /www/index.html", "<html></html>\n"},
      {"router-tool", "router tool\n"},
      {"reboot", "pretend reboot\n"},               // the router's /sbin wins over the host's
      {"readlink /var", "tmp\n"},
      {"test -x /bin/sh && test -f /etc/passwd && echo host", "host\n"},
      {"hostname", "router\n"},
      {"ls /proc/self/fd | wc -l", "4\n"},  // 0, 1, 2 and the listing itself: nothing leaks in
      {"echo $PATH", "/sbin:/bin:/usr/sbin:/usr/bin\n"},
      {"ls -d /tmp/log /tmp/run; ls /sys | wc -l", "/tmp/log\n/tmp/run\n0\n"},  // fresh RAM directories
  };
  // Output is compared exactly, with stderr mixed in, so a stray warning fails a case too. The 3
  // for the two empty directories comes from ls: two headings and the blank line between them.
  for (const Case &c : cases) {
    Result r = run(sandbox("", c.script));
    EXPECT_EQ(0, r.status) << c.script << ": " << r.out;
    EXPECT_EQ(c.expected, r.out) << c.script;
  }
}

TEST_F(SandboxTest, WritesStayInsideTheSandbox) {
  Result r = run(sandbox("",
                         "echo changed > /etc/config/network && echo x > /www/new && "
                         "touch /tmp/router-sandbox-host-check /var/run-mark && cat /etc/config/network"));
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("changed\n", r.out);
  EXPECT_EQ("config interface 'lan'\n", read_file(rootfs_ + "/etc/config/network"));
  EXPECT_FALSE(exists(rootfs_ + "/www/new"));
  EXPECT_FALSE(exists("/tmp/router-sandbox-host-check"));
  // /var is a link to tmp, so /var/run-mark inside is /tmp/run-mark; that is the name to look for
  // on the host.
  EXPECT_FALSE(exists("/tmp/run-mark"));
  // A second sandbox starts fresh.
  r = run(sandbox("", "cat /etc/config/network; test -e /tmp/run-mark || echo fresh"));
  EXPECT_EQ("config interface 'lan'\nfresh\n", r.out);
}

TEST_F(SandboxTest, ExitStatusAndEnvironment) {
  EXPECT_EQ(7, run(sandbox("", "exit 7")).status);
  // No sh in between here: the 127 comes from the failed exec in the supervisor's child, not from
  // a shell.
  EXPECT_EQ(127, run(sandbox_binary() + " --rootfs '" + rootfs_ + "' -- no-such-command").status);
  // EXTRA=a=b must be split at the first equals sign, leaving the value a=b.
  Result r = run(sandbox("--env ROUTER_HTTP_PORT=9123 --env EXTRA=a=b", "echo $ROUTER_HTTP_PORT $EXTRA"));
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

TEST_F(SandboxTest, EnterRunsInsideARunningSandbox) {
  std::string pid_file = dir_ + "/sandbox.pid";
  std::string command = sandbox("--pid-file '" + pid_file + "'", "echo inside > /tmp/mark; sleep 30");
  pid_t runner = fork();
  if (runner == 0) {
    // The runner has to stay in the background while the test enters the sandbox, so it is forked
    // here instead of going through run(), which waits for the end.
    execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(), nullptr);
    _exit(127);
  }
  std::string pid;
  // Waits up to 100 * 50 ms = 5 s for the pid file to get some content.
  for (int i = 0; i < 100 && pid.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pid = read_file(pid_file);
  }
  ASSERT_FALSE(pid.empty());
  pid = pid.substr(0, pid.find('\n'));
  Result r;
  // The pid file can be there before the script has written /tmp/mark, so entering is retried
  // until the mark shows up.
  for (int i = 0; i < 50; ++i) {
    r = run(sandbox_binary() + " --enter " + pid + " -- cat /tmp/mark");
    if (r.out == "inside\n") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ("inside\n", r.out);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("router\n", run(sandbox_binary() + " --enter " + pid + " -- hostname").out);

  // SIGTERM to the sandbox ends it promptly and removes the pid file.
  kill(std::stoi(pid), SIGTERM);
  auto start = std::chrono::steady_clock::now();
  int status = 0;
  waitpid(runner, &status, 0);
  // The script sleeps for 30 s, so an end within 10 s must come from the signal. The limit leaves
  // room for the supervisor's 5 s of grace.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(exists(pid_file));
  EXPECT_NE(0, run(sandbox_binary() + " --enter " + pid + " -- true").status);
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

TEST_F(SandboxTest, IsolatedNetworkHasOnlyLoopback) {
  // The kernel lists "all" and "default" here next to the real interfaces, so lo is the only
  // interface.
  Result r = run(sandbox("--isolated-net", "ls /proc/sys/net/ipv4/conf | sort | tr \"\\n\" \" \""));
  EXPECT_EQ("all default lo ", r.out);
  // A new network namespace starts with lo down; the ping is answered only once the supervisor has
  // brought it up.
  r = run(sandbox("--isolated-net", "ping -c1 -W1 127.0.0.1 >/dev/null && echo up"));
  EXPECT_EQ("up\n", r.out);
}

}  // namespace
