/*
 * Finds a user's hash in a shadow file and tests a password by hashing it again with the stored
 * hash's own settings. The two steps are separate, so a hash from elsewhere can be tested too.
 */
#include "password.h"

#include <crypt.h>

#include <fstream>
#include <memory>

namespace rpcd {

bool shadow_hash(const std::string &shadow_path, const std::string &user, std::string *hash) {
  std::ifstream in(shadow_path);
  std::string line;
  while (std::getline(in, line)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || line.compare(0, colon, user) != 0 || colon != user.size())
      continue;
    // The hash ends at the second colon: "root:HASH:19000:" gives "HASH".
    size_t end = line.find(':', colon + 1);
    *hash = line.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
    return true;
  }
  return false;
}

bool password_matches(const std::string &hash, const std::string &password) {
  if (hash.empty()) return password.empty();
  if (hash[0] == '!' || hash[0] == '*') return false;
  // crypt_data is large, so it lives on the heap.
  auto data = std::make_unique<crypt_data>();
  const char *computed = crypt_r(password.c_str(), hash.c_str(), data.get());
  // crypt_r may report failure by a string starting with "*" instead of null.
  if (!computed || computed[0] == '*') return false;
  std::string result = computed;
  if (result.size() != hash.size()) return false;
  // Compare in constant time so the reply time says nothing about the hash.
  unsigned char diff = 0;
  for (size_t i = 0; i < hash.size(); ++i)
    diff |= static_cast<unsigned char>(result[i] ^ hash[i]);
  return diff == 0;
}

}  // namespace rpcd
