// The box's signature tool: "crypto -vfs <signature> <data> <key record>"
// exits 0 only when the signature record signs the data's bytes under the
// public key record; every refusal says why on standard output.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "runtime/zelstatus.h"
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || strcmp(argv[1], "-vfs") != 0) {
    puts("usage: crypto -vfs <signature> <data> <key>");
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
