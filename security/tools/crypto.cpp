// The box's signature and key tool:
//   crypto -vfs <signature> <data> <key record>  exits 0 only when the
//     signature record signs the data's bytes under the public key record;
//   crypto -x -edm <key> <wrapping key>  prints the key wrapped (AES key
//     wrap) under the wrapping key, in hexadecimal.
// Every refusal says why on standard output.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <openssl/evp.h>

#include "runtime/zelstatus.h"
#include "security/tools/boxkey.h"
#include "security/seccheck.h"

namespace {

// Files above this are no signature or key record.
constexpr size_t kRecordLimit = 1 << 16;

bool ReadAll(const char* path, std::vector<uint8_t>* out, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && out->size() <= limit;
}

int Wrap(const char* keyText, const char* wrappingText) {
  std::vector<uint8_t> key, wrapping;
  if (!BoxKeyBytes(keyText, &key) || key.size() % 8 != 0 || key.size() < 16) return puts("bad key"), 1;
  if (!BoxKeyBytes(wrappingText, &wrapping)) return puts("bad wrapping key"), 1;
  const EVP_CIPHER* cipher = wrapping.size() == 16   ? EVP_aes_128_wrap()
                             : wrapping.size() == 24 ? EVP_aes_192_wrap()
                             : wrapping.size() == 32 ? EVP_aes_256_wrap()
                                                     : nullptr;
  if (!cipher) return puts("bad wrapping key"), 1;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::vector<uint8_t> out(key.size() + 16);
  int n = 0, m = 0;
  bool ok = ctx != nullptr;
  if (ok) EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
  ok = ok && EVP_EncryptInit_ex(ctx, cipher, nullptr, wrapping.data(), nullptr) == 1 &&
       EVP_EncryptUpdate(ctx, out.data(), &n, key.data(), static_cast<int>(key.size())) == 1 &&
       EVP_EncryptFinal_ex(ctx, out.data() + n, &m) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return puts("key wrap failed"), 1;
  printf("%s\n", BoxKeyHex(out.data(), static_cast<size_t>(n + m)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && strcmp(argv[1], "-x") == 0 && strcmp(argv[2], "-edm") == 0) return Wrap(argv[3], argv[4]);
  if (argc != 5 || strcmp(argv[1], "-vfs") != 0) {
    puts("usage: crypto -vfs <signature> <data> <key> | -x -edm <key> <wrapping key>");
    return 2;
  }
  std::vector<uint8_t> signature, data, key;
  if (!ReadAll(argv[2], &signature, kRecordLimit)) return printf("cannot read signature %s\n", argv[2]), 1;
  if (!ReadAll(argv[4], &key, kRecordLimit)) return printf("cannot read key %s\n", argv[4]), 1;
  if (!ReadAll(argv[3], &data, UINT32_MAX)) return printf("cannot read data %s\n", argv[3]), 1;
  ZelStatus status = SecCheckSignedData(static_cast<uint32_t>(key.size()), key.data(),
                                        static_cast<uint32_t>(signature.size()), signature.data(),
                                        static_cast<uint32_t>(data.size()), data.data());
  if (status != 0) {
    printf("signature check of %s failed: %s\n", argv[3], ZelErrorName(status));
    return 1;
  }
  return 0;
}
