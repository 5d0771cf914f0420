// logread: prints the system log.
//   logread [-f] [-e PATTERN]   -f keeps following new lines, -e keeps only
//                               lines whose "TAG: MSG" part matches the
//                               extended regular expression PATTERN
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const char *const log_file = "/var/log/messages";

// The part after "<date> <facility>.<level> " (5 blank-separated date words).
std::string tagged_part(const std::string &line) {
  size_t at = 0;
  for (int field = 0; field < 6 && at != std::string::npos; ++field) {
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) break;
    at = line.find(' ', at);
  }
  return at == std::string::npos ? std::string() : line.substr(at + 1);
}

class LineFilter {
 public:
  bool set_pattern(const char *pattern) {
    if (regcomp(&regex_, pattern, REG_EXTENDED | REG_NOSUB) != 0) return false;
    active_ = true;
    return true;
  }
  bool accepts(const std::string &line) const {
    return !active_ || regexec(&regex_, tagged_part(line).c_str(), 0, nullptr, 0) == 0;
  }

 private:
  regex_t regex_{};
  bool active_ = false;
};

// Prints complete lines from `in` starting at *offset; keeps a partial last
// line for the next round.
void print_new_lines(std::ifstream &in, std::streamoff *offset, const LineFilter &filter) {
  in.clear();
  in.seekg(*offset);
  std::string line;
  while (std::getline(in, line)) {
    if (in.eof()) break;  // no line end yet
    *offset += static_cast<std::streamoff>(line.size()) + 1;
    if (filter.accepts(line)) std::cout << line << '\n';
  }
  std::cout.flush();
}

}  // namespace

int main(int argc, char **argv) {
  bool follow = false;
  LineFilter filter;
  int opt;
  while ((opt = getopt(argc, argv, "fe:")) != -1) {
    switch (opt) {
      case 'f': follow = true; break;
      case 'e':
        if (!filter.set_pattern(optarg)) {
          fprintf(stderr, "logread: invalid pattern: %s\n", optarg);
          return 2;
        }
        break;
      default: fprintf(stderr, "Usage: logread [-f] [-e PATTERN]\n"); return 2;
    }
  }

  std::streamoff offset = 0;
  ino_t inode = 0;
  for (;;) {
    struct stat st {};
    if (stat(log_file, &st) == 0) {
      if (st.st_ino != inode || st.st_size < offset) offset = 0;  // replaced or truncated
      inode = st.st_ino;
      std::ifstream in(log_file, std::ios::binary);
      if (in) print_new_lines(in, &offset, filter);
    }
    if (!follow) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return 0;
}
