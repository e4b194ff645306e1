// The box's key maker: "genkey <bits> <count>" prints count random keys of
// bits bits, each as hexadecimal on a line of its own.
#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "security/tools/boxkey.h"

int main(int argc, char** argv) {
  int bits = argc > 1 ? atoi(argv[1]) : 128;
  int count = argc > 2 ? atoi(argv[2]) : 1;
  if (bits <= 0 || bits % 8 != 0 || bits > 512 || count <= 0 || count > 64) {
    fputs("usage: genkey <bits> <count>\n", stderr);
    return 2;
  }
  std::vector<uint8_t> key(static_cast<size_t>(bits / 8));
  for (int i = 0; i < count; ++i) {
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
      fputs("genkey: no random bytes\n", stderr);
      return 1;
    }
    printf("%s\n", BoxKeyHex(key.data(), key.size()).c_str());
  }
  return 0;
}
