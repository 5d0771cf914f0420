// set-root-password: sets root's password in /etc/shadow to the value of
// the environment variable ROUTER_PASSWORD (the simulated router's boot
// passes it in). Does nothing when the variable is unset. The password is
// never taken from the command line, where other processes could see it.
#include <crypt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

int main(int argc, char **argv) {
  const char *shadow = argc > 1 ? argv[1] : "/etc/shadow";
  const char *password = std::getenv("ROUTER_PASSWORD");
  if (!password) return 0;

  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  auto data = std::make_unique<crypt_data>();
  const char *hash = nullptr;
  if (crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt))
    hash = crypt_r(password, salt, data.get());
  if (!hash || hash[0] == '*') {
    std::fprintf(stderr, "set-root-password: cannot hash the password\n");
    return 1;
  }

  std::ifstream in(shadow);
  if (!in) {
    std::fprintf(stderr, "set-root-password: cannot read %s\n", shadow);
    return 1;
  }
  std::ostringstream out;
  std::string line;
  bool found = false;
  while (std::getline(in, line)) {
    if (line.compare(0, 5, "root:") == 0) {
      size_t end = line.find(':', 5);
      line = "root:" + std::string(hash) + (end == std::string::npos ? "" : line.substr(end));
      found = true;
    }
    out << line << '\n';
  }
  in.close();
  if (!found) {
    std::fprintf(stderr, "set-root-password: %s has no root entry\n", shadow);
    return 1;
  }

  // Replace the file in one step so a reader never sees half of it.
  std::string temporary = std::string(shadow) + "+";
  mode_t old_mask = umask(077);
  std::ofstream file(temporary, std::ios::trunc);
  umask(old_mask);
  file << out.str();
  file.close();
  if (!file || rename(temporary.c_str(), shadow) != 0) {
    unlink(temporary.c_str());
    std::fprintf(stderr, "set-root-password: cannot write %s\n", shadow);
    return 1;
  }
  return 0;
}
