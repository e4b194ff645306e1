// Text on the screen: glyphs rendered cold (scaled, scan converted, reduced
// to five levels and softened) and a cached 40-character DrawText into an
// 8-bit buffer, each beside FreeType rendering the same face in grey,
// unhinted, at the same size: cold against its render (alone, and with the
// same copy into the buffer), cached against its own glyph cache
// (FTC_SBitCache) with the same copy; the pairs also interleaved, batch by
// batch ("ratio").
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_MODULE_H

#include <chrono>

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
#include "testing/boxroot.h"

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
  kelutest::BoxRoot root{"fb_"};
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  std::string face;
  Box() {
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
  }
};

Box& TheBox() {
  static Box box;
  return box;
}

constexpr int32_t kCanvasWidth = 720, kCanvasHeight = 100, kBaseline = 60;

// FreeType's grey bitmap into the 8-bit buffer as our canvas draws levels:
// clipped once, a value of 0 keeps the pixel, others write 1 + v / 64, in
// the same branch-free loop.
void CopyGrey(uint8_t* pixels, int32_t x, int32_t y, const FT_Bitmap& b) {
  int32_t w = static_cast<int32_t>(b.width), h = static_cast<int32_t>(b.rows);
  int32_t r0 = y < 0 ? -y : 0, r1 = y + h > kCanvasHeight ? kCanvasHeight - y : h;
  int32_t c0 = x < 0 ? -x : 0, c1 = x + w > kCanvasWidth ? kCanvasWidth - x : w;
  for (int32_t r = r0; r < r1; r++) {
    const uint8_t* __restrict in = b.buffer + static_cast<ptrdiff_t>(r) * b.pitch;
    uint8_t* __restrict out = pixels + static_cast<ptrdiff_t>(y + r) * kCanvasWidth + x;
    for (int32_t c = c0; c < c1; c++) {
      uint8_t v = in[c];
      out[c] = v ? static_cast<uint8_t>(1 + v / 64) : out[c];
    }
  }
}

// FreeType's memory: zeroed blocks, since the 2.12 cache reads memory it
// has not written when the heap hands a reused block back.
void* ZeroAlloc(FT_Memory, long size) { return calloc(1, static_cast<size_t>(size)); }
void ZeroFree(FT_Memory, void* block) { free(block); }
void* ZeroRealloc(FT_Memory, long current, long size, void* block) {
  auto* p = static_cast<uint8_t*>(realloc(block, static_cast<size_t>(size)));
  if (p && size > current) memset(p + current, 0, static_cast<size_t>(size - current));
  return p;
}
FT_MemoryRec_ zeroMemory = {nullptr, ZeroAlloc, ZeroFree, ZeroRealloc};

// FreeType's library and the box's face at the benchmark's size, released
// at the end of the scope.
struct FreeTypeFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  template <class Bytes>
  explicit FreeTypeFace(const Bytes& bytes) {
    FT_New_Library(&zeroMemory, &library);
    FT_Add_Default_Modules(library);
    FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()), static_cast<FT_Long>(bytes.size()),
                       0, &face);
    FT_Set_Char_Size(face, kSize * 64, kSize * 64, 72, 72);
  }
  ~FreeTypeFace() {
    FT_Done_Face(face);
    FT_Done_Library(library);
  }
};

// Our cold glyphs: the font's cache emptied, then every printable
// character drawn into the buffer.
struct OurColdText {
  OurColdText() : pixels(kCanvasWidth * kCanvasHeight), text(Printable()) {
    TheBox();  // the font module first
    TvFontManager::Get()->GetFont(&font, kUrl, kSize, 1, 0, 0);
    canvas = new (TheBox().pool) GlyphCanvas(pixels.data(), kCanvasWidth, kCanvasHeight, kCanvasWidth, 1);
  }
  void Draw() {
    font->Flush();  // every glyph renders anew
    int32_t w, h;
    font->DrawText(canvas, 0, kBaseline, &w, &h, reinterpret_cast<const uint16_t*>(text.c_str()), -1);
    benchmark::DoNotOptimize(pixels.data());
  }
  TvFontHandle font;
  std::vector<uint8_t> pixels;
  ref<GlyphCanvas> canvas;
  std::u16string text;
};

// FreeType rendering each character (and, when drawn, copying it into the
// buffer as our canvas does).
struct FreeTypeColdText {
  explicit FreeTypeColdText(bool drawn) : ft(TheBox().face), pixels(kCanvasWidth * kCanvasHeight),
                                          text(Printable()), draw(drawn) {}
  void Draw() {
    int32_t pen = 0;
    for (char16_t c : text) {
      FT_Load_Char(ft.face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
      FT_GlyphSlot g = ft.face->glyph;
      if (draw) CopyGrey(pixels.data(), pen + g->bitmap_left, kBaseline - g->bitmap_top, g->bitmap);
      pen += static_cast<int32_t>(g->advance.x >> 6);
      benchmark::DoNotOptimize(g->bitmap.buffer);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  FreeTypeFace ft;
  std::vector<uint8_t> pixels;
  std::u16string text;
  bool draw;
};

void GlyphRate(benchmark::State& state, size_t perIteration) {
  state.counters["glyphs/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * perIteration), benchmark::Counter::kIsRate);
}

void BM_ColdGlyphs(benchmark::State& state) {
  OurColdText ours;
  for (auto _ : state) ours.Draw();
  GlyphRate(state, ours.text.size());
}
BENCHMARK(BM_ColdGlyphs);

void BM_FreeTypeColdGlyphs(benchmark::State& state) {
  FreeTypeColdText peer(false);
  for (auto _ : state) peer.Draw();
  GlyphRate(state, peer.text.size());
}
BENCHMARK(BM_FreeTypeColdGlyphs);

void BM_FreeTypeColdGlyphsDrawn(benchmark::State& state) {
  FreeTypeColdText peer(true);
  for (auto _ : state) peer.Draw();
  GlyphRate(state, peer.text.size());
}
BENCHMARK(BM_FreeTypeColdGlyphsDrawn);

// Interleaved: "ratio" is our glyph rate over FreeType's render and copy.
void BM_ColdGlyphsOverFreeTypeDrawn(benchmark::State& state) {
  OurColdText ours;
  FreeTypeColdText peer(true);
  std::chrono::duration<double> ourTime{0}, peerTime{0};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours.Draw();
    auto t1 = std::chrono::steady_clock::now();
    peer.Draw();
    auto t2 = std::chrono::steady_clock::now();
    ourTime += t1 - t0;
    peerTime += t2 - t1;
  }
  double glyphs = static_cast<double>(state.iterations() * ours.text.size());
  state.counters["ours_glyphs/s"] = glyphs / ourTime.count();
  state.counters["freetype_glyphs/s"] = glyphs / peerTime.count();
  state.counters["ratio"] = peerTime.count() / ourTime.count();
}
BENCHMARK(BM_ColdGlyphsOverFreeTypeDrawn);

// The 40-character line from our glyph cache.
struct OurCachedLine {
  OurCachedLine() : pixels(kCanvasWidth * kCanvasHeight), text(Line()) {
    TheBox();  // the font module first
    TvFontManager::Get()->GetFont(&font, kUrl, kSize, 1, 0, 0);
    canvas = new (TheBox().pool) GlyphCanvas(pixels.data(), kCanvasWidth, kCanvasHeight, kCanvasWidth, 1);
    Draw();  // every glyph cached
  }
  void Draw() {
    int32_t w, h;
    font->DrawText(canvas, 0, kBaseline, &w, &h, reinterpret_cast<const uint16_t*>(text.c_str()), -1);
    benchmark::DoNotOptimize(pixels.data());
  }
  TvFontHandle font;
  std::vector<uint8_t> pixels;
  ref<GlyphCanvas> canvas;
  std::u16string text;
};

// The same line from FreeType's own caches: the character map cache and the
// small-bitmap cache, grey and unhinted at the same size, then the same copy.
struct FreeTypeCachedLine {
  static FT_Error Request(FTC_FaceID, FT_Library library, FT_Pointer data, FT_Face* face) {
    auto* bytes = static_cast<const std::string*>(data);
    return FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes->data()),
                              static_cast<FT_Long>(bytes->size()), 0, face);
  }
  FreeTypeCachedLine() : pixels(kCanvasWidth * kCanvasHeight), text(Line()) {
    FT_New_Library(&zeroMemory, &library);
    FT_Add_Default_Modules(library);
    FTC_Manager_New(library, 0, 0, 0, Request, &TheBox().face, &manager);
    FTC_CMapCache_New(manager, &cmaps);
    FTC_SBitCache_New(manager, &sbits);
    type.face_id = &TheBox().face;
    type.width = type.height = kSize;
    type.flags = FT_LOAD_NO_HINTING | FT_LOAD_RENDER;
    Draw();  // every glyph cached
  }
  ~FreeTypeCachedLine() {
    FTC_Manager_Done(manager);
    FT_Done_Library(library);
  }
  void Draw() {
    int32_t pen = 0;
    for (char16_t c : text) {
      FT_UInt index = FTC_CMapCache_Lookup(cmaps, type.face_id, -1, c);
      FTC_SBit sbit = nullptr;
      if (FTC_SBitCache_Lookup(sbits, &type, index, &sbit, nullptr) != 0 || !sbit) continue;
      FT_Bitmap b{};
      b.rows = sbit->height;
      b.width = sbit->width;
      b.pitch = sbit->pitch;
      b.buffer = sbit->buffer;
      if (b.buffer) CopyGrey(pixels.data(), pen + sbit->left, kBaseline - sbit->top, b);
      pen += sbit->xadvance;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  FT_Library library = nullptr;
  FTC_Manager manager = nullptr;
  FTC_CMapCache cmaps = nullptr;
  FTC_SBitCache sbits = nullptr;
  FTC_ImageTypeRec type{};
  std::vector<uint8_t> pixels;
  std::u16string text;
};

void BM_CachedDrawText40(benchmark::State& state) {
  OurCachedLine ours;
  for (auto _ : state) ours.Draw();
}
BENCHMARK(BM_CachedDrawText40);

void BM_FreeTypeCachedDrawText40(benchmark::State& state) {
  FreeTypeCachedLine peer;
  for (auto _ : state) peer.Draw();
}
BENCHMARK(BM_FreeTypeCachedDrawText40);

// FreeType without its cache: each character loaded, rendered and copied.
void BM_FreeTypeDrawText40(benchmark::State& state) {
  FreeTypeFace ft(TheBox().face);
  FT_Face face = ft.face;
  std::vector<uint8_t> pixels(kCanvasWidth * kCanvasHeight);
  std::u16string text = Line();
  for (auto _ : state) {
    int32_t pen = 0;
    for (char16_t c : text) {
      FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
      FT_GlyphSlot g = face->glyph;
      CopyGrey(pixels.data(), pen + g->bitmap_left, kBaseline - g->bitmap_top, g->bitmap);
      pen += static_cast<int32_t>(g->advance.x >> 6);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(BM_FreeTypeDrawText40);

// Interleaved: "ratio" is our time over FreeType's cached line.
void BM_CachedDrawText40OverFreeTypeCache(benchmark::State& state) {
  OurCachedLine ours;
  FreeTypeCachedLine peer;
  std::chrono::duration<double> ourTime{0}, peerTime{0};
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 16; i++) ours.Draw();
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < 16; i++) peer.Draw();
    auto t2 = std::chrono::steady_clock::now();
    ourTime += t1 - t0;
    peerTime += t2 - t1;
  }
  double lines = static_cast<double>(state.iterations()) * 16;
  state.counters["ours_us"] = ourTime.count() * 1e6 / lines;
  state.counters["freetype_us"] = peerTime.count() * 1e6 / lines;
  state.counters["ratio"] = ourTime.count() / peerTime.count();
}
BENCHMARK(BM_CachedDrawText40OverFreeTypeCache);

}  // namespace

BENCHMARK_MAIN();
