// SHA-1 by libcrypto: padding and compression are the library's; we only
// turn its 20 bytes back into the five words our callers take.
// SHA-1 stays because stored signatures are made over it.
#include "security/sha1.h"

#include <openssl/sha.h>

void Sha1Digest(const void* data, uint32_t length, Sha1State* state) {
  static const unsigned char kNothing = 0;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(data ? static_cast<const unsigned char*>(data) : &kNothing, length, digest);
  for (int i = 0; i < 5; i++) {
    state->h[i] = (uint32_t(digest[4 * i]) << 24) | (uint32_t(digest[4 * i + 1]) << 16) |
                  (uint32_t(digest[4 * i + 2]) << 8) | digest[4 * i + 3];
  }
}
