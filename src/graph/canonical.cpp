/*
 * Computes the SHA-256 digest of a text with OpenSSL and returns it as upper-case hexadecimal
 * digits.
 */
#include "graph/canonical.h"

#include <stdexcept>

#include <openssl/evp.h>

std::string sha256_hex(std::string const& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("MorseGraph: the SHA-256 digest could not be computed");
  static char const hex[] = "0123456789ABCDEF";
  std::string result(2 * length, '0');
  for (unsigned int i = 0; i < length; ++i) {
    // The high four bits come first: byte 0x3F gives '3', then 'F'.
    result[2 * i] = hex[digest[i] >> 4];
    result[2 * i + 1] = hex[digest[i] & 15];
  }
  return result;
}
