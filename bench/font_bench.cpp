// Text on the screen: glyphs rendered cold (scaled, scan converted, reduced
// to five levels and softened) and a cached 40-character DrawText into an
// 8-bit buffer, each beside FreeType rendering the same face in grey,
// unhinted, at the same size.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "graphics/glyphcache.h"
#include "graphics/tvfontmanager.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

constexpr int kSize = 22;
const char* kUrl = "file:///tvlib/font/Verdana.ttf";
const char kLine[] = "The late film: Casablanca (1942), 20:15.";  // 40 characters and NUL
static_assert(sizeof kLine == 41);

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::u16string Printable() {
  std::u16string t;
  for (char16_t c = 0x21; c < 0x7F; c++) t += c;
  return t;
}

std::u16string Line() {
  std::u16string t;
  for (const char* p = kLine; *p; p++) t += static_cast<char16_t>(*p);
  return t;
}

// The box side: a root with the built-in faces and the font module started.
struct Box {
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  std::string face;
  Box() {
    char tmpl[] = "/tmp/kelu-bench-XXXXXX";
    setenv("KELU_ROOT", mkdtemp(tmpl), 1);
    setenv("ZEL_POOL_PREFIX", "fb_", 1);
    KeluMakeDirs(KeluPath("/var/tmp"));
    KeluMakeDirs(KeluPath("/tvlib/font"));
    face = ReadFile(std::string(KELU_FONT_DIR) + "/Verdana.ttf");
    std::ofstream(KeluPath("/tvlib/font/Verdana.ttf"), std::ios::binary) << face;
    ZelMempool::CreatePrivate("fontbench", 4 << 20, nullptr, &pool);
    main = ZelThread::CreateMainThread(pool, "fontbench");
    TvFontManagerInit(pool);
  }
  ~Box() {
    TvFontManagerShutdown();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
    unlink(KeluPath("/tvlib/font/Verdana.ttf").c_str());
    for (const char* dir : {"/tvlib/font", "/tvlib", "/var/tmp", "/var", "/"}) rmdir(KeluPath(dir).c_str());
  }
};

Box& TheBox() {
  static Box box;
  return box;
}

void BM_ColdGlyphs(benchmark::State& state) {
  Box& box = TheBox();
  TvFontHandle font;
  TvFontManager::Get()->GetFont(&font, kUrl, kSize, 1, 0, 0);
  std::vector<uint8_t> pixels(720 * 100);
  ref<GlyphCanvas> canvas = new (box.pool) GlyphCanvas(pixels.data(), 720, 100, 720, 1);
  std::u16string text = Printable();
  int32_t w, h;
  for (auto _ : state) {
    font->Flush();  // every glyph renders anew
    font->DrawText(canvas, 0, 60, &w, &h, reinterpret_cast<const uint16_t*>(text.c_str()), -1);
  }
  state.counters["glyphs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * text.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ColdGlyphs);

// FreeType's library and the box's face at the benchmark's size, released
// at the end of the scope.
struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  template <class Bytes>
  explicit FreeTypeFace(const Bytes& bytes) {
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                       0, &face);
    FT_Set_Char_Size(face, kSize * 64, kSize * 64, 72, 72);
  }
  ~FreeTypeFace() {
    FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
};

void BM_FreeTypeColdGlyphs(benchmark::State& state) {
  FreeTypeFace ft(TheBox().face);
  FT_Face face = ft.face;
  std::u16string text = Printable();
  for (auto _ : state)
    for (char16_t c : text) {
      FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
  state.counters["glyphs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * text.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FreeTypeColdGlyphs);

void BM_CachedDrawText40(benchmark::State& state) {
  Box& box = TheBox();
  TvFontHandle font;
  TvFontManager::Get()->GetFont(&font, kUrl, kSize, 1, 0, 0);
  std::vector<uint8_t> pixels(720 * 100);
  ref<GlyphCanvas> canvas = new (box.pool) GlyphCanvas(pixels.data(), 720, 100, 720, 1);
  std::u16string text = Line();
  int32_t w, h;
  font->DrawText(canvas, 0, 60, &w, &h, reinterpret_cast<const uint16_t*>(text.c_str()), -1);
  for (auto _ : state) {
    font->DrawText(canvas, 0, 60, &w, &h, reinterpret_cast<const uint16_t*>(text.c_str()), -1);
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_CachedDrawText40);

// FreeType has no glyph cache of its own: each character is loaded,
// rendered and copied into the same 8-bit buffer.
void BM_FreeTypeDrawText40(benchmark::State& state) {
  FreeTypeFace ft(TheBox().face);
  FT_Face face = ft.face;
  std::vector<uint8_t> pixels(720 * 100);
  std::u16string text = Line();
  for (auto _ : state) {
    int pen = 0;
    for (char16_t c : text) {
      FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
      FT_GlyphSlot g = face->glyph;
      for (unsigned r = 0; r < g->bitmap.rows; r++) {
        int y = 60 - g->bitmap_top + static_cast<int>(r);
        for (unsigned k = 0; k < g->bitmap.width; k++) {
          int x = pen + g->bitmap_left + static_cast<int>(k);
          uint8_t v = g->bitmap.buffer[r * g->bitmap.pitch + k];
          if (v && x >= 0 && x < 720 && y >= 0 && y < 100) pixels[y * 720 + x] = static_cast<uint8_t>(1 + v / 64);
        }
      }
      pen += static_cast<int>(g->advance.x >> 6);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_FreeTypeDrawText40);

}  // namespace

BENCHMARK_MAIN();
