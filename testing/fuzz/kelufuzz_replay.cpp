// The normal trees' side of a target: its seeds and the inputs kept in the
// folders named on the command line (files ending ".hex") run through the
// target once each. The last line says the run completed.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "testing/fuzz/kelufuzz.h"

int main(int argc, char** argv) {
  kelufuzz::Start();
  KeluFuzzSetUp();
  int n = 0;
  for (const kelufuzz::Seed& s : KeluFuzzSeeds()) {
    LLVMFuzzerTestOneInput(s.bytes.data(), s.bytes.size());
    n++;
  }
  for (int i = 1; i < argc; i++) {
    std::vector<std::string> files;
    if (DIR* d = opendir(argv[i])) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".hex") == 0) files.push_back(name);
      }
      closedir(d);
    }
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      printf("replaying %s\n", f.c_str());
      fflush(stdout);
      std::vector<uint8_t> bytes = kelufuzz::ReadHexFile(std::string(argv[i]) + "/" + f);
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      n++;
    }
  }
  printf("kelufuzz: replayed %d inputs, all passed\n", n);
  return 0;
}
