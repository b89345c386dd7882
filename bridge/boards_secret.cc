// Board secrets are kept as yescrypt hashes through libxcrypt's crypt(3),
// the scheme Debian itself uses for login passwords: salted, deliberately
// slow and memory-hard, with the method, cost and salt inside the hash
// string, so a boards file that leaks gives no secret away cheaply.
#include <crypt.h>

#include <cerrno>
#include <cstring>

#include "bridge/boards.h"

namespace {

bool SameBytes(const char* a, const char* b) {
  const std::size_t n = std::strlen(a);
  if (n != std::strlen(b)) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < n; ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

bool SecretMatchesFormat(const std::string& hash) {
  return crypt_checksalt(hash.c_str()) == CRYPT_SALT_OK;
}

std::string HashSecret(const std::string& secret, std::string& error) {
  if (secret.empty()) {
    error = "an empty secret";
    return "";
  }
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$y$", 0, nullptr, 0, salt, sizeof salt) == nullptr) {
    error = std::string("cannot make a salt: ") + std::strerror(errno);
    return "";
  }
  crypt_data data{};
  const char* hash = crypt_rn(secret.c_str(), salt, &data, sizeof data);
  if (hash == nullptr || hash[0] == '*') {
    error = "cannot hash the secret";
    return "";
  }
  return hash;
}

bool SecretMatches(const std::string& secret, const std::string& hash) {
  crypt_data data{};
  const char* made = crypt_rn(secret.c_str(), hash.c_str(), &data, sizeof data);
  return made != nullptr && made[0] != '*' && SameBytes(made, hash.c_str());
}
