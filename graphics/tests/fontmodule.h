/*
 * Each test writes the faces to disk, starts a pool and main thread, then starts the font manager
 * on that pool; teardown goes the other way, since the pool has to outlast both. Tests get handles
 * from Font, build UTF-16 text with U and W, and read drawn glyph boxes from RecordingGraphics.
 */
#pragma once
// Test side: a process with a main thread, the built-in faces under
// KELU_ROOT/tvlib/font and the font module started on the shared pool.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/glyphcache.h"
#include "graphics/tests/fontfixture.h"
#include "graphics/tvfontmanager.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace fonttest {

inline void InstallBuiltInFaces() {
  for (const char* name : {"ArialBlack", "FranklinGothicLight", "Monaco", "Verdana"})
    kelutest::WriteFile(KeluPath(std::string("/tvlib/font/") + name + ".ttf"), BuiltInFace(name));
}

// The process side of the module: main pool and thread.
struct Process {
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  void Start(const char* name) {
    ZelMempool::CreatePrivate(name, 4 << 20, nullptr, &pool);
    main = ZelThread::CreateMainThread(pool, name);
  }
  void Stop() {
    // The thread was created on the pool, so its reference goes before the pool is destroyed.
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
};

// Records what DrawText hands its sink.
class RecordingGraphics : public TvFontGraphics {
 public:
  struct Call {
    int32_t x, y, width, height;
  };
  RecordingGraphics() : TvFontGraphics(kOwnerZel) {}
  void DrawGlyph(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t*, int32_t, int32_t) override {
    calls.push_back({x, y, width, height});
  }
  std::vector<Call> calls;
};

inline std::u16string U(const char* s) {
  std::u16string out;
  // Going through uint8_t stops sign extension: byte 0xE9 gives 0x00E9, not 0xFFE9. Bytes map one
  // to one, so UTF-8 sequences are not decoded.
  for (; *s; s++) out += static_cast<char16_t>(static_cast<uint8_t>(*s));
  return out;
}
// Borrows the string's buffer: W(U("a")) is valid only until the end of the full expression.
inline const uint16_t* W(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

class FontModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallBuiltInFaces();
    process.Start("fonttest");
    ASSERT_EQ(TvFontManagerInit(process.pool), 0);
    manager = TvFontManager::Get();
  }
  void TearDown() override {
    TvFontManagerShutdown();
    process.Stop();
  }
  TvFontHandle Font(const char* url, int size, bool square = true, bool italic = false, bool bold = false) {
    TvFontHandle h;
    // GetFont's result is dropped, so a failure shows only in the handle.
    manager->GetFont(&h, url, size, square, italic, bold);
    return h;
  }
  Process process;
  TvFontManager* manager = nullptr;
};

}  // namespace fonttest
