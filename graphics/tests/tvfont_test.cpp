// The font manager, fonts and text operations on the shared pool, with the
// built-in faces installed under the box root.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/tests/fontmodule.h"
#include "graphics/tests/ttfontbuilder.h"
#include "graphics/ttfontscaler.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

using namespace fonttest;

namespace {

const char* kMono = "file:///tvlib/font/Monaco.ttf";
const char* kSans = "file:///tvlib/font/Verdana.ttf";

TEST_F(FontModuleTest, OneFontPerUrlAndStyleWord) {
  TvFontHandle a = Font(kSans, 20), b = Font(kSans, 20), c = Font(kSans, 21), d = Font(kSans, 20, true, true);
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_NE(a.Get(), c.Get());
  EXPECT_NE(a.Get(), d.Get());
  EXPECT_EQ(a->Descriptor(), c->Descriptor());
  EXPECT_EQ(a->UseCount(), 2);
  EXPECT_EQ(a->Style(), 20 << 8 | kTvFontSquare);
  EXPECT_EQ(d->Style(), 20 << 8 | kTvFontSquare | kTvFontItalic);
  EXPECT_EQ(Font(kSans, 300, false, false, true)->Style(), 44 << 8 | kTvFontBold);
  EXPECT_EQ(a->Descriptor()->nCmapPreferenceM, 0x301);
  EXPECT_EQ(manager->GetDescriptor("file:///elsewhere.ttf")->nCmapPreferenceM, 0);
  {
    TvFontHandle e = a;
    e = c;
    EXPECT_EQ(a->UseCount(), 2);
    EXPECT_EQ(c->UseCount(), 2);
  }
  EXPECT_EQ(c->UseCount(), 1);
}

TEST_F(FontModuleTest, MoreFontsThanAChunkHolds) {
  std::vector<TvFontHandle> held;
  std::set<TvFont*> distinct;
  for (int size = 1; size <= 150; size++) {
    held.push_back(Font(kSans, size));
    distinct.insert(held.back().Get());
  }
  EXPECT_EQ(distinct.size(), 150u);
  EXPECT_GE(manager->ChunkCount(), 3);
  EXPECT_EQ(Font(kSans, 77).Get(), held[76].Get());
}

TEST_F(FontModuleTest, MeasuresText) {
  TvFontHandle mono = Font(kMono, 20);
  // DejaVu Sans Mono: 1233 of 2048 units a character, 12.04 pixels.
  EXPECT_EQ(mono->GetTextWidth(W(U("Hello"))), 60);
  EXPECT_EQ(mono->GetTextWidth(W(U(""))), 0);
  // Ascender 1901, descender -483: 23.3 pixels.
  EXPECT_EQ(mono->GetLineHeight(), 23);
  // Wider pixels: 81 dpi, 1233 units at 22.5 pixels per em.
  EXPECT_EQ(Font(kMono, 20, false)->GetTextWidth(W(U("Hello"))), 5 * 13);
}

struct LineCase {
  const char* text;
  int width;
  int wrap, ellipsis;
  std::vector<const char*> pieces;  // then null
};

TEST_F(FontModuleTest, NextLineBreaksWrapsAndElides) {
  TvFontHandle mono = Font(kMono, 20);  // 12 pixels a character
  LineCase cases[] = {
      {"", 100, 0, 0, {}},
      {"ab\ncd", 1000, 0, 0, {"ab", "cd"}},
      {"abc", 5, 0, 0, {}},
      {"hello world", 96, 1, 0, {"hello ", "world"}},
      {"well-known", 84, 1, 0, {"well-", "known"}},
      {"unbroken", 60, 1, 0, {"unbro", "ken"}},
      {"a -b", 36, 1, 0, {"a -", "b"}},
      {"ab--cd", 36, 1, 0, {"ab-", "-cd"}},
      {"ab -cd", 36, 1, 0, {"ab ", "-cd"}},
      {"abcdefghij\nxy", 72, 0, 1, {"abc...", "xy"}},
      {"abcdefghij\nxy", 72, 0, 0, {"abcdef", "xy"}},
      {"abcdefghij", 30, 0, 1, {"ab"}},
  };
  for (auto& c : cases) {
    std::u16string text = U(c.text);
    int32_t index = 0;
    std::vector<std::string> got;
    for (int guard = 0; guard < 10; guard++) {
      ref<ZelString> piece;
      mono->NextLine(&piece, process.pool, W(text), c.width, &index, c.wrap, c.ellipsis);
      if (!piece) break;
      got.push_back(piece->Utf8());
    }
    std::vector<std::string> want(c.pieces.begin(), c.pieces.end());
    EXPECT_EQ(got, want) << c.text << " in " << c.width;
  }
}

// The cut without a string is NextLine's first piece without wrap: the
// characters it keeps and its dots.
TEST_F(FontModuleTest, FitLineKeepsWhatNextLineCutsTo) {
  TvFontHandle mono = Font(kMono, 20);  // 12 pixels a character, "..." 36
  struct {
    const char* text;
    int32_t width, ellipsis;
    int32_t count;
    bool dots;
  } cases[] = {
      {"", 100, 1, 0, false},       {"abcdef", 72, 1, 6, false}, {"abcdef", 71, 1, 2, true},
      {"abcdef", 71, 0, 5, false},  {"abc", 5, 1, 0, false},     {"abcdefghij", 30, 1, 2, false},
      {"abcdefghij", 48, 1, 1, true}, {"abcdefghij", 36, 1, 0, true},
  };
  for (auto& c : cases) {
    std::u16string text = U(c.text);
    bool dots = !c.dots;
    int32_t count = mono->FitLine(W(text), c.width, c.ellipsis, &dots);
    EXPECT_EQ(count, c.count) << c.text << " in " << c.width;
    if (count > 0) {
      EXPECT_EQ(dots, c.dots) << c.text << " in " << c.width;
    }
    ref<ZelString> piece;
    int32_t index = 0;
    mono->NextLine(&piece, process.pool, W(text), c.width, &index, 0, c.ellipsis);
    std::string fitted = std::string(c.text).substr(0, static_cast<size_t>(count)) + (count > 0 && dots ? "..." : "");
    EXPECT_EQ(piece ? std::string(piece->Utf8()) : std::string(), fitted) << c.text << " in " << c.width;
  }
}

TEST_F(FontModuleTest, DrawsEachCharacterFromOneRendering) {
  TvFontHandle sans = Font(kSans, 20);
  ref<RecordingGraphics> sink = new (process.pool) RecordingGraphics();
  int32_t w = 0, h = 0;
  std::u16string text = U("A AA");
  sans->DrawText(sink, 10, 30, &w, &h, W(text), -1);
  EXPECT_EQ(w, sans->GetTextWidth(W(text)));
  EXPECT_EQ(h, sans->GetLineHeight());
  ASSERT_EQ(sink->calls.size(), 3u);  // the space draws nothing
  EXPECT_EQ(sink->calls[1].width, sink->calls[0].width);
  int32_t advance = sink->calls[2].x - sink->calls[1].x;
  EXPECT_GT(advance, 0);
  EXPECT_LT(sink->calls[0].y, 30);  // above the baseline
  {
    ZelSpinGuard font(&sans->nLockM);
    ZelSpinGuard descriptor(&sans->Descriptor()->nLockM);
    TvGlyph* g = sans->GetGlyph('A');
    EXPECT_EQ(g, sans->GetGlyph('A'));
    EXPECT_EQ(g->nStateM, TvGlyph::kStateLevels);
    for (int i = 0; i < g->nRowBytesM * g->nHeightM; i++) ASSERT_LE(g->pMapM[i], 4);
  }
  sans->DrawText(sink, 0, 30, &w, &h, W(text), 0);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
}

TEST_F(FontModuleTest, ItalicGlyphsStepLeft) {
  // (20 * 6813) >> 16 = 2: the slanted glyph is drawn 2 pixels left of
  // where its own box puts it.
  TvFontHandle upright = Font(kSans, 20), italic = Font(kSans, 20, true, true);
  ref<RecordingGraphics> a = new (process.pool) RecordingGraphics();
  ref<RecordingGraphics> b = new (process.pool) RecordingGraphics();
  int32_t w, h;
  std::u16string text = U("l");
  upright->DrawText(a, 50, 40, &w, &h, W(text), 1);
  italic->DrawText(b, 50, 40, &w, &h, W(text), 1);
  ZelSpinGuard font(&italic->nLockM);
  ZelSpinGuard descriptor(&italic->Descriptor()->nLockM);
  ASSERT_EQ(b->calls.size(), 1u);
  EXPECT_EQ(b->calls[0].x, 50 + italic->GetGlyph('l')->nLeftM - 2);
  EXPECT_GT(b->calls[0].width, a->calls[0].width);  // slanted: wider
}

TEST_F(FontModuleTest, BoldStrokesAreWiderButAdvanceAlike) {
  TvFontHandle regular = Font(kSans, 30), bold = Font(kSans, 30, true, false, true);
  EXPECT_EQ(regular->Descriptor(), bold->Descriptor());
  ref<RecordingGraphics> a = new (process.pool) RecordingGraphics();
  ref<RecordingGraphics> b = new (process.pool) RecordingGraphics();
  int32_t wa, wb, h;
  std::u16string text = U("l");
  regular->DrawText(a, 0, 40, &wa, &h, W(text), 1);
  bold->DrawText(b, 0, 40, &wb, &h, W(text), 1);
  ASSERT_EQ(a->calls.size(), 1u);
  ASSERT_EQ(b->calls.size(), 1u);
  EXPECT_GE(b->calls[0].width, a->calls[0].width + 1);
  EXPECT_EQ(wa, wb);  // emboldening does not widen the advance
}

TEST_F(FontModuleTest, SofteningSpreadsAFullStroke) {
  // A one-pixel stroke of full coverage, doubled to 252, over four rows.
  uint8_t buf[(1 + 2) * (4 + 2)] = {252, 252, 252, 252};
  TvGlyphSoften(buf, 1, 4, process.pool);
  for (int row = 2; row <= 3; row++) {
    EXPECT_EQ(buf[row * 3 + 0], 42);
    EXPECT_EQ(buf[row * 3 + 1], 168);
    EXPECT_EQ(buf[row * 3 + 2], 42);
  }
  // Levels: 42 gives 1, 168 gives 3.
  EXPECT_EQ(42 / 64 + 1, 1);
}

TEST_F(FontModuleTest, GlyphTooBigForItsFieldsKeepsItsAdvance) {
  fonttest::Font f;
  f.glyphs.resize(3);
  f.glyphs[1].contours = {Box(0, 0, 1000, 3000)};  // 375 pixels tall at 255
  f.glyphs[1].advance = 1000;
  f.glyphs[2].contours = {Box(0, 0, 500, 500)};
  f.glyphs[2].advance = 600;
  f.cmaps = {{3, 1, 4, {{'T', 1}, {'s', 2}}}};
  std::vector<uint8_t> bytes = Build(f);
  kelutest::WriteFile(KeluPath("/tvlib/font/Tall.ttf"), std::string(bytes.begin(), bytes.end()));
  TvFontHandle big = Font("file:///tvlib/font/Tall.ttf", 255);
  ref<RecordingGraphics> sink = new (process.pool) RecordingGraphics();
  int32_t w, h;
  std::u16string text = U("Ts");
  big->DrawText(sink, 0, 300, &w, &h, W(text), -1);
  ASSERT_EQ(sink->calls.size(), 1u);  // only the small one
  int32_t tall = (1000 * 255) / 2048;
  EXPECT_EQ(w, tall + (600 * 255) / 2048);
  // The small glyph stands where the tall one's advance put the pen.
  ref<RecordingGraphics> alone = new (process.pool) RecordingGraphics();
  std::u16string small = U("s");
  big->DrawText(alone, tall, 300, &w, &h, W(small), -1);
  EXPECT_EQ(sink->calls[0].x, alone->calls[0].x);
}

TEST_F(FontModuleTest, FileUrlsStayInsideTheBoxRoot) {
  kelutest::WriteFile(KeluPath("/tvlib/Verdana.ttf"), BuiltInFace("Verdana"));
  std::u16string text = U("Hi");
  EXPECT_GT(Font("file:///tvlib/Verdana.ttf", 20)->GetTextWidth(W(text)), 0);
  EXPECT_EQ(Font("file:///tvlib/font/../Verdana.ttf", 20)->GetTextWidth(W(text)), 0);
  // Bytes that are no font, and no file: nothing drawn, nothing measured.
  kelutest::WriteFile(KeluPath("/tvlib/font/Junk.ttf"), std::string(5000, 'x'));
  for (const char* url : {"file:///tvlib/font/Junk.ttf", "file:///tvlib/font/None.ttf", "ftp://x/y.ttf"}) {
    TvFontHandle f = Font(url, 20);
    ref<RecordingGraphics> sink = new (process.pool) RecordingGraphics();
    int32_t w = -1, h = -1;
    f->DrawText(sink, 0, 20, &w, &h, W(text), -1);
    EXPECT_EQ(w, 0) << url;
    EXPECT_EQ(h, 0) << url;
    EXPECT_TRUE(sink->calls.empty()) << url;
  }
}

// A whole face is larger than the font pool: it has no bytes, as a missing
// file, said once in the log, and the other fonts go on drawing.
TEST_F(FontModuleTest, AFontLargerThanThePoolDrawsNothing) {
  std::string face = BuiltInFace("Verdana");
  face.resize(600000, '\0');
  kelutest::WriteFile(KeluPath("/tvlib/font/Full.ttf"), face);
  std::u16string text = U("Hi");
  ZelLogToStdout(1);
  testing::internal::CaptureStdout();
  int32_t widths = 0, drawn = 0;
  for (int size : {20, 30}) {
    TvFontHandle f = Font("file:///tvlib/font/Full.ttf", size);
    ref<RecordingGraphics> sink = new (process.pool) RecordingGraphics();
    int32_t w = -1, h = -1;
    f->DrawText(sink, 0, 20, &w, &h, W(text), -1);
    widths += w + f->GetTextWidth(W(text)) + f->GetLineHeight();
    drawn += static_cast<int32_t>(sink->calls.size());
  }
  std::string out = testing::internal::GetCapturedStdout();
  ZelLogToStdout(0);
  EXPECT_EQ(widths, 0);
  EXPECT_EQ(drawn, 0);
  std::string said = "Font file:///tvlib/font/Full.ttf (600000 bytes) does not fit the font pool";
  size_t at = out.find(said);
  EXPECT_NE(at, std::string::npos) << out;
  EXPECT_EQ(out.find(said, at + 1), std::string::npos) << out;
  EXPECT_GT(Font(kSans, 20)->GetTextWidth(W(text)), 0);
}

// Glyph maps of every printable character at one size, all held.
void DrawAll(TvFont* font, ZelMempool* pool) {
  std::u16string text;
  for (char16_t c = 0x21; c < 0x7F; c++) text += c;
  ref<RecordingGraphics> sink = new (pool) RecordingGraphics();
  int32_t w, h;
  font->DrawText(sink, 0, 100, &w, &h, W(text), -1);
}

TEST_F(FontModuleTest, FreeSpaceFlushesLeastRecentlyUsedFirst) {
  ZelMempool* shared = manager->Pool();
  std::vector<TvFontHandle> fonts;
  for (int size = 24; size < 40; size++) {
    fonts.push_back(Font(kSans, size));
    DrawAll(fonts.back().Get(), process.pool);
  }
  {
    // Dropped handles: flushed fonts go back to the free list.
    TvFontHandle dropped = Font(kMono, 30);
    DrawAll(dropped.Get(), process.pool);
  }
  fonts[0]->GetTextWidth(W(U("x")));  // the oldest becomes the newest
  uint32_t before = shared->FreeBytes();
  EXPECT_NE(TvFontManager::FreeSpace(shared), 0);
  EXPECT_GE(shared->FreeBytes(), before + TvFontManager::kReclaimBytes);
  EXPECT_NE(fonts[0]->pGlyphsM, nullptr);
  EXPECT_EQ(fonts[1]->pGlyphsM, nullptr);
  EXPECT_NE(fonts.back()->pGlyphsM, nullptr);
  // A flushed font with a handle stays in the table and draws again.
  EXPECT_EQ(Font(kSans, 25).Get(), fonts[1].Get());
  EXPECT_GT(fonts[1]->GetTextWidth(W(U("abc"))), 0);
  EXPECT_NE(fonts[1]->pInstanceM, nullptr);
}

TEST_F(FontModuleTest, SkipsFontsInUseWhileReclaiming) {
  ZelMempool* shared = manager->Pool();
  TvFontHandle busy = Font(kSans, 30), idle = Font(kSans, 31);
  DrawAll(busy.Get(), process.pool);
  DrawAll(idle.Get(), process.pool);
  ZelSpinLock::Lock(&busy->nLockM);
  TvFontManager::FreeSpace(shared);
  EXPECT_NE(busy->pGlyphsM, nullptr);
  EXPECT_EQ(idle->pGlyphsM, nullptr);
  ZelSpinLock::Unlock(&busy->nLockM);
}

TEST_F(FontModuleTest, APoolFullOfGlyphsMakesRoomForMore) {
  // Far more glyph maps than the 0x80000-byte pool holds at once: the
  // out-of-space handler flushes old fonts and every text still draws. The
  // largest font's printable set alone takes four fifths of the pool, so
  // where the pool's first fit leaves its holes cannot decide the outcome.
  for (int size = 20; size < 112; size += 2) {
    TvFontHandle f = Font(size % 4 ? kSans : kMono, size);
    DrawAll(f.Get(), process.pool);
    EXPECT_GT(f->GetTextWidth(W(U("W"))), size / 2) << size;
  }
}

}  // namespace
