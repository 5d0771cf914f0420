// Password checks against crypt(3) hashes and the system's shadow file.
#pragma once

#include <string>

namespace rpcd {

// Hash field of `user` in a shadow(5) file; false when the file cannot be
// read or has no such user.
bool shadow_hash(const std::string &shadow_path, const std::string &user, std::string *hash);

// True when `password` fits `hash`. An empty hash is an account without a
// password: only the empty password fits it. A hash starting with "!" or
// "*" is a locked account: nothing fits.
bool password_matches(const std::string &hash, const std::string &password);

}  // namespace rpcd
