#include "password.h"

#include <crypt.h>

#include <fstream>
#include <memory>

namespace rpcd {
namespace {

// SHA-512 with the default rounds, as root's password is set: the work of
// checking a real password.
constexpr const char *kStandInSetting = "$6$rpcdstandinsalt$";

// crypt(3) of `password` with `setting`; empty when that fails.
std::string crypt_text(const std::string &password, const char *setting) {
  auto data = std::make_unique<crypt_data>();
  const char *computed = crypt_r(password.c_str(), setting, data.get());
  return computed && computed[0] != '*' ? std::string(computed) : std::string();
}

}  // namespace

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

void unusable_hash_check(const std::string &password) { crypt_text(password, kStandInSetting); }

bool password_matches(const std::string &hash, const std::string &password) {
  if (password.find('\0') != std::string::npos) {
    unusable_hash_check(password);
    return false;  // crypt(3) would see only the text before it
  }
  if (hash.empty() || hash[0] == '!' || hash[0] == '*') {
    unusable_hash_check(password);
    return hash.empty() && password.empty();
  }
  std::string result = crypt_text(password, hash.c_str());
  if (result.size() != hash.size()) return false;
  // Compare in constant time so the reply time says nothing about the hash.
  unsigned char diff = 0;
  for (size_t i = 0; i < hash.size(); ++i) diff |= static_cast<unsigned char>(result[i] ^ hash[i]);
  return diff == 0;
}

}  // namespace rpcd
