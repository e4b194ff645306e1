// SHA-1 by libcrypto: padding and compression are the library's; we only
// turn its 20 bytes back into the five words our callers take.
// SHA-1 stays because stored signatures are made over it.
#include "security/sha1.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace {

void ToWords(const unsigned char digest[SHA_DIGEST_LENGTH], Sha1State* state) {
  for (int i = 0; i < 5; i++) {
    state->h[i] = (uint32_t(digest[4 * i]) << 24) | (uint32_t(digest[4 * i + 1]) << 16) |
                  (uint32_t(digest[4 * i + 2]) << 8) | digest[4 * i + 3];
  }
}

}  // namespace

void Sha1Digest(const void* data, uint32_t length, Sha1State* state) {
  static const unsigned char kNothing = 0;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(data ? static_cast<const unsigned char*>(data) : &kNothing, length, digest);
  ToWords(digest, state);
}

Sha1Stream::Sha1Stream() : pContextM(EVP_MD_CTX_new()), fFailedM(false) {
  fFailedM = !pContextM || EVP_DigestInit_ex(pContextM, EVP_sha1(), nullptr) != 1;
}

Sha1Stream::~Sha1Stream() { EVP_MD_CTX_free(pContextM); }

void Sha1Stream::Update(const void* data, uint32_t length) {
  if (fFailedM || length == 0) return;
  if (EVP_DigestUpdate(pContextM, data, length) != 1) fFailedM = true;
}

bool Sha1Stream::Finish(Sha1State* state) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (fFailedM || EVP_DigestFinal_ex(pContextM, digest, &length) != 1 || length != SHA_DIGEST_LENGTH) {
    fFailedM = true;
    return false;
  }
  fFailedM = true;  // finished: takes nothing more
  ToWords(digest, state);
  return true;
}
