// The box's file cipher: "bf -e <key>" encrypts standard input to standard
// output with AES-CBC under the key (16, 24 or 32 bytes), a random IV of 16
// bytes first; "bf -d <key>" undoes it.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "security/tools/boxkey.h"

namespace {

const EVP_CIPHER* CipherFor(size_t n) {
  return n == 16 ? EVP_aes_128_cbc() : n == 24 ? EVP_aes_192_cbc() : n == 32 ? EVP_aes_256_cbc() : nullptr;
}

bool Put(const uint8_t* bytes, int n) { return n <= 0 || fwrite(bytes, 1, static_cast<size_t>(n), stdout) == static_cast<size_t>(n); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<uint8_t> key;
  bool encrypt = argc == 3 && strcmp(argv[1], "-e") == 0;
  if (argc != 3 || (!encrypt && strcmp(argv[1], "-d") != 0) || !BoxKeyBytes(argv[2], &key) ||
      !CipherFor(key.size())) {
    fputs("usage: bf -e|-d <hex key or @file>\n", stderr);
    return 2;
  }
  uint8_t iv[16];
  if (encrypt ? RAND_bytes(iv, sizeof iv) != 1 || !Put(iv, sizeof iv) : fread(iv, 1, sizeof iv, stdin) != sizeof iv) {
    fputs("bf: no IV\n", stderr);
    return 1;
  }
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  bool ok = ctx && EVP_CipherInit_ex(ctx, CipherFor(key.size()), nullptr, key.data(), iv, encrypt ? 1 : 0) == 1;
  uint8_t in[65536], out[65536 + 32];
  for (size_t n; ok && (n = fread(in, 1, sizeof in, stdin)) > 0;) {
    int m = 0;
    ok = EVP_CipherUpdate(ctx, out, &m, in, static_cast<int>(n)) == 1 && Put(out, m);
  }
  int m = 0;
  ok = ok && !ferror(stdin) && EVP_CipherFinal_ex(ctx, out, &m) == 1 && Put(out, m) && fflush(stdout) == 0;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) fputs("bf: cipher failed\n", stderr);
  return ok ? 0 : 1;
}
