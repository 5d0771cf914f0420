// The service manager with real child processes, driven directly (no bus):
// instance replacement, respawn limits, file parameters, output to the
// system log, triggers.
#include <platform/event_loop.h>
#include "procd_log.h"
#include "service_manager.h"
#include "syslog_line.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Fixture for the tests below. Each test gets its own temporary directory, a datagram socket in it
// that stands in for the system log, and one manager on one event loop. Nothing runs in the
// background: child exits, output and delayed restarts are handled only while run_until() or
// run_for() turns the loop, so a test has to run it before checking such effects.
class Supervision : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/procd-supervision-XXXXXX";
    dir_ = mkdtemp(dir_template);
    // Our own log socket, so the test sees what procd sends to the log.
    log_fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = dir_ + "/log";
    snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(log_fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // Set after bind() and before any test body runs, so that no early record is sent to a socket
    // that does not exist yet.
    procd::set_log_socket(path);
  }
  void TearDown() override {
    // Children go first: they may still be writing into the directory that is removed below.
    manager_.stop_all();
    close(log_fd_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) ADD_FAILURE();
  }

  // With `add` false the declaration replaces the service's whole set of instances; with true,
  // instances it does not mention stay. The parsed arguments are released as soon as the manager
  // returns.
  procd::Result set(const std::string &json, bool add = false) {
    json_object *args = json_tokener_parse(json.c_str());
    EXPECT_NE(args, nullptr) << json;
    procd::Result r = manager_.set(args, add);
    json_object_put(args);
    return r;
  }

  // Runs the loop until `done` holds (checked every 20 ms) or `seconds` pass.
  bool run_until(const std::function<bool()> &done, double seconds) {
    double deadline = platform::EventLoop::now() + seconds;
    // check re-arms itself by reference. Each run either stops the loop or adds one timer, so when
    // it stops the loop it leaves behind no timer that refers to these locals.
    std::function<void()> check = [&]() {
      if (done() || platform::EventLoop::now() > deadline)
        loop_.stop();
      else
        loop_.add_timer(0.02, check);
    };
    loop_.add_timer(0, check);
    loop_.run();
    // Asked once more, so the result tells a condition that was met from a deadline that passed.
    return done();
  }
  // The condition never holds, so the loop turns for the full time.
  void run_for(double seconds) {
    run_until([] { return false; }, seconds);
  }

  // pid of a running instance, 0 when it is not running or unknown.
  int pid_of(const std::string &service, const std::string &instance) {
    json_object *reply = manager_.list(nullptr);
    json_object *s, *instances, *i, *pid;
    int result = 0;
    if (json_object_object_get_ex(reply, service.c_str(), &s) &&
        json_object_object_get_ex(s, "instances", &instances) &&
        json_object_object_get_ex(instances, instance.c_str(), &i) &&
        json_object_object_get_ex(i, "pid", &pid))
      result = json_object_get_int(pid);
    // `pid` points into the reply, so its value has to be read before the reply is released.
    json_object_put(reply);
    return result;
  }
  // Unlike pid_of(), this is also true for an instance that is declared but has finished.
  bool listed(const std::string &service, const std::string &instance) {
    json_object *reply = manager_.list(nullptr);
    json_object *s, *instances, *i;
    bool found = json_object_object_get_ex(reply, service.c_str(), &s) &&
                 json_object_object_get_ex(s, "instances", &instances) &&
                 json_object_object_get_ex(instances, instance.c_str(), &i);
    json_object_put(reply);
    return found;
  }

  // A file that does not exist counts as 0 lines, which the tests use for "has not run yet".
  int lines_in(const std::string &file) {
    std::ifstream in(file);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) ++n;
    return n;
  }

  // Takes the waiting records off the socket, so a second call sees only later ones. The socket
  // does not block: recv() returns -1 once it is empty, and that ends the loop.
  std::vector<logd::LogRecord> drain_log() {
    std::vector<logd::LogRecord> records;
    char buf[4096];
    ssize_t n;
    while ((n = recv(log_fd_, buf, sizeof buf, 0)) > 0)
      records.push_back(logd::parse_datagram(std::string(buf, n)));
    return records;
  }

  std::string dir_;
  int log_fd_ = -1;
  // Declared before manager_, which holds on to it: members are built in this order and destroyed
  // in reverse, so the loop outlives the manager.
  platform::EventLoop loop_;
  procd::ServiceManager manager_{loop_};
};

TEST_F(Supervision, SetReplacesInstancesAndKeepsUnchangedOnesRunning) {
  ASSERT_EQ(
      set(R"({"name":"svc","instances":{"a":{"command":["sleep","30"]},"b":{"command":["sleep","31"]}}})"),
      procd::Result::ok);
  int a = pid_of("svc", "a"), b = pid_of("svc", "b");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);

  // a unchanged, b changed, c new
  set(R"({"name":"svc","instances":{"a":{"command":["sleep","30"]},"b":{"command":["sleep","32"]},
          "c":{"command":["sleep","33"]}}})");
  // An equal pid proves that the process was left alone, not stopped and started again.
  EXPECT_EQ(pid_of("svc", "a"), a);
  EXPECT_NE(pid_of("svc", "b"), b);
  EXPECT_GT(pid_of("svc", "b"), 0);
  // Signal 0 sends nothing and only asks whether the pid exists. An unreaped child still exists,
  // and the loop has not run since, so set() itself must have stopped and reaped the old b.
  EXPECT_NE(kill(b, 0), 0) << "the old b still runs";
  int c = pid_of("svc", "c");
  EXPECT_GT(c, 0);

  // add keeps what it does not mention; set without a drops it
  set(R"({"name":"svc","instances":{"d":{"command":["sleep","34"]}}})", true);
  EXPECT_EQ(pid_of("svc", "a"), a);
  set(R"({"name":"svc","instances":{"c":{"command":["sleep","33"]}}})");
  EXPECT_FALSE(listed("svc", "a"));
  EXPECT_NE(kill(a, 0), 0) << "a was not stopped";
  // c has now lived through both an add that did not mention it and a set that repeated it
  // unchanged.
  EXPECT_EQ(pid_of("svc", "c"), c);

  // delete one instance, then the service
  json_object *one = json_tokener_parse(R"({"name":"svc","instance":"c"})");
  EXPECT_EQ(manager_.remove(one), procd::Result::ok);
  EXPECT_NE(kill(c, 0), 0);
  // c was the last instance, so a second removal finds nothing, yet the service itself remains:
  // removing it by name below still succeeds once.
  EXPECT_EQ(manager_.remove(one), procd::Result::not_found);
  json_object *all = json_tokener_parse(R"({"name":"svc"})");
  EXPECT_EQ(manager_.remove(all), procd::Result::ok);
  EXPECT_EQ(manager_.remove(all), procd::Result::not_found);
  json_object_put(one);
  json_object_put(all);
}

TEST_F(Supervision, InstanceWithoutCommandOrServiceWithoutNameIsRefused) {
  EXPECT_EQ(set(R"({"instances":{"a":{"command":["sleep","30"]}}})"),
            procd::Result::invalid_argument);
  // A missing command does not fail the call: the instance is left out and the rest of the
  // declaration stands.
  EXPECT_EQ(set(R"({"name":"svc","instances":{"a":{"respawn":[]}}})"), procd::Result::ok);
  EXPECT_FALSE(listed("svc", "a"));
}

TEST_F(Supervision, CrashingInstanceIsRetriedThenGivenUp) {
  // Every start appends one line to this file, so its line count is the number of starts.
  std::string starts = dir_ + "/starts";
  // threshold 60 s (every exit is a failure), no delay, 2 retries
  set(R"({"name":"crash","instances":{"i":{"command":["sh","-c","echo x >> )" + starts +
      R"(; exit 1"],"respawn":["60","0","2"]}}})");
  run_for(1.5);
  EXPECT_EQ(lines_in(starts), 3) << "one start and two retries";
  EXPECT_EQ(pid_of("crash", "i"), 0);
  bool gave_up = false;
  // The message counts failed runs, not retries: 1 start + 2 retries = 3.
  for (auto &r : drain_log())
    if (r.tag == "procd" && r.message.find("crash::i failed 3 times") != std::string::npos)
      gave_up = true;
  EXPECT_TRUE(gave_up);

  // Declaring it again (a start) gives it a fresh set of retries.
  set(R"({"name":"crash","instances":{"i":{"command":["sh","-c","echo x >> )" + starts +
      R"(; exit 1"],"respawn":["60","0","2"]}}})");
  run_for(1.5);
  // The 3 lines from before plus another start and two retries. The declaration is identical, so
  // an unchanged one must still start an instance that was given up.
  EXPECT_EQ(lines_in(starts), 6);
}

TEST_F(Supervision, RespawnWaitsTheDelayAndLongRunsResetTheCount) {
  std::string starts = dir_ + "/starts";
  // runs 0.3 s, threshold 0: never a failure, so never given up despite retry 1
  set(R"({"name":"steady","instances":{"i":{"command":["sh","-c","echo x >> )" + starts +
      R"(; sleep 0.3"],"respawn":["0","1","1"]}}})");
  // The first run ends at about 0.3 s and the delay puts the second start at about 1.3 s, so at
  // 0.8 s there must still be one line.
  run_for(0.8);
  EXPECT_EQ(lines_in(starts), 1) << "restarted before the 1 s delay";
  // Starts come about 1.3 s apart, at 0, 1.3, 2.6 and 3.9 s, so the fourth fits well within the
  // limit. If these exits counted as failures, a retry limit of 1 would end it after two starts.
  run_until([&] { return lines_in(starts) >= 4; }, 6);
  EXPECT_GE(lines_in(starts), 4);
}

TEST_F(Supervision, InstanceWithoutRespawnIsNotRestarted) {
  std::string starts = dir_ + "/starts";
  set(R"({"name":"once","instances":{"i":{"command":["sh","-c","echo x >> )" + starts + R"("]}}})");
  run_for(0.5);
  EXPECT_EQ(lines_in(starts), 1);
  // A finished instance stays declared and only loses its pid.
  EXPECT_TRUE(listed("once", "i"));
  EXPECT_EQ(pid_of("once", "i"), 0);
}

TEST_F(Supervision, FileParameterRestartsOnlyWhenTheContentChanged) {
  std::string conf = dir_ + "/conf";
  // The temporary stream is closed at the end of the statement, so the content is in the file
  // before set() looks at it.
  std::ofstream(conf) << "option a 1\n";
  std::string declaration =
      R"({"name":"f","instances":{"i":{"command":["sleep","30"],"file":[")" + conf + R"("]}}})";
  set(declaration);
  int first = pid_of("f", "i");
  ASSERT_GT(first, 0);
  std::ofstream(conf) << "option a 1\n";  // rewritten, same content
  set(declaration);
  // The declaration text is the same in all three calls, so only the file's content can make the
  // difference.
  EXPECT_EQ(pid_of("f", "i"), first);
  std::ofstream(conf) << "option a 2\n";
  set(declaration);
  int second = pid_of("f", "i");
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
}

TEST_F(Supervision, PidfileHoldsTheRunningPidOnly) {
  std::string pidfile = dir_ + "/x.pid";
  set(R"({"name":"p","instances":{"i":{"command":["sleep","30"],"pidfile":")" + pidfile +
      R"("}}})");
  int pid = pid_of("p", "i");
  ASSERT_GT(pid, 0);
  // Read without running the loop, so the pidfile must be complete when set() returns. The check
  // after remove() asks the same of its deletion.
  std::ifstream in(pidfile);
  int written = 0;
  in >> written;
  EXPECT_EQ(written, pid);
  json_object *del = json_tokener_parse(R"({"name":"p"})");
  manager_.remove(del);
  json_object_put(del);
  EXPECT_NE(access(pidfile.c_str(), F_OK), 0) << "pidfile left behind";
}

TEST_F(Supervision, OutputGoesToTheLogLineByLine) {
  set(R"({"name":"talk","instances":{"i":{"command":["sh","-c","echo 'first line'; echo second; echo oops >&2; printf tail"],
          "stdout":true,"stderr":true},
          "quiet":{"command":["sh","-c","echo hidden"]},
          "half":{"command":["sh","-c","echo out-only; echo err-hidden >&2"],"stdout":true}}})");
  // Taken before the loop runs: once the shell's exit has been handled, pid_of() would give 0.
  int pid = pid_of("talk", "i");
  run_for(0.5);
  std::vector<std::string> seen;
  for (auto &r : drain_log()) {
    // Output is tagged with the program's name, so this drops procd's own records.
    if (r.tag != "sh") continue;
    // out-only comes from the instance "half", which has another pid.
    if (r.message != "out-only") {
      EXPECT_EQ(r.pid, std::to_string(pid));
    }
    seen.push_back(r.message + (r.level == 3 ? " (err)" : ""));
  }
  // The order between two streams and between processes is not fixed, so the lines are compared
  // sorted. The exact match also proves that "hidden" and "err-hidden" were not logged, and that
  // "tail" was logged without a newline at its end.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen,
            (std::vector<std::string>{"first line", "oops (err)", "out-only", "second", "tail"}));
}

TEST_F(Supervision, ConfigChangeRunsTheTriggerOnceAfterTheDelay) {
  std::string ran = dir_ + "/ran";
  set(R"({"name":"t","instances":{},"triggers":[["config.change",["if",["eq","package","t"],
        ["run_script","sh","-c","echo \"$0 $1\" >> )" +
      ran + R"(","reload","x y"]],200]]})");
  auto event = [&](const char *json) {
    json_object *args = json_tokener_parse(json);
    EXPECT_EQ(manager_.event(args), procd::Result::ok);
    json_object_put(args);
  };
  event(R"({"type":"config.change","data":{"package":"t"}})");
  event(R"({"type":"config.change","data":{"package":"t"}})");
  // Fails the trigger's test on "package", so it must not add a run.
  event(R"({"type":"config.change","data":{"package":"other"}})");
  run_for(0.1);
  EXPECT_EQ(lines_in(ran), 0) << "ran before its delay";
  run_for(0.6);
  EXPECT_EQ(lines_in(ran), 1) << "a burst of two events runs the command once";
  std::ifstream in(ran);
  std::string line;
  std::getline(in, line);
  // sh -c takes the first extra argument as $0 and the next as $1. Getting "x y" whole shows that
  // the arguments are passed on separately; joined and split again, $1 would be just "x".
  EXPECT_EQ(line, "reload x y");

  json_object *bad = json_tokener_parse(R"({"data":{"package":"t"}})");
  EXPECT_EQ(manager_.event(bad), procd::Result::invalid_argument);
  json_object_put(bad);

  // A service deleted takes its triggers with it.
  json_object *del = json_tokener_parse(R"({"name":"t"})");
  manager_.remove(del);
  json_object_put(del);
  // With no trigger left the event is still accepted with ok. The wait that follows is longer than
  // the trigger's delay, so a leftover trigger would show as a second line.
  event(R"({"type":"config.change","data":{"package":"t"}})");
  run_for(0.5);
  EXPECT_EQ(lines_in(ran), 1);
}

TEST_F(Supervision, StopKillsAnInstanceThatIgnoresTerm) {
  set(R"({"name":"stubborn","instances":{"i":{"command":["sh","-c","trap '' TERM; while :; do sleep 0.1; done"]}}})");
  // Gives the shell time to install its trap. Stopped earlier, it would die from TERM at once and
  // the lower time limit below would fail.
  run_for(0.3);
  int pid = pid_of("stubborn", "i");
  ASSERT_GT(pid, 0);
  double before = platform::EventLoop::now();
  manager_.stop_all();
  double took = platform::EventLoop::now() - before;
  EXPECT_NE(kill(pid, 0), 0);
  // stop_all() blocks until the child is gone. The lower limit shows that the grace period was
  // waited out, with 0.1 s of tolerance, and the upper one that the forced kill follows soon
  // after.
  EXPECT_GE(took, procd::ServiceManager::stop_grace_seconds - 0.1);
  EXPECT_LT(took, procd::ServiceManager::stop_grace_seconds + 2);
}

}  // namespace
