// Several processes at once: no lost changes, no torn files.
#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "test_files.h"
#include "uci/cursor.h"

namespace {

// Runs `body` in a child process; its return value is the exit status.
template <typename F>
pid_t spawn(F body) {
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  return pid;
}

int wait_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

const std::string base_config = "config interface 'lan'\n\toption proto 'static'\n";

TEST(Concurrency, CommitsFromManySessionsAreAllKept) {
  router_test::ScratchDir dir;
  mkdir((dir / "config").c_str(), 0755);
  router_test::write_file(dir / "config/net", base_config);
  const int writers = 8, rounds = 15;
  std::vector<pid_t> pids;
  for (int w = 0; w < writers; ++w) {
    pids.push_back(spawn([&, w] {
      for (int r = 0; r < rounds; ++r) {
        // A new cursor per round, like a command per change.
        uci::Cursor c(dir / "config", dir / ("session" + std::to_string(w)));
        std::string option = "w" + std::to_string(w) + "_" + std::to_string(r);
        if (!c.set("net", "lan", option, std::to_string(r)) || !c.commit("net")) return 1;
      }
      return 0;
    }));
  }
  for (pid_t pid : pids) EXPECT_EQ(wait_status(pid), 0);

  uci::Cursor check(dir / "config", dir / "none");
  const uci::Section *lan = check.find_section("net", "lan");
  ASSERT_NE(lan, nullptr) << check.error().message;
  EXPECT_EQ(lan->options.size(), 1u + writers * rounds);
  for (int w = 0; w < writers; ++w)
    for (int r = 0; r < rounds; ++r)
      EXPECT_NE(lan->find("w" + std::to_string(w) + "_" + std::to_string(r)), nullptr)
          << w << "/" << r;
}

TEST(Concurrency, ProcessesOfOneSessionStageWithoutLosingChanges) {
  router_test::ScratchDir dir;
  mkdir((dir / "config").c_str(), 0755);
  router_test::write_file(dir / "config/net", base_config);
  const int writers = 8, rounds = 20;
  std::vector<pid_t> pids;
  for (int w = 0; w < writers; ++w) {
    pids.push_back(spawn([&, w] {
      for (int r = 0; r < rounds; ++r) {
        uci::Cursor c(dir / "config", dir / "session");
        if (!c.add_list("net", "lan", "items", std::to_string(w * 100 + r)) || !c.save("net"))
          return 1;
        // Some commit while others are still staging.
        if (r % 7 == 6 && !c.commit("net")) return 2;
      }
      return 0;
    }));
  }
  for (pid_t pid : pids) EXPECT_EQ(wait_status(pid), 0);
  uci::Cursor last(dir / "config", dir / "session");
  ASSERT_TRUE(last.commit("net")) << last.error().message;

  uci::Cursor check(dir / "config", dir / "none");
  const uci::Option *items = check.find_option("net", "lan", "items");
  ASSERT_NE(items, nullptr);
  std::vector<std::string> got = items->values;
  std::sort(got.begin(), got.end());
  std::vector<std::string> want;
  for (int w = 0; w < writers; ++w)
    for (int r = 0; r < rounds; ++r) want.push_back(std::to_string(w * 100 + r));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

// Every commit rewrites all sections with one generation number; a reader
// that ever saw a file that does not parse, or sections of different
// generations, saw a torn write. The writer is killed mid-run at the end.
TEST(Concurrency, ReadersNeverSeeATornFile) {
  router_test::ScratchDir dir;
  mkdir((dir / "config").c_str(), 0755);
  std::string text;
  for (int i = 0; i < 300; ++i)
    text += "config item 'i" + std::to_string(i) + "'\n\toption gen '0'\n";
  router_test::write_file(dir / "config/big", text);

  auto consistent = [&](uci::Cursor &c) {
    const uci::Package *p = c.load("big");
    if (!p || p->sections.size() != 300) return false;
    const std::string &gen = p->sections[0].options.at(0).values.at(0);
    for (const uci::Section &s : p->sections)
      if (s.options.size() != 1 || s.options[0].values.at(0) != gen) return false;
    return true;
  };

  pid_t writer = spawn([&] {
    for (int gen = 1;; ++gen) {
      uci::Cursor c(dir / "config", dir / "writer");
      for (int i = 0; i < 300; ++i)
        if (!c.set("big", "i" + std::to_string(i), "gen",
                   std::to_string(gen) + std::string(gen % 50, 'x')))
          return 1;
      if (!c.commit("big")) return 2;
    }
  });
  std::vector<pid_t> readers;
  for (int r = 0; r < 3; ++r) {
    readers.push_back(spawn([&] {
      auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
      int reads = 0;
      while (std::chrono::steady_clock::now() < end) {
        uci::Cursor c(dir / "config", dir / "reader");
        if (!consistent(c)) return 1;
        ++reads;
      }
      return reads > 10 ? 0 : 3;
    }));
  }
  for (pid_t pid : readers) EXPECT_EQ(wait_status(pid), 0) << "a reader saw a torn or broken file";

  kill(writer, SIGKILL);
  EXPECT_EQ(wait_status(writer), 128 + SIGKILL) << "the writer stopped on its own";
  uci::Cursor after(dir / "config", dir / "reader");
  EXPECT_TRUE(consistent(after)) << after.error().message;
  EXPECT_NE(after.load("big")->sections[0].options[0].values[0], "0")
      << "the writer never committed";
  EXPECT_EQ(after.packages(), (std::vector<std::string>{"big"}));
}

}  // namespace

namespace {

// The old file is never written to: a commit writes a new file and renames
// it into place, so a reader holding the old one keeps reading it whole.
TEST(Atomicity, CommitReplacesTheFileRatherThanRewritingIt) {
  router_test::ScratchDir dir;
  mkdir((dir / "config").c_str(), 0755);
  router_test::write_file(dir / "config/net", base_config);
  int old_fd = open((dir / "config/net").c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  struct stat before, after;
  fstat(old_fd, &before);

  uci::Cursor c(dir / "config", dir / "delta");
  ASSERT_TRUE(c.set("net", "lan", "proto", "dhcp"));
  ASSERT_TRUE(c.commit("net"));
  ASSERT_EQ(stat((dir / "config/net").c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);

  char buf[256];
  ssize_t n = pread(old_fd, buf, sizeof buf, 0);
  close(old_fd);
  EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), base_config);
}

// A commit whose write fails part-way (here: the file size limit) leaves
// the old file as it was and no temporary file behind.
TEST(Atomicity, FailedWriteLeavesTheOldFile) {
  router_test::ScratchDir dir;
  mkdir((dir / "config").c_str(), 0755);
  router_test::write_file(dir / "config/net", base_config);
  pid_t pid = spawn([&] {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {200, 200};
    setrlimit(RLIMIT_FSIZE, &limit);
    uci::Cursor c(dir / "config", dir / "delta");
    if (!c.set("net", "lan", "big", std::string(1000, 'x'))) return 1;
    if (c.commit("net")) return 2;  // must fail
    return c.error().code == uci::ErrorCode::Io ? 0 : 3;
  });
  EXPECT_EQ(wait_status(pid), 0);
  EXPECT_EQ(router_test::read_file(dir / "config/net"), base_config);
  EXPECT_EQ(std::system(("test \"$(ls -A '" + (dir / "config") + "')\" = net").c_str()), 0);
}

}  // namespace

namespace {

// A commit killed while it writes (here by the file size limit's signal)
// leaves its temporary file behind; the next commit of that package, which
// holds the package's lock, removes it. Other files stay.
TEST(Atomicity, TemporaryFileOfAKilledCommitGoesAtTheNextCommit) {
  router_test::ScratchDir dir;
  mkdir((dir / "config").c_str(), 0755);
  router_test::write_file(dir / "config/net", base_config);
  router_test::write_file(dir / "config/.other.uci-Ab12Cd", "another package's");
  router_test::write_file(dir / "config/.net.uci-notours", "not a name the store makes");
  pid_t pid = spawn([&] {
    struct rlimit no_core = {0, 0}, limit = {200, 200};
    setrlimit(RLIMIT_CORE, &no_core);
    setrlimit(RLIMIT_FSIZE, &limit);
    uci::Cursor c(dir / "config", dir / "delta");
    if (!c.set("net", "lan", "big", std::string(1000, 'x'))) return 1;
    c.commit("net");
    return 2;  // not reached: SIGXFSZ ends it in the write
  });
  ASSERT_EQ(wait_status(pid), 128 + SIGXFSZ);
  auto leftovers = [&] {
    std::string out;
    DIR *d = opendir((dir / "config").c_str());
    while (struct dirent *e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind(".net.uci-", 0) == 0) out += name + " ";
    }
    closedir(d);
    return out;
  };
  ASSERT_EQ(leftovers().size(), std::string(".net.uci-XXXXXX .net.uci-notours ").size())
      << leftovers();

  uci::Cursor c(dir / "config", dir / "delta");
  ASSERT_TRUE(c.set("net", "lan", "proto", "dhcp"));
  ASSERT_TRUE(c.commit("net"));
  EXPECT_EQ(leftovers(), ".net.uci-notours ");
  EXPECT_EQ(router_test::read_file(dir / "config/.other.uci-Ab12Cd"), "another package's");
  uci::Cursor check(dir / "config", dir / "none");
  const uci::Option *proto = check.find_option("net", "lan", "proto");
  ASSERT_NE(proto, nullptr);
  EXPECT_EQ(proto->values, std::vector<std::string>{"dhcp"});
}

}  // namespace
