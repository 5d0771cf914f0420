// Fixtures shared by the RPC server's tests: a scratch directory, files in
// it, and JSON in and out of the objects' methods.
#pragma once

#include <json-c/json.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace rpcd_test {

class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/rpcd-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~ScratchDir() {
    std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot remove %s\n", path_.c_str());
  }
  const std::string &path() const { return path_; }
  std::string operator/(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline void write_file(const std::string &path, const std::string &text, mode_t mode = 0644) {
  std::string dir = path.substr(0, path.rfind('/'));
  std::string command = "mkdir -p '" + dir + "'";
  if (std::system(command.c_str()) != 0) return;
  std::ofstream(path) << text;
  chmod(path.c_str(), mode);
}

inline std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Parses JSON text written in a test; the caller puts the result.
inline json_object *json(const std::string &text) { return json_tokener_parse(text.c_str()); }

inline std::string text_of(json_object *o) {
  return o ? json_object_to_json_string_ext(o, JSON_C_TO_STRING_PLAIN) : "null";
}

inline json_object *member(json_object *o, const char *key) {
  json_object *value = nullptr;
  json_object_object_get_ex(o, key, &value);
  return value;
}

}  // namespace rpcd_test
