// Memory of the simulated router's long-running daemons: run inside a
// booted router, it sends a burst of page and RPC requests to the web
// server, as browsers on the status page would, then prints each daemon's
// resident (RSS) and private (USS) memory against the router's goals: a
// stand-in of the platform under 4 MiB resident, a daemon of the system
// itself under 1 MiB private.
#include <httplib.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kRequests = 1000;
constexpr int kClients = 4;
constexpr long kStandInRssGoalKib = 4 * 1024;
constexpr long kSystemUssGoalKib = 1024;

// The system's own daemons; every other daemon of the router is a stand-in
// of the platform.
const std::set<std::string> kSystemDaemons = {"cellulard2", "ledman", "ipsec-status",
                                              "modbus-rtu-to-tcp"};

// Where several processes share a name, the argument after this option
// tells them apart.
const std::map<std::string, std::string> kRoleOption = {{"cellulard2", "-n"},
                                                        {"modem-sim", "--type"}};

struct Memory {
  long rss_kib = 0;
  long uss_kib = 0;
  int threads = 0;
};

struct Daemon {
  int pid;
  std::string name;
  std::string label;
  Memory before;  // after the boot, before the burst
  Memory after;   // after the burst
};

std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value in kB of each "Key:" line named in `keys`, added up.
long sum_fields(const std::string &text, std::initializer_list<const char *> keys) {
  long total = 0;
  std::istringstream lines(text);
  std::string key;
  long value;
  while (lines >> key) {
    for (const char *wanted : keys) {
      if (key == std::string(wanted) + ":" && lines >> value) total += value;
    }
    lines.ignore(1 << 20, '\n');
  }
  return total;
}

Memory read_memory(int pid) {
  std::string base = "/proc/" + std::to_string(pid);
  std::string rollup = read_file(base + "/smaps_rollup");
  Memory m;
  m.rss_kib = sum_fields(rollup, {"Rss"});
  m.uss_kib = sum_fields(rollup, {"Private_Clean", "Private_Dirty"});
  m.threads = static_cast<int>(sum_fields(read_file(base + "/status"), {"Threads"}));
  return m;
}

std::vector<std::string> command_line(int pid) {
  std::string text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  std::string arg;
  for (char c : text) {
    if (c) {
      arg += c;
    } else {
      args.push_back(arg);
      arg.clear();
    }
  }
  return args;
}

std::string label_of(const std::string &name, int pid) {
  auto option = kRoleOption.find(name);
  if (option == kRoleOption.end()) return name;
  std::vector<std::string> args = command_line(pid);
  for (size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != option->second) continue;
    std::string role = args[i + 1];
    role.erase(role.find_last_not_of('_') + 1);  // names padded for renaming
    return name + " " + role;
  }
  return name;
}

std::string process_name(int pid) {
  std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
  return name.substr(0, name.find('\n'));
}

// The parent's pid, 0 when the process is gone. The name in /proc/PID/stat
// is in parentheses and may hold blanks: the fields follow its last ")".
int parent_of(int pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  if (end == std::string::npos) return 0;
  std::istringstream fields(stat.substr(end + 1));
  std::string state;
  int parent = 0;
  fields >> state >> parent;
  return parent;
}

// Whether an ancestor of the process is named `name`.
bool runs_under(int pid, const std::string &name) {
  for (int p = parent_of(pid); p > 1; p = parent_of(p))
    if (process_name(p) == name) return true;
  return false;
}

// Every process of the router but pid 1 (the sandbox's supervisor), this
// benchmark, and what the network manager runs for the interfaces: the
// modems' set-up steps and protocol commands (gcom, pppd, chat and their
// shells) are Debian's programs at work, not daemons.
std::vector<Daemon> list_daemons() {
  std::vector<Daemon> daemons;
  DIR *proc = opendir("/proc");
  while (dirent *entry = proc ? readdir(proc) : nullptr) {
    int pid = std::atoi(entry->d_name);
    if (pid <= 1 || pid == getpid()) continue;
    std::string name = process_name(pid);
    if (name.empty() || runs_under(pid, "netifd")) continue;
    daemons.push_back({pid, name, label_of(name, pid), read_memory(pid), {}});
  }
  if (proc) closedir(proc);
  std::sort(daemons.begin(), daemons.end(),
            [](const Daemon &a, const Daemon &b) { return a.pid < b.pid; });
  return daemons;
}

std::string rpc(const std::string &sid, const std::string &object, const std::string &method,
                const std::string &args) {
  return "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"call\",\"params\":[\"" + sid + "\",\"" +
         object + "\",\"" + method + "\"," + args + "]}";
}

// Logs in through the login form, as a browser does; the session id from
// its cookie, "" when that failed.
std::string login(httplib::Client &client) {
  const char *password = std::getenv("ROUTER_PASSWORD");
  httplib::Params form = {{"luci_username", "root"}, {"luci_password", password ? password : ""}};
  for (int attempt = 0; attempt < 300; ++attempt) {
    auto res = client.Post("/cgi-bin/luci/", form);
    if (res) {
      for (const auto &header : res->headers) {
        if (header.first != "Set-Cookie" || header.second.rfind("sysauth=", 0) != 0) continue;
        std::string value = header.second.substr(8);
        return value.substr(0, value.find(';'));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return "";
}

struct Burst {
  std::atomic<int> pages{0};
  std::atomic<int> calls{0};
  std::atomic<int> failed{0};
  double seconds = 0;
};

// Each client is one browser on the status page: the page, then the calls
// its poll cycle makes, again and again.
void run_burst(const std::string &sid, Burst *burst) {
  const std::vector<std::string> calls = {
      rpc(sid, "system", "board", "{}"),
      rpc(sid, "system", "info", "{}"),
      rpc(sid, "cellular", "status", "{}"),
  };
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", 8080);
      client.set_keep_alive(true);
      client.set_read_timeout(30, 0);
      httplib::Headers cookie = {{"Cookie", "sysauth=" + sid}};
      for (int i = c; i < kRequests; i += kClients) {
        bool page = i % (calls.size() + 1) == 0;
        auto res = page ? client.Get("/cgi-bin/luci/admin/status/overview", cookie)
                        : client.Post("/ubus", calls[i % calls.size()], "application/json");
        (page ? burst->pages : burst->calls)++;
        if (!res || res->status != 200) burst->failed++;
      }
    });
  }
  for (std::thread &client : clients) client.join();
  burst->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_table(const std::vector<Daemon> &daemons, const Burst &burst) {
  std::printf(
      "memory: daemons of the simulated router after %d requests (%d pages, %d RPC calls, %d "
      "clients, "
      "%.1f s, %d failed)\n",
      burst.pages.load() + burst.calls.load(), burst.pages.load(), burst.calls.load(), kClients,
      burst.seconds, burst.failed.load());
  std::printf("  %-22s %5s %7s %11s %11s %11s  %s\n", "daemon", "pid", "threads", "RSS before",
              "RSS after", "USS after", "goal");
  for (const Daemon &d : daemons) {
    bool system = kSystemDaemons.count(d.name) > 0;
    bool met = system ? d.after.uss_kib < kSystemUssGoalKib : d.after.rss_kib < kStandInRssGoalKib;
    std::printf("  %-22s %5d %7d %7ld KiB %7ld KiB %7ld KiB  %s %s\n", d.label.c_str(), d.pid,
                d.after.threads, d.before.rss_kib, d.after.rss_kib, d.after.uss_kib,
                system ? "USS < 1 MiB (system)  " : "RSS < 4 MiB (stand-in)", met ? "ok" : "OVER");
  }
}

}  // namespace

int main() {
  httplib::Client client("127.0.0.1", 8080);
  std::string sid = login(client);
  if (sid.empty()) {
    std::fprintf(stderr, "memory bench: cannot log in through the web server on 127.0.0.1:8080\n");
    return 1;
  }
  std::vector<Daemon> daemons = list_daemons();
  Burst burst;
  run_burst(sid, &burst);
  // Daemons that were there at boot and still are: the long-running ones.
  std::vector<Daemon> kept;
  for (Daemon &d : daemons) {
    if (process_name(d.pid) != d.name) continue;
    d.after = read_memory(d.pid);
    kept.push_back(d);
  }
  print_table(kept, burst);
  return 0;
}
