// Timings of the configuration store on a package of 1,000 sections: the
// `uci` tool as scripts call it, and the library as the Lua module and the
// RPC server use it.
//   uci_bench UCI_TOOL
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "uci/cursor.h"

namespace {

// Only even-numbered sections get names, so the names used below, up to r998, need this count to
// stay above 998.
constexpr int sections = 1000;

// Gives the mean wall time of one run in milliseconds. The body receives the run's index, so
// successive runs can touch different sections.
double time_ms(int runs, const std::function<void(int)> &body) {
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) body(i);
  std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / runs;
}

// Runs the tool in a child process with its standard output discarded, and waits for it. The
// arguments are taken by value because execv wants writable char pointers, which stay valid until
// the exec.
bool run_tool(const std::string &tool, std::vector<std::string> args) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char *> argv{const_cast<char *>(tool.c_str())};
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int null_fd = open("/dev/null", O_WRONLY);
    // _exit leaves the stdio buffers inherited from the parent unflushed. Both 126 and 127 reach
    // the parent as a failed run.
    if (null_fd < 0 || dup2(null_fd, 1) < 0) _exit(126);
    execv(tool.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void report(const char *what, double ms) { std::printf("  %-44s %9.3f ms\n", what, ms); }

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: uci_bench UCI_TOOL\n");
    return 2;
  }
  const std::string tool = argv[1];
  // mkdtemp writes the generated name over the X's, so this has to be a writable array.
  char tmpl[] = "/tmp/uci-bench-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string confdir = dir + "/config", savedir = dir + "/delta";
  mkdir(confdir.c_str(), 0755);
  {
    std::ofstream out(confdir + "/bench");
    // Section 0 becomes "config rule 'r0'" with port 1000, section 1 an anonymous "config rule"
    // with port 1001.
    for (int i = 0; i < sections; ++i) {
      out << "config rule" << (i % 2 ? "" : " 'r" + std::to_string(i) + "'") << "\n"
          << "\toption name 'rule " << i << "'\n\toption enabled '1'\n\toption port '" << 1000 + i
          << "'\n\tlist proto 'tcp'\n\tlist proto 'udp'\n";
    }
  }
  std::vector<std::string> base = {"-c", confdir, "-P", savedir};
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> args = base;
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  // Updated with &= throughout, so one failure sticks while the remaining runs still go ahead.
  bool ok = true;

  std::printf("uci on a package of %d sections (5 options each)\n", sections);
  std::printf("command-line tool, one process per call:\n");
  report("uci get bench.r500.port", time_ms(50, [&](int) {
           ok &= run_tool(tool, with({"get", "bench.r500.port"}));
         }));
  report("uci get bench.@rule[-1].name", time_ms(50, [&](int) {
           ok &= run_tool(tool, with({"get", "bench.@rule[-1].name"}));
         }));
  // Doubling the index hits named sections only, r0 to r98. These 50 changes stay in the delta
  // directory for the commit timed next.
  report("uci set bench.rN.port=... (staged)", time_ms(50, [&](int i) {
           ok &= run_tool(tool, with({"set", "bench.r" + std::to_string(i * 2) +
                                                 ".port=" + std::to_string(i)}));
         }));
  // Timed once, because the commit uses up the staged changes.
  report("uci commit bench (50 staged changes)", time_ms(1, [&](int) {
           ok &= run_tool(tool, with({"commit", "bench"}));
         }));
  report("uci set + uci commit bench", time_ms(20, [&](int i) {
           ok &= run_tool(tool, with({"set", "bench.r0.port=" + std::to_string(i)}));
           ok &= run_tool(tool, with({"commit", "bench"}));
         }));

  std::printf("library (uci::Cursor), in one process:\n");
  report("load (parse 1,000 sections)", time_ms(50, [&](int) {
           // A fresh cursor for each run, since a cursor keeps a loaded package and would parse
           // only the first time.
           uci::Cursor c(confdir, savedir);
           ok &= c.load("bench") != nullptr;
         }));
  uci::Cursor c(confdir, savedir);
  // Loaded outside the timing, so the next figure covers the look-up alone.
  c.load("bench");
  report("get of a named option (loaded)",
         time_ms(10000, [&](int) { ok &= c.find_option("bench", "r998", "port") != nullptr; }));
  report("set + save", time_ms(200, [&](int i) {
           ok &= c.set("bench", "r" + std::to_string((i % 500) * 2), "port", std::to_string(i)) &&
                 c.save("bench");
         }));
  // The first of these commits also takes in the 200 changes saved by the previous measurement.
  report("set + commit", time_ms(20, [&](int i) {
           ok &= c.set("bench", "r0", "port", std::to_string(i)) && c.commit("bench");
         }));

  // Runs before the result is checked, so the directory is removed after failed operations too.
  std::string cleanup = "rm -rf '" + dir + "'";
  if (std::system(cleanup.c_str()) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "uci_bench: an operation failed\n");
    return 1;
  }
  return 0;
}
