#pragma once
// The parsers' coverage-guided targets. Each target file defines the three
// functions below; the harness gives it a private box root (its shared
// segments and files removed when the process ends, however it ends) and
// turns the box's fatal path into an abort, so the fuzzer keeps the input
// that reached an assertion instead of seeing the reboot stand-in exit 0.
//
// Built with -DKELU_FUZZ=ON (clang, libFuzzer) a target is a fuzzer; in the
// normal trees it is a replay program that runs its seeds and the inputs
// kept under its folder's fuzz/regressions/<target>/ through the same code.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelufuzz {

struct Seed {
  std::string name;
  std::vector<uint8_t> bytes;
};

// The target's box root (host path), made before KeluFuzzSetUp runs.
const std::string& Root();

// Makes the box root and arms the hooks; once per process.
void Start();

// The bytes of a kept input: hexadecimal pairs, blanks and "#" comment
// lines ignored. Empty when the file cannot be read.
std::vector<uint8_t> ReadHexFile(const std::string& path);

}  // namespace kelufuzz

// Once per process, under the box root: pools, a volume, whatever the
// parser needs. Ends the process when the set-up fails.
void KeluFuzzSetUp();
// The seed inputs, made by the project's own writers.
std::vector<kelufuzz::Seed> KeluFuzzSeeds();
// One input; answers 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
