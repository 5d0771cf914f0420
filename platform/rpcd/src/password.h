// Password checks against crypt(3) hashes and the system's shadow file.
#pragma once

#include <string>

namespace rpcd {

// Hash field of `user` in a shadow(5) file; false when the file cannot be
// read or has no such user.
bool shadow_hash(const std::string &shadow_path, const std::string &user, std::string *hash);

// True when `password` fits `hash`. An empty hash is an account without a
// password: only the empty password fits it. A hash starting with "!" or
// "*" is a locked account: nothing fits. Every check, whatever the hash,
// costs one SHA-512 crypt at least, so the reply time does not tell an
// account without a usable hash (or, through unusable_hash_check, an
// unknown user) from one with a password.
bool password_matches(const std::string &hash, const std::string &password);

// Spends the work of one check for a login that has no hash to check.
void unusable_hash_check(const std::string &password);

}  // namespace rpcd
