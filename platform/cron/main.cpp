// crond: runs the commands of the root crontab (DIR/root, default
// /etc/crontabs/root) at their times. The crontab is read once at start; a
// restart of the service picks up changes.
//
//   crond [-c DIR]                          run in the foreground (the service manager keeps it)
//   crond [-c DIR] -n 'YYYY-MM-DD HH:MM'    print "LINE COMMAND" for each line due at that local
//   time crond [-c DIR] -r LINE                  run the command on line LINE of the crontab once,
//   now,
//                                           in the foreground; exits with its status
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>

#include <platform/text.h>

#include "crontab.h"
#include "jobs.h"

namespace {

volatile sig_atomic_t stop_requested = 0;

void on_stop_signal(int) { stop_requested = 1; }

void usage() {
  std::fprintf(stderr,
               "usage: crond [-c DIR] [-n 'YYYY-MM-DD HH:MM' | -r LINE]\n"
               "  -c DIR   crontab directory (default /etc/crontabs); the table is DIR/root\n"
               "  -n TIME  print the lines due at that local time and exit\n"
               "  -r LINE  run the command on line LINE now, in the foreground\n");
}

// A missing crontab is an empty one: no service has written lines yet.
std::string read_crontab(const std::string &path) { return platform::read_file(path).value_or(""); }

cron::Crontab load(const std::string &path, bool report) {
  cron::Crontab crontab = cron::parse_crontab(read_crontab(path));
  if (report)
    for (const cron::ParseError &error : crontab.errors)
      std::fprintf(stderr, "crond: %s:%d: %s, line ignored\n", path.c_str(), error.line,
                   error.message.c_str());
  return crontab;
}

int print_due(const std::string &path, const char *when_text) {
  std::tm when{};
  const char *end = strptime(when_text, "%Y-%m-%d %H:%M", &when);
  if (!end || *end) {
    std::fprintf(stderr, "crond: bad time \"%s\", expected YYYY-MM-DD HH:MM\n", when_text);
    return 1;
  }
  when.tm_isdst = -1;
  std::mktime(&when);  // fills in the day of the week
  for (const cron::Entry &entry : load(path, true).entries)
    if (cron::is_due(entry, when)) std::printf("%d %s\n", entry.line, entry.command.c_str());
  return 0;
}

int run_line(const std::string &path, const char *line_text) {
  char *end = nullptr;
  long wanted = std::strtol(line_text, &end, 10);
  if (!*line_text || *end || wanted < 1) {
    std::fprintf(stderr, "crond: bad line number \"%s\"\n", line_text);
    return 1;
  }
  std::istringstream lines(read_crontab(path));
  std::string line;
  for (long number = 1; std::getline(lines, line); ++number) {
    if (number != wanted) continue;
    cron::Entry entry;
    std::string error;
    if (!cron::parse_line(line, static_cast<int>(number), &entry, &error)) {
      std::fprintf(stderr, "crond: %s:%ld: %s\n", path.c_str(), number, error.c_str());
      return 1;
    }
    return cron::run_job_now(entry.command);
  }
  std::fprintf(stderr, "crond: %s has no line %ld\n", path.c_str(), wanted);
  return 1;
}

// Sleeps until the start of the next minute; false when asked to stop.
bool sleep_until(time_t target) {
  for (;;) {
    if (stop_requested) return false;
    time_t now = time(nullptr);
    if (now >= target) return true;
    timespec pause{target - now > 1 ? 1 : target - now, 0};
    nanosleep(&pause, nullptr);
    cron::reap_jobs();
  }
}

int run_daemon(const std::string &path) {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // Progress lines go to the system log through a pipe: one line at a time.
  setvbuf(stdout, nullptr, _IOLBF, 0);

  cron::Crontab crontab = load(path, true);
  std::printf("crond: %zu lines loaded from %s\n", crontab.entries.size(), path.c_str());

  time_t last_minute = time(nullptr) / 60 * 60;  // the minute we started in is not run
  while (sleep_until(last_minute + 60)) {
    time_t minute = time(nullptr) / 60 * 60;
    if (minute <= last_minute) continue;  // clock went back: never run a minute twice
    last_minute = minute;
    std::tm when{};
    localtime_r(&minute, &when);
    for (const cron::Entry &entry : crontab.entries) {
      if (!cron::is_due(entry, when)) continue;
      std::printf("crond: running line %d: %s\n", entry.line, entry.command.c_str());
      if (cron::start_job(entry.command) < 0)
        std::fprintf(stderr, "crond: cannot start line %d: %s\n", entry.line, std::strerror(errno));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = "/etc/crontabs";
  const char *due_time = nullptr;
  const char *run_line_text = nullptr;
  int option;
  while ((option = getopt(argc, argv, "c:n:r:h")) != -1) {
    switch (option) {
      case 'c': dir = optarg; break;
      case 'n': due_time = optarg; break;
      case 'r': run_line_text = optarg; break;
      default: usage(); return option == 'h' ? 0 : 1;
    }
  }
  if (optind != argc || (due_time && run_line_text)) {
    usage();
    return 1;
  }
  std::string path = dir + "/root";
  cron::prepare_job_environment();
  if (due_time) return print_due(path, due_time);
  if (run_line_text) return run_line(path, run_line_text);
  return run_daemon(path);
}
