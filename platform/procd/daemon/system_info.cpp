/*
 * Builds the two JSON replies of the `system` bus object, one describing the device and its
 * release, the other its current time, load and memory. Each call reads the kernel's and the
 * files' values afresh and keeps nothing between calls. The caller owns the returned object.
 * Missing files give empty strings, a zero or an omitted block instead of an error.
 */
#include "system_info.h"

#include "text_files.h"

#include <platform/text.h>

#include <ctime>
#include <map>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace procd {
namespace {

void add_string(json_object *object, const char *key, const std::string &value) {
  json_object_object_add(object, key, json_object_new_string(value.c_str()));
}

// The CPU's description: "system type" on MIPS, "model name" elsewhere.
std::string system_type() {
  // Holds the first match only, since the file repeats these lines for each processor. A "system
  // type" line wins wherever it stands.
  std::string fallback;
  for (const std::string &line : read_lines("/proc/cpuinfo")) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = platform::trim(line.substr(0, colon));
    std::string value = platform::trim(line.substr(colon + 1));
    if (key == "system type") return value;
    if (fallback.empty() && (key == "model name" || key == "Processor")) fallback = value;
  }
  return fallback;
}

// /proc/meminfo value in bytes (the file gives kB).
uint64_t meminfo(const std::string &name) {
  for (const std::string &line : read_lines("/proc/meminfo")) {
    // The colon is part of the comparison, so a name that merely begins a longer one does not
    // match. For "Cached: 2048 kB" the number parser stops at the space, giving 2048 * 1024 =
    // 2097152.
    if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
    return std::stoull(platform::trim(line.substr(name.size() + 1))) * 1024;
  }
  return 0;
}

}  // namespace

json_object *system_board() {
  json_object *reply = json_object_new_object();
  char host[256] = "";
  // The last byte stays zero, so a name cut to fit is still terminated.
  gethostname(host, sizeof host - 1);
  utsname uts{};
  uname(&uts);
  add_string(reply, "kernel", uts.release);
  add_string(reply, "hostname", host);
  add_string(reply, "system", system_type());
  add_string(reply, "model", platform::trim(platform::read_file(model_file).value_or("")));
  add_string(reply, "board_name",
             platform::trim(platform::read_file(board_name_file).value_or("")));

  std::map<std::string, std::string> release = read_shell_assignments(release_file);
  if (!release.empty()) {
    json_object *block = json_object_new_object();
    static const std::pair<const char *, const char *> fields[] = {
        {"distribution", "DISTRIB_ID"},
        {"version", "DISTRIB_RELEASE"},
        {"revision", "DISTRIB_REVISION"},
        {"target", "DISTRIB_TARGET"},
        {"description", "DISTRIB_DESCRIPTION"}};
    // A variable missing from the file is reported as an empty string, so the block has all its
    // keys whenever it is present.
    for (auto &[key, variable] : fields) add_string(block, key, release[variable]);
    json_object_object_add(reply, "release", block);
  }
  return reply;
}

json_object *system_info() {
  json_object *reply = json_object_new_object();
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // Seconds since the epoch shifted by the zone's offset: one hour east of UTC, 1000 becomes 4600.
  json_object_object_add(reply, "localtime", json_object_new_int64(now + local.tm_gmtoff));

  struct sysinfo si {};
  sysinfo(&si);
  json_object_object_add(reply, "uptime", json_object_new_int64(si.uptime));
  json_object *load = json_object_new_array();
  // The kernel's fixed-point values are passed on unscaled; a load of 1.00 appears as 65536.
  for (unsigned long l : si.loads)
    json_object_array_add(load, json_object_new_int64(static_cast<int64_t>(l)));
  json_object_object_add(reply, "load", load);

  // sysinfo counts memory in units of mem_unit bytes, and 0 is taken as 1. The 64-bit type keeps
  // the products from overflowing where long has 32 bits.
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  json_object *memory = json_object_new_object();
  json_object_object_add(memory, "total",
                         json_object_new_int64(static_cast<int64_t>(si.totalram * unit)));
  json_object_object_add(memory, "free",
                         json_object_new_int64(static_cast<int64_t>(si.freeram * unit)));
  json_object_object_add(memory, "shared",
                         json_object_new_int64(static_cast<int64_t>(si.sharedram * unit)));
  json_object_object_add(memory, "buffered",
                         json_object_new_int64(static_cast<int64_t>(si.bufferram * unit)));
  // sysinfo() has no field for this or for the page cache, so both come from /proc/meminfo.
  json_object_object_add(memory, "available",
                         json_object_new_int64(static_cast<int64_t>(meminfo("MemAvailable"))));
  json_object_object_add(memory, "cached",
                         json_object_new_int64(static_cast<int64_t>(meminfo("Cached"))));
  json_object_object_add(reply, "memory", memory);
  return reply;
}

}  // namespace procd
