#pragma once
// Test side: a private pool and engine context, and the built-in faces the
// build cuts from DejaVu.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/ttfontfile.h"
#include "graphics/ttfontmemory.h"
#include "graphics/ttfontscaler.h"
#include "runtime/mempool.h"
#include "testing/kelutest.h"

namespace fonttest {

// The build's copy of a built-in face, e.g. "Verdana".
inline std::string BuiltInFace(const std::string& name) {
  const char* build = getenv("KELU_BUILD_DIR");
  std::string face = kelutest::ReadFile(std::string(build ? build : ".") + "/tvlib/font/" + name + ".ttf");
  EXPECT_FALSE(face.empty()) << name << ": run under ctest (KELU_BUILD_DIR)";
  return face;
}

// A font file opened in a private pool; the bytes live as long as this.
class Engine {
 public:
  explicit Engine(std::vector<uint8_t> bytes, uint32_t poolSize = 4 << 20) : bytesM(std::move(bytes)) {
    ZelMempool::CreatePrivate("fonttest", poolSize, nullptr, &poolM);
    memoryM = TtMemory::Create(poolM, nullptr);
    streamM = TtStream::Create(memoryM, bytesM.data(), static_cast<uint32_t>(bytesM.size()));
    fileM = TtFile::Create(memoryM, 0, streamM, &statusM);
  }
  ~Engine() {
    TtScaler::Destroy(scalerM);
    TtFile::Destroy(fileM);
    memoryM->Free(streamM);
    if (scalerMemoryM) TtMemory::Destroy(scalerMemoryM);
    TtMemory::Destroy(memoryM);
    poolM->~ZelMempool();
  }
  // A scaler at the font layer's settings for size and style bits.
  TtScaler* Scaler(int size, bool square = true, bool italic = false) {
    TtScaler::Destroy(scalerM);
    if (!scalerMemoryM) scalerMemoryM = TtMemory::Create(poolM, nullptr);
    scalerM = TtScaler::Create(scalerMemoryM, fileM, nullptr);
    scalerM->SetTransform(square ? 72 : 81, 72, size << 16, italic ? size * 13626 : 0, 0, size << 16);
    return scalerM;
  }
  TtFile* File() { return fileM; }
  TtMemory* Memory() { return memoryM; }
  ZelMempool* Pool() { return poolM; }
  ZelStatus Status() const { return statusM; }
  const std::vector<uint8_t>& Bytes() const { return bytesM; }

 private:
  std::vector<uint8_t> bytesM;
  ZelMempool* poolM = nullptr;
  TtMemory* memoryM = nullptr;
  TtMemory* scalerMemoryM = nullptr;
  TtStream* streamM = nullptr;
  TtFile* fileM = nullptr;
  TtScaler* scalerM = nullptr;
  ZelStatus statusM = 0;
};

inline std::vector<uint8_t> ToBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

}  // namespace fonttest
