/*
 * Hashes a text in OpenSSL's init, update and final steps and spells the digest bytes as
 * hexadecimal digits. A failure in the set-up or in one of those steps ends in the same
 * std::runtime_error.
 */
#include "graph/tie_broken_order.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

#include "common/hash.h"

namespace {

[[noreturn]] void digest_failed() {
  throw std::runtime_error("MorseGraph: the SHA-256 digest could not be computed");
}

// The SHA-256 implementation is looked up once, and each thread keeps one
// digest context: setting both up costs more than hashing a short text.
EVP_MD const* sha256_method() {
  static EVP_MD* const method = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (method == nullptr) digest_failed();
  return method;
}

EVP_MD_CTX* digest_context() {
  thread_local std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(),
                                                                          EVP_MD_CTX_free);
  if (!context) digest_failed();
  return context.get();
}

}  // namespace

std::string sha256_hex(std::string const& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_MD_CTX* const context = digest_context();
  // The init step resets the thread's context, so nothing left by an earlier text enters this
  // digest.
  if (EVP_DigestInit_ex2(context, sha256_method(), nullptr) != 1 ||
      EVP_DigestUpdate(context, text.data(), text.size()) != 1 ||
      EVP_DigestFinal_ex(context, digest, &length) != 1)
    digest_failed();
  std::string result(2 * length, '0');
  // The high half of each byte comes first: 0x3A gives 3, then A, and 32 bytes give 64 digits.
  for (unsigned int i = 0; i < length; ++i) {
    result[2 * i] = kvl::hex_digit(digest[i] >> 4);
    result[2 * i + 1] = kvl::hex_digit(digest[i] & 15);
  }
  return result;
}
