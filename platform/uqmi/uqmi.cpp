// uqmi: the QMI client tool, as far as the `qmi` protocol handler uses it.
//
//   uqmi [-s] -d DEVICE [--set-client-id wds,N] ACTION...
//
// Actions: --get-pin-status, --verify-pin1 PIN, --get-client-id wds,
// --release-client-id wds, --start-network with --apn, --auth-type,
// --username, --password and --ip-family, --stop-network HANDLE,
// --get-data-status, --get-current-settings. Each prints its result on one
// line (JSON, a number, or a quoted text) and the tool exits 0; a refused
// request prints the reason as a quoted text and exits 1.
//
// The control device here is the simulated modem's: requests go to it as
// one JSON object per line (see platform/modem-sim), not as QMI messages.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <json-c/json.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int answer_timeout_ms = 10000;

int open_device(const char *path) {
  int fd = open(path, O_RDWR | O_NOCTTY);
  if (fd < 0) return -1;
  struct termios settings;
  if (tcgetattr(fd, &settings) == 0) {
    cfmakeraw(&settings);
    tcsetattr(fd, TCSANOW, &settings);
  }
  tcflush(fd, TCIFLUSH);  // an answer someone gave up on is not ours
  return fd;
}

bool write_line(int fd, const std::string &line) {
  std::string data = line + "\n";
  const char *p = data.data();
  size_t left = data.size();
  while (left) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool read_line(int fd, std::string *line) {
  line->clear();
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    if (waited >= answer_timeout_ms) return false;
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(answer_timeout_ms - waited));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char c;
    ssize_t n = read(fd, &c, 1);
    if (n <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

// One request to the control device; its answer object, or nullptr (with
// the reason in *error).
json_object *exchange(int fd, json_object *request, std::string *error) {
  std::string text = json_object_to_json_string_ext(request, JSON_C_TO_STRING_PLAIN);
  json_object_put(request);
  std::string line;
  if (!write_line(fd, text) || !read_line(fd, &line)) {
    *error = "Request timed out";
    return nullptr;
  }
  json_object *answer = json_tokener_parse(line.c_str());
  json_object *reason = nullptr;
  if (!answer || !json_object_is_type(answer, json_type_object)) {
    json_object_put(answer);
    *error = "Invalid answer";
    return nullptr;
  }
  if (json_object_object_get_ex(answer, "error", &reason)) {
    *error = json_object_get_string(reason);
    json_object_put(answer);
    return nullptr;
  }
  return answer;
}

json_object *request_named(const char *name) {
  json_object *request = json_object_new_object();
  json_object_object_add(request, "request", json_object_new_string(name));
  return request;
}

void add_text(json_object *object, const char *name, const std::string &value) {
  json_object_object_add(object, name, json_object_new_string(value.c_str()));
}

void print_text(const std::string &text) {
  json_object *value = json_object_new_string(text.c_str());
  printf("%s\n", json_object_to_json_string_ext(value, JSON_C_TO_STRING_PLAIN));
  json_object_put(value);
}

int usage() {
  fprintf(stderr,
          "usage: uqmi [-s] -d DEVICE [--set-client-id wds,N] ACTION...\n"
          "  --get-pin-status | --verify-pin1 PIN | --get-client-id wds | --release-client-id wds\n"
          "  --start-network [--apn APN] [--auth-type pap|chap|both|none] [--username NAME]\n"
          "                  [--password PASSWORD] [--ip-family ipv4|ipv6|unspecified]\n"
          "  --stop-network HANDLE | --get-data-status | --get-current-settings\n");
  return 2;
}

struct options {
  const char *device = nullptr;
  int client_id = 0;
  std::string apn, auth = "none", username, password, ip_family = "ipv4";
};

// Runs one action; returns the exit status.
int run_action(int fd, const options &o, const std::string &action, const char *argument) {
  json_object *request = nullptr;
  if (action == "--get-pin-status")
    request = request_named("get-pin-status");
  else if (action == "--verify-pin1") {
    request = request_named("verify-pin1");
    add_text(request, "pin", argument);
  } else if (action == "--get-client-id") {
    request = request_named("get-client-id");
    add_text(request, "service", argument);
  } else if (action == "--release-client-id") {
    request = request_named("release-client-id");
    json_object_object_add(request, "client_id", json_object_new_int(o.client_id));
  } else if (action == "--start-network") {
    request = request_named("start-network");
    json_object_object_add(request, "client_id", json_object_new_int(o.client_id));
    add_text(request, "apn", o.apn);
    add_text(request, "auth", o.auth);
    add_text(request, "username", o.username);
    add_text(request, "password", o.password);
    add_text(request, "ip_family", o.ip_family);
  } else if (action == "--stop-network") {
    request = request_named("stop-network");
    json_object_object_add(request, "handle", json_object_new_int64(strtoll(argument, nullptr, 0)));
  } else if (action == "--get-data-status")
    request = request_named("get-data-status");
  else if (action == "--get-current-settings")
    request = request_named("get-current-settings");
  else
    return usage();

  std::string error;
  json_object *answer = exchange(fd, request, &error);
  if (!answer) {
    print_text(error);
    return 1;
  }
  json_object *value = nullptr;
  if (action == "--get-client-id" && json_object_object_get_ex(answer, "client_id", &value))
    printf("%d\n", json_object_get_int(value));
  else if (action == "--start-network" && json_object_object_get_ex(answer, "handle", &value))
    printf("%lld\n", static_cast<long long>(json_object_get_int64(value)));
  else if (action == "--get-data-status" && json_object_object_get_ex(answer, "status", &value))
    print_text(json_object_get_string(value));
  else if (json_object_object_length(answer) > 0)
    printf("%s\n", json_object_to_json_string_ext(answer, JSON_C_TO_STRING_PLAIN));
  json_object_put(answer);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  options o;
  std::vector<std::pair<std::string, const char *>> actions;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
    bool takes_value = arg == "-d" || arg == "--device" || arg == "--set-client-id" ||
                       arg == "--apn" || arg == "--auth-type" || arg == "--username" ||
                       arg == "--password" || arg == "--ip-family" || arg == "--verify-pin1" ||
                       arg == "--get-client-id" || arg == "--release-client-id" ||
                       arg == "--stop-network";
    if (takes_value && !next) return usage();
    if (arg == "-s" || arg == "--single") continue;
    if (arg == "-d" || arg == "--device")
      o.device = next;
    else if (arg == "--set-client-id") {
      const char *comma = strchr(next, ',');
      if (strncmp(next, "wds,", 4) != 0 || !comma) return usage();
      o.client_id = atoi(comma + 1);
    } else if (arg == "--apn")
      o.apn = next;
    else if (arg == "--auth-type")
      o.auth = next;
    else if (arg == "--username")
      o.username = next;
    else if (arg == "--password")
      o.password = next;
    else if (arg == "--ip-family")
      o.ip_family = next;
    else if (arg.rfind("--", 0) == 0) {
      actions.emplace_back(arg, takes_value ? next : "");
      if (!takes_value) continue;
    } else
      return usage();
    i++;
  }
  if (!o.device || actions.empty()) return usage();
  int fd = open_device(o.device);
  if (fd < 0) {
    print_text(std::string("Failed to open device: ") + strerror(errno));
    return 1;
  }
  int status = 0;
  for (const auto &action : actions)
    if ((status = run_action(fd, o, action.first, action.second)) != 0) break;
  close(fd);
  return status;
}
