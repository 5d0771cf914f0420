// Files of the C++ tests of every component: a scratch directory for one
// test, removed with everything in it, and whole files written and read.
// Header only; link `router-test-files`.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace router_test {

// A new directory /tmp/NAME-XXXXXX; "" when it cannot be made.
inline std::string make_scratch_dir(const std::string &name) {
  std::string pattern = "/tmp/" + name + "-XXXXXX";
  return mkdtemp(&pattern[0]) ? pattern : std::string();
}

// `path` with everything in it (nothing for "").
inline void remove_tree(const std::string &path) {
  std::error_code ignored;
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

// A scratch directory that lives as long as the object.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string &name = "router-test") : path_(make_scratch_dir(name)) {}
  ~ScratchDir() { remove_tree(path_); }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  // Empty when the directory could not be made.
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// `text` as the whole of `path`, its directories made first, with `mode`.
inline void write_file(const std::string &path, const std::string &text, mode_t mode = 0644) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  chmod(path.c_str(), mode);
}

// The whole of `path`; "" when it cannot be read.
inline std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace router_test
