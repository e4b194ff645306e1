// Text on regions: glyphs land where the font places them, in the ramp's
// entries, clipped by the region, its clip rectangle and its exclusions.
#include <string>
#include <vector>

#include "graphics/glyphcache.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tests/osdfixture.h"
#include "graphics/tvfontmanager.h"
#include "runtime/zelstring.h"

using namespace fonttest;

namespace {

const char* kMono = "file:///tvlib/font/Monaco.ttf";
constexpr int32_t kWidth = 60, kHeight = 30;
constexpr uint32_t kBackground = 3;

class RegionTextTest : public OsdFixture {
 protected:
  void SetUp() override {
    OsdFixture::SetUp();
    InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
  }
  void TearDown() override {
    TvFontManagerShutdown();
    OsdFixture::TearDown();
  }
  ref<OsdRegion> TextRegion(int32_t first) {
    ref<OsdRegion> r = MemoryRegion(kWidth, kHeight, 2);
    r->FillClip(kBackground);
    r->CreateColorRamp(0, first);
    r->SetColorRamp(0, OsdColor(255, 255, 255, 255), OsdColor(0, 0, 0, 255));
    r->SetFont(kMono, 20, 1, 0, 0);
    return r;
  }
  // A text region over stripes (what level 0 leaves must show), with a ramp
  // of `first` levels or, for 0, one value; its current ramp and clip set.
  ref<OsdRegion> StripedRegion(int32_t first, uint32_t value = 0, int32_t ramp = 0, const Rect& clip = {}) {
    ref<OsdRegion> r = TextRegion(first ? first : 6);
    for (int32_t y = 0; y < kHeight; y += 3) r->FillRect(Rect(0, y, kWidth, y + 1), 40);
    if (!first) {
      r->SetUseRamp(0);
      r->SetTextValue(value);
    }
    r->SetCurrentRamp(ramp);
    if (clip.Width() > 0) r->SetClipRect(clip.left, clip.top, clip.Width(), clip.Height());
    return r;
  }
  static std::vector<uint32_t> Pixels(OsdRegion* r) {
    std::vector<uint32_t> out;
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++) out.push_back(r->GetPixmap()->GetPixel(x, y));
    return out;
  }
};

TEST_F(RegionTextTest, GlyphsLandInTheRampWhereVisible) {
  struct Case {
    const char* name;
    int32_t first, x, y;
    Rect clip;  // empty: none
    Rect exclusion;
  } cases[] = {
      {"plain", 6, 4, 22, {}, {}},
      {"ramp at 1", 1, 4, 22, {}, {}},
      {"past the region's edges", 6, -6, 28, {}, {}},
      {"clip", 6, 4, 22, Rect(0, 0, 14, kHeight), {}},
      {"exclusion", 6, 4, 22, {}, Rect(8, 5, 20, 25)},
  };
  std::u16string text = U("Ag");
  for (const Case& c : cases) {
    ref<OsdRegion> r = TextRegion(c.first);
    bool clipped = c.clip.Width() > 0, excluded = c.exclusion.Width() > 0;
    if (clipped) r->SetClipRect(c.clip.left, c.clip.top, c.clip.Width(), c.clip.Height());
    if (excluded) r->SetExclusionRects(&c.exclusion, 1);
    r->ClearDirty();
    r->DrawTextWide(c.x, c.y, W(text));

    // What the font places, drawn on a plain buffer with the same ramp.
    std::vector<uint8_t> want(kWidth * kHeight, kBackground);
    ref<GlyphCanvas> canvas = new (pool) GlyphCanvas(want.data(), kWidth, kHeight, kWidth, c.first);
    int32_t w = 0, h = 0;
    r->GetFont()->DrawText(canvas.get(), c.x, c.y, &w, &h, W(text), -1);

    std::vector<uint32_t> got = Pixels(r.get());
    int32_t inkShown = 0, inkHidden = 0;
    for (int32_t y = 0; y < kHeight; y++)
      for (int32_t x = 0; x < kWidth; x++) {
        bool hidden = (clipped && !c.clip.ContainsPoint(x, y)) || (excluded && c.exclusion.ContainsPoint(x, y));
        uint32_t ink = want[y * kWidth + x];
        if (ink != kBackground) {
          if (hidden)
            inkHidden++;
          else
            inkShown++;
        }
        ASSERT_EQ(got[y * kWidth + x], hidden ? kBackground : ink) << c.name << " at " << x << "," << y;
        // Descenders reach below the line's box: what is drawn is changed too.
        if (!hidden && ink != kBackground) {
          ASSERT_TRUE(r->GetDirtyRect().ContainsPoint(x, y)) << c.name << " at " << x << "," << y;
        }
      }
    EXPECT_GT(inkShown, 20) << c.name;
    if (clipped || excluded) {
      EXPECT_GT(inkHidden, 0) << c.name << ": the case hides no ink";
    }

    ASSERT_TRUE(r->IsDirty()) << c.name;
    Rect dirty(c.x, c.y - h, c.x + w, c.y);
    dirty.ClampInto(r->GetBounds());
    EXPECT_TRUE(r->GetDirtyRect().ContainsRect(dirty)) << c.name;
  }
}

TEST_F(RegionTextTest, EveryTextFormDrawsAlikeAndMeasuresWithTheFont) {
  const char* utf8 = "\xC3\x84g \xC3\xA9!";  // "Äg é!"
  std::u16string wide = u"\u00C4g \u00E9!";
  const uint16_t* units = reinterpret_cast<const uint16_t*>(wide.c_str());
  ref<OsdRegion> fromWide = TextRegion(6), fromUtf8 = TextRegion(6), fromString = TextRegion(6);
  fromWide->DrawTextWide(2, 22, units);
  fromUtf8->DrawUtf8Text(2, 22, utf8);
  ref<ZelString> s = new (pool) ZelString(utf8);
  fromString->DrawText(2, 22, s.get());
  EXPECT_NE(Pixels(fromWide.get()), std::vector<uint32_t>(kWidth * kHeight, kBackground));
  EXPECT_EQ(Pixels(fromUtf8.get()), Pixels(fromWide.get()));
  EXPECT_EQ(Pixels(fromString.get()), Pixels(fromWide.get()));

  TvFontHandle font = fromWide->GetFont();
  EXPECT_EQ(fromWide->GetTextWidth(s.get()), font->GetTextWidth(units));
  EXPECT_GT(fromWide->GetTextWidth(s.get()), 0);
  EXPECT_EQ(fromWide->GetLineHeight(), font->GetLineHeight());

  // A handle given to another region is the same font, counted once more.
  ref<OsdRegion> other = MemoryRegion(kWidth, kHeight, 2);
  int32_t uses = font->UseCount();
  other->SetFontHandle(font);
  EXPECT_EQ(other->GetFont().Get(), font.Get());
  EXPECT_EQ(font->UseCount(), uses + 1);
}

// A run drawn straight from the glyph cache gives the pixels and the
// changed area of glyph-by-glyph drawing (a buffer and a blit a glyph),
// through a ramp at 1 (levels as they are) or elsewhere, without a ramp in
// one value (0 writes nothing but still marks), with a missing ramp (nothing
// at all), glyphs narrower than 4 and wider than 16 pixels, past every edge.
TEST_F(RegionTextTest, ARunDrawsWhatGlyphByGlyphDraws) {
  struct Case {
    const char* name;
    int32_t first;  // 0: no ramp, the value below
    uint32_t value;
    int32_t size, x, y;
    Rect clip;  // empty: none
    int32_t ramp = 0;
  } cases[] = {
      {"ramp at 1", 1, 0, 20, 3, 22, {}},
      {"ramp at 6", 6, 0, 20, 3, 22, {}},
      {"ramp at 16, large", 16, 0, 40, -9, 34, {}},
      {"small", 6, 0, 8, 1, 9, {}},
      {"one value", 0, 9, 20, 3, 22, {}},
      {"value 0", 0, 0, 20, 3, 22, {}},
      {"clipped", 6, 0, 28, -3, 26, Rect(5, 4, 41, 19)},
      {"past the bottom right", 20, 0, 28, 38, 36, {}},
      {"missing ramp", 6, 0, 20, 3, 22, {}, 3},
  };
  std::u16string text = U("Agjly W.i|Q");
  for (const Case& c : cases) {
    ref<OsdRegion> drawn[2];
    for (int32_t shortcut = 0; shortcut < 2; shortcut++) {
      OsdSetDrawShortcuts(shortcut != 0);
      ref<OsdRegion> r = StripedRegion(c.first, c.value, c.ramp, c.clip);
      r->SetFont(kMono, c.size, 1, 0, 0);
      r->ClearDirty();
      r->DrawTextWide(c.x, c.y, W(text));
      drawn[shortcut] = r;
    }
    OsdSetDrawShortcuts(true);
    EXPECT_EQ(Pixels(drawn[1].get()), Pixels(drawn[0].get())) << c.name;
    EXPECT_EQ(drawn[1]->IsDirty(), drawn[0]->IsDirty()) << c.name;
    EXPECT_TRUE(drawn[1]->GetDirtyRect() == drawn[0]->GetDirtyRect()) << c.name;
  }
}

// A shadowed text gives the pixels and changed area of its two draws (the
// shadow without the ramp, then the text as the region is set) made glyph
// by glyph, and leaves the region's text settings as they were: over a
// ramp or one value, a shadow of value 0, a missing ramp, clipped, past the
// edges, and a text longer than the glyphs the draw holds for its second
// pass (only its tail inside the region).
TEST_F(RegionTextTest, AShadowedTextDrawsWhatItsTwoDrawsDraw) {
  struct Case {
    const char* name;
    int32_t first;  // 0: no ramp, the value below
    uint32_t value, shadow;
    int32_t offset, x, y;
    Rect clip;  // empty: none
    int32_t ramp = 0;
    int32_t repeat = 1;
  } cases[] = {
      {"ramp at 6", 6, 0, 11, 2, 3, 20, {}},
      {"ramp at 1", 1, 0, 2, 3, 3, 20, {}},
      {"one value", 0, 9, 11, 2, 3, 20, {}},
      {"shadow of value 0", 6, 0, 0, 2, 3, 20, {}},
      {"missing ramp", 6, 0, 11, 2, 3, 20, {}, 3},
      {"clipped", 6, 0, 11, 2, -3, 22, Rect(5, 4, 41, 19)},
      {"past the bottom right", 20, 0, 11, 2, 38, 28, {}},
      {"longer than held", 6, 0, 11, 2, 0, 20, {}, 0, 40},
  };
  std::u16string piece = U("Agjly W.i|Q");
  for (const Case& c : cases) {
    std::u16string text;
    for (int32_t i = 0; i < c.repeat; i++) text += piece;
    ref<OsdRegion> drawn[2];
    int32_t x = c.x;
    for (int32_t fused = 0; fused < 2; fused++) {
      OsdSetDrawShortcuts(fused != 0);
      ref<OsdRegion> r = StripedRegion(c.first, c.value, c.ramp, c.clip);
      if (c.repeat > 1) {
        // The last piece in the region.
        std::u16string head(text, 0, text.size() - piece.size());
        x = -r->GetFont()->GetTextWidth(W(head));
      }
      r->ClearDirty();
      const int32_t useRamp = r->GetUseRamp();
      const uint32_t value = r->GetTextValue();
      if (fused) {
        ref<ZelString> s = new (pool) ZelString(reinterpret_cast<const uint16_t*>(text.c_str()));
        r->DrawShadowedText(x, c.y, s.get(), c.offset, c.shadow);
      } else {
        r->SetUseRamp(0);
        r->SetTextValue(c.shadow);
        r->DrawTextWide(x + c.offset, c.y + c.offset, W(text));
        r->SetUseRamp(useRamp);
        r->SetTextValue(value);
        r->DrawTextWide(x, c.y, W(text));
      }
      EXPECT_EQ(r->GetUseRamp(), useRamp) << c.name;
      EXPECT_EQ(r->GetTextValue(), value) << c.name;
      drawn[fused] = r;
    }
    OsdSetDrawShortcuts(true);
    EXPECT_EQ(Pixels(drawn[1].get()), Pixels(drawn[0].get())) << c.name;
    EXPECT_EQ(drawn[1]->IsDirty(), drawn[0]->IsDirty()) << c.name;
    EXPECT_TRUE(drawn[1]->GetDirtyRect() == drawn[0]->GetDirtyRect()) << c.name;
    ref<OsdRegion> blank = StripedRegion(6);
    EXPECT_NE(Pixels(drawn[1].get()), Pixels(blank.get())) << c.name << ": nothing drawn";
  }
}

// Selecting the font already set keeps it; any other face, size or style
// is looked up, and the text measures in it.
TEST_F(RegionTextTest, SelectingAFontAgainKeepsItAndAnyChangeTakes) {
  const char* kFranklin = "file:///tvlib/font/FranklinGothicLight.ttf";
  ref<OsdRegion> r = TextRegion(6);
  ref<ZelString> s = new (pool) ZelString("Wide text");
  TvFont* first = r->GetFont().Get();
  ASSERT_NE(first, nullptr);
  int32_t monoWidth = r->GetTextWidth(s.get());
  r->SetFont(kMono, 20, 1, 0, 0);
  EXPECT_EQ(r->GetFont().Get(), first);
  struct Case {
    const char* name;
    const char* url;
    int32_t size, square, italic, bold;
  } cases[] = {
      {"size", kMono, 30, 1, 0, 0},     {"square", kMono, 20, 0, 0, 0}, {"italic", kMono, 20, 1, 1, 0},
      {"bold", kMono, 20, 1, 0, 1},     {"face", kFranklin, 20, 1, 0, 0},
  };
  for (const Case& c : cases) {
    r->SetFont(kMono, 20, 1, 0, 0);
    r->SetFont(c.url, c.size, c.square, c.italic, c.bold);
    TvFont* now = r->GetFont().Get();
    ASSERT_NE(now, nullptr) << c.name;
    EXPECT_NE(now, first) << c.name;
    EXPECT_EQ(now->Style(), TvFontStyleWord(c.size, c.square, c.italic, c.bold)) << c.name;
    EXPECT_STREQ(now->Descriptor()->Url(), c.url) << c.name;
    // The same selection again keeps the font just looked up.
    r->SetFont(c.url, c.size, c.square, c.italic, c.bold);
    EXPECT_EQ(r->GetFont().Get(), now) << c.name;
  }
  // Turns among more fonts than the region keeps beside its own: each is
  // the font selected, whether kept or looked up again.
  for (int32_t round = 0; round < 2; round++) {
    for (const Case& c : cases) {
      r->SetFont(c.url, c.size, c.square, c.italic, c.bold);
      TvFont* now = r->GetFont().Get();
      ASSERT_NE(now, nullptr) << c.name;
      EXPECT_EQ(now->Style(), TvFontStyleWord(c.size, c.square, c.italic, c.bold)) << c.name << " round " << round;
      EXPECT_STREQ(now->Descriptor()->Url(), c.url) << c.name << " round " << round;
    }
    r->SetFont(kMono, 20, 1, 0, 0);
    EXPECT_EQ(r->GetFont().Get(), first) << "round " << round;
  }
  r->SetFont(kMono, 30, 1, 0, 0);
  EXPECT_GT(r->GetTextWidth(s.get()), monoWidth);
  r->SetFont(kMono, 20, 1, 0, 0);
  EXPECT_EQ(r->GetTextWidth(s.get()), monoWidth);
}

TEST_F(RegionTextTest, NothingToDrawMarksNothing) {
  ref<OsdRegion> r = TextRegion(6);
  ref<OsdRegion> unset = MemoryRegion(kWidth, kHeight, 2);
  ref<ZelString> empty = new (pool) ZelString("");
  for (OsdRegion* region : {r.get(), unset.get()}) {
    region->FillClip(kBackground);
    region->ClearDirty();
    region->DrawUtf8Text(4, 22, nullptr);
    region->DrawTextWide(4, 22, nullptr);
    region->DrawText(4, 22, nullptr);
    region->DrawText(4, 22, empty.get());
    EXPECT_FALSE(region->IsDirty());
  }
  // A region without a font draws and measures nothing.
  unset->DrawUtf8Text(4, 22, "A");
  EXPECT_FALSE(unset->IsDirty());
  EXPECT_EQ(Pixels(unset.get()), std::vector<uint32_t>(kWidth * kHeight, kBackground));
  ref<ZelString> a = new (pool) ZelString("A");
  EXPECT_EQ(unset->GetTextWidth(a.get()), 0);
  EXPECT_EQ(unset->GetLineHeight(), 0);
}

}  // namespace
