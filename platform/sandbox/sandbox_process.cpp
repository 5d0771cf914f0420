/*
 * Decides from /proc whether a pid is the first process of a router sandbox, and if not, works out
 * which pid the user probably meant. A process is recognised by its name and its position in
 * nested pid namespaces. When that fails, the search goes down to the children and then up through
 * the parents. Each lookup reads /proc afresh, so processes may come and go between them.
 */
#include "sandbox_process.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace sandbox {
namespace {

// The defaults describe a process that could not be read, so callers need no separate error path.
struct ProcessInfo {
  bool exists = false;
  std::string name;
  int parent = 0;
  std::vector<int> namespace_pids;  // NSpid: outermost first, innermost last
};

ProcessInfo read_process(int pid) {
  ProcessInfo info;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    info.exists = true;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    if (key == "Name:") {
      fields >> info.name;
    } else if (key == "PPid:") {
      fields >> info.parent;
    } else if (key == "NSpid:") {
      // "NSpid: 4242 1" gives {4242, 1}: pid 4242 out here, 1 in its own namespace.
      int value;
      while (fields >> value) info.namespace_pids.push_back(value);
    }
  }
  return info;
}

// Pid 1 of a pid namespace of its own, run by router-sandbox.
bool is_supervisor(const ProcessInfo &info) {
  // Two entries mean a nested namespace, which rules out the host's own pid 1 with its single
  // entry.
  return info.exists && info.name == "router-sandbox" && info.namespace_pids.size() >= 2 &&
         info.namespace_pids.back() == 1;
}

bool is_supervisor(int pid) { return is_supervisor(read_process(pid)); }

// The supervisor started by a sandbox's host-side process, 0 if none.
int supervisor_child_of(int pid) {
  int found = 0;
  DIR *proc = opendir("/proc");
  if (!proc) return 0;
  while (dirent *entry = readdir(proc)) {
    // Names such as "self" convert to 0 and are skipped.
    int child = std::atoi(entry->d_name);
    if (child <= 0) continue;
    ProcessInfo info = read_process(child);
    if (info.parent == pid && is_supervisor(info)) {
      found = child;
      break;
    }
  }
  closedir(proc);
  return found;
}

// The supervisor of the sandbox a process runs in, 0 if none.
int supervisor_above(int pid) {
  // A vanished process reports parent 0, which ends the climb. The depth limit guarantees an end
  // even if parents change during it.
  for (int depth = 0; pid > 1 && depth < 4096; ++depth) {
    if (is_supervisor(pid)) return pid;
    pid = read_process(pid).parent;
  }
  return 0;
}

}  // namespace

// Writes *problem only when it returns false.
bool check_supervisor(int pid, std::string *problem) {
  ProcessInfo info = read_process(pid);
  std::string me = std::to_string(pid);
  if (!info.exists) {
    *problem =
        "no process " + me + " is running: give the pid that --pid-file wrote for a running router";
    return false;
  }
  if (is_supervisor(info)) return true;
  if (int supervisor = supervisor_child_of(pid)) {
    *problem = me + " is the host side of a router sandbox: give its supervisor, " +
               std::to_string(supervisor) + " (the pid that --pid-file wrote)";
    return false;
  }
  if (int supervisor = supervisor_above(pid)) {
    *problem = me + " (" + info.name + ") runs inside the router whose supervisor is " +
               std::to_string(supervisor) + ": give " + std::to_string(supervisor);
    return false;
  }
  *problem = me + " (" + info.name +
             ") is not a router sandbox: give the pid that --pid-file wrote for a running router";
  return false;
}

}  // namespace sandbox
