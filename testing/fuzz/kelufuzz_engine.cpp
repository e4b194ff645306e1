// The libFuzzer side of a target: the set-up before the first input, and
// the seed mode the build runs ("KELU_FUZZ_SEEDS" names the folder).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/fuzz/kelufuzz.h"

namespace {

bool WriteSeed(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kelufuzz::Start();
  const char* seeds = getenv("KELU_FUZZ_SEEDS");
  if (seeds) unsetenv("KELU_FUZZ_SEEDS");
  KeluFuzzSetUp();
  if (seeds) {
    mkdir(seeds, 0700);
    int n = 0;
    for (const kelufuzz::Seed& s : KeluFuzzSeeds()) {
      if (!WriteSeed(std::string(seeds) + "/" + s.name, s.bytes)) {
        fprintf(stderr, "kelufuzz: cannot write seed %s in %s\n", s.name.c_str(), seeds);
        exit(1);
      }
      n++;
    }
    printf("kelufuzz: %d seeds in %s\n", n, seeds);
    exit(0);
  }
  return 0;
}
