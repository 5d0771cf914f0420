// Load generator for the web server benchmark: CLIENTS keep-alive
// connections send the same request back to back for SECONDS and the
// figures of all answers are printed on one line:
//
//   uhttpd-load --port PORT [--clients N] [--seconds S] [--body TEXT]
//               [--header NAME:VALUE]... PATH
//
// A --body makes the request a POST of that text (application/json).
// Prints "N requests, R/s, p50 X ms, p99 Y ms, E failed"; no answer or a
// server error (5xx) counts as failed (the login page answers 403).
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  int port = 0;
  int clients = 32;
  double seconds = 5;
  std::string path;
  std::string body;
  bool post = false;
  httplib::Headers headers;
};

bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "--port" && has_value)
      o->port = std::atoi(argv[++i]);
    else if (arg == "--clients" && has_value)
      o->clients = std::atoi(argv[++i]);
    else if (arg == "--seconds" && has_value)
      o->seconds = std::atof(argv[++i]);
    else if (arg == "--body" && has_value)
      o->body = argv[++i], o->post = true;
    else if (arg == "--header" && has_value) {
      std::string h = argv[++i];
      size_t colon = h.find(':');
      if (colon == std::string::npos) return false;
      o->headers.emplace(h.substr(0, colon), h.substr(colon + 1));
    } else if (arg[0] != '-' && o->path.empty())
      o->path = arg;
    else
      return false;
  }
  return o->port > 0 && o->clients > 0 && o->seconds > 0 && !o->path.empty();
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fprintf(stderr,
                 "usage: uhttpd-load --port PORT [--clients N] [--seconds S] [--body TEXT] "
                 "[--header NAME:VALUE]... PATH\n");
    return 2;
  }
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::duration<double>(o.seconds);
  std::vector<std::vector<double>> latencies(o.clients);
  std::atomic<long> failed{0};
  std::vector<std::thread> threads;
  auto start = clock::now();
  for (int c = 0; c < o.clients; ++c) {
    threads.emplace_back([&, c] {
      httplib::Client client("127.0.0.1", o.port);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(
          true);  // as browsers do: the body must not wait for an acknowledgement
      client.set_read_timeout(30, 0);
      while (clock::now() < end) {
        auto sent = clock::now();
        auto res = o.post ? client.Post(o.path.c_str(), o.headers, o.body, "application/json")
                          : client.Get(o.path.c_str(), o.headers);
        latencies[c].push_back(
            std::chrono::duration<double, std::milli>(clock::now() - sent).count());
        if (!res || res->status >= 500) ++failed;
      }
    });
  }
  for (auto &t : threads) t.join();
  double elapsed = std::chrono::duration<double>(clock::now() - start).count();
  std::vector<double> all;
  for (const auto &l : latencies) all.insert(all.end(), l.begin(), l.end());
  if (all.empty()) {
    std::printf("0 requests\n");
    return 1;
  }
  std::sort(all.begin(), all.end());
  auto at = [&](double q) {
    return all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))];
  };
  std::printf("%zu requests, %.0f/s, p50 %.2f ms, p99 %.2f ms, %ld failed\n", all.size(),
              all.size() / elapsed, at(0.5), at(0.99), failed.load());
  return failed.load() == 0 ? 0 : 1;
}
