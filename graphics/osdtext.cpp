// Text on a region: the font it draws with and the glyph sink that takes
// each glyph's levels through the region's colour ramp.
#include <cstring>
#include <utility>

#include "graphics/glyphcache.h"
#include "graphics/osddrawlist.h"
#include "graphics/osdregion.h"
#include "graphics/tvfontmanager.h"
#include "runtime/zelstring.h"

namespace {

bool gShortcutsG = true;

// A glyph row into pixels: level 0 keeps the pixel, any other writes the
// ink (the ramp's entry for the level, or the one value). Lanes of the
// widest vector that fits; the last block overlaps the one before it, which
// is harmless because a pixel's result depends on its level alone. The last
// block is read before any is stored: a read overlapping bytes just stored
// would wait for the store.
template <int N>
struct Lane {
  typedef uint8_t Bytes __attribute__((vector_size(N)));
  static Bytes Ink(const uint8_t* in, const uint8_t* out, bool ramp, uint8_t ink) {
    Bytes level, old, put;
    memcpy(&level, in, N);
    memcpy(&old, out, N);
    memset(&put, ink, N);
    if (ramp) {
      Bytes four;
      memset(&four, 4, N);
      put += level > four ? four : level;
    }
    return level != Bytes{} ? put : old;
  }
  static void Row(const uint8_t* in, uint8_t* out, int32_t n, bool ramp, uint8_t ink) {
    const int32_t last = n - N;
    Bytes tail = Ink(in + last, out + last, ramp, ink);
    for (int32_t c = 0; c < last; c += N) {
      Bytes put = Ink(in + c, out + c, ramp, ink);
      memcpy(out + c, &put, N);
    }
    memcpy(out + last, &tail, N);
  }
};

// A glyph's rows, n pixels each: the lane width and the ramp chosen once a
// glyph, not once a row.
template <int N, bool Ramp>
void InkRows(const uint8_t* in, uint8_t* out, int32_t n, int32_t rows, int32_t rowBytes, int32_t stride,
             uint8_t ink) {
  for (int32_t row = 0; row < rows; row++, in += rowBytes, out += stride) {
    if constexpr (N > 1) {
      Lane<N>::Row(in, out, n, Ramp, ink);
    } else {
      for (int32_t c = 0; c < n; c++) {
        uint8_t level = in[c];
        if (level) out[c] = Ramp ? static_cast<uint8_t>(ink + (level > 4 ? 4 : level)) : ink;
      }
    }
  }
}

// Rows of at most 16 pixels, one vector a row: the lanes past n read the
// map's slack or the next row and count as level 0, so the pixels past the
// glyph, which the caller keeps inside the clip, are written as they are.
template <bool Ramp>
void InkNarrowRows(const uint8_t* in, uint8_t* out, int32_t n, int32_t rows, int32_t rowBytes, int32_t stride,
                   uint8_t ink) {
  typedef uint8_t Bytes __attribute__((vector_size(16)));
  const Bytes lane = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Bytes width, put, four;
  memset(&width, n, 16);
  memset(&put, ink, 16);
  memset(&four, 4, 16);
  const Bytes inside = reinterpret_cast<Bytes>(lane < width);
  for (int32_t row = 0; row < rows; row++, in += rowBytes, out += stride) {
    Bytes level, old;
    memcpy(&level, in, 16);
    memcpy(&old, out, 16);
    level &= inside;
    Bytes value = put;
    if constexpr (Ramp) value += level > four ? four : level;
    Bytes result = level != Bytes{} ? value : old;
    memcpy(out, &result, 16);
  }
}

template <bool Ramp>
void InkGlyph(const uint8_t* in, uint8_t* out, int32_t n, int32_t rows, int32_t rowBytes, int32_t stride,
              uint8_t ink) {
  if (n >= 16) return InkRows<16, Ramp>(in, out, n, rows, rowBytes, stride, ink);
  if (n >= 8) return InkRows<8, Ramp>(in, out, n, rows, rowBytes, stride, ink);
  if (n >= 4) return InkRows<4, Ramp>(in, out, n, rows, rowBytes, stride, ink);
  InkRows<1, Ramp>(in, out, n, rows, rowBytes, stride, ink);
}

}  // namespace

void OsdSetDrawShortcuts(bool on) { __atomic_store_n(&gShortcutsG, on, __ATOMIC_RELAXED); }
bool OsdDrawShortcuts() { return __atomic_load_n(&gShortcutsG, __ATOMIC_RELAXED); }

void FontGraphics::DrawGlyph(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* levels,
                             int32_t rowBytes, int32_t) {
  if (!pRunM) {
    pRegionM->DrawGlyphBitmap(Rect(x, y, x + width, y + height), levels, rowBytes);
    return;
  }
  if (width <= 0 || height <= 0) return;
  // Rect::ClampInto, here without a call: this runs once a glyph.
  auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v < hi ? v : hi); };
  Rect r(clamp(x, clipM.left, clipM.right), clamp(y, clipM.top, clipM.bottom),
         clamp(x + width, clipM.left, clipM.right), clamp(y + height, clipM.top, clipM.bottom));
  if (r.Area() <= 0) return;
  // Rect::Include as well: a rectangle already inside keeps its edges.
  if (fChangedM && !changedM.IsEmpty()) {
    changedM = Rect(r.left < changedM.left ? r.left : changedM.left, r.top < changedM.top ? r.top : changedM.top,
                    r.right > changedM.right ? r.right : changedM.right,
                    r.bottom > changedM.bottom ? r.bottom : changedM.bottom);
  } else {
    changedM = r;
    fChangedM = true;
  }
  if (!fRampM && nValueM == 0) return;
  const uint8_t ink = fRampM ? nBelowM : nValueM;
  const int32_t n = r.Width(), stride = pRunM->GetStride();
  const uint8_t* in = levels + static_cast<ptrdiff_t>(r.top - y) * rowBytes + (r.left - x);
  uint8_t* out = pRunM->PixelAddress(r.left, r.top);
  // A narrow glyph with 16 pixels of the clip from its left edge takes a
  // vector a row.
  if (n <= 16 && r.left + 16 <= clipM.right) {
    if (fRampM)
      InkNarrowRows<true>(in, out, n, r.Height(), rowBytes, stride, ink);
    else
      InkNarrowRows<false>(in, out, n, r.Height(), rowBytes, stride, ink);
  } else if (fRampM) {
    InkGlyph<true>(in, out, n, r.Height(), rowBytes, stride, ink);
  } else {
    InkGlyph<false>(in, out, n, r.Height(), rowBytes, stride, ink);
  }
}

void FontGraphics::BeginRun(OsdPixmap* pixmap, const Rect& clip, bool ramp, uint8_t below, uint8_t value) {
  pRunM = pixmap;
  clipM = clip;
  fRampM = ramp;
  nBelowM = below;
  nValueM = value;
  fChangedM = false;
}

bool FontGraphics::EndRun(Rect* changed) {
  pRunM = nullptr;
  if (fChangedM) *changed = changedM;
  return fChangedM;
}

void OsdRegion::SetFont(const char* url, int32_t size, int32_t square, int32_t italic, int32_t bold) {
  TvFontManager* manager = TvFontManager::Get();
  // Text controls select their font before every layout, most often the one
  // already set: keep it (touched, as a lookup would) rather than look the
  // name up again, which makes and drops a descriptor each time.
  const uint16_t style = TvFontStyleWord(size, square, italic, bold);
  auto same = [&](const TvFontHandle& handle) {
    TvFont* font = handle.Get();
    return font && font->Style() == style && font->Descriptor() && font->Descriptor()->Url() &&
           strcmp(font->Descriptor()->Url(), url) == 0;
  };
  if (manager && url && same(fontM)) {
    manager->Touch(fontM.Get());
    return;
  }
  // The controls of a screen take turns with a few sizes: the fonts set
  // last are kept beside the current one, and a turn back is a swap.
  if (manager && url) {
    for (TvFontHandle& kept : recentFontsM) {
      if (!same(kept)) continue;
      manager->Touch(kept.Get());
      std::swap(fontM, kept);
      return;
    }
  }
  TvFontHandle font;
  if (!manager) {
    fontM = font;
    return;
  }
  manager->GetFont(&font, url, size, square, italic, bold);
  if (fontM.Get()) {
    for (int32_t i = kRecentFonts - 1; i > 0; i--) recentFontsM[i] = recentFontsM[i - 1];
    recentFontsM[0] = fontM;
  }
  fontM = font;
}

void OsdRegion::DrawTextWide(int32_t x, int32_t y, const uint16_t* text) {
  AboutToDraw();
  // Without a font there is nothing to draw with.
  if (!text || !fontM.Get()) return;
  if (!glyphSinkM) glyphSinkM = new (Pool()) FontGraphics(this);
  int32_t width = 0, height = 0;
  // An 8-bit palette pixmap without exclusions takes the run straight from
  // the glyph cache: the glyph-by-glyph path would write the same pixels
  // through a buffer and a blit per glyph.
  ref<OsdColorRamp> ramp = nUseRampM ? GetColorRamp(nCurrentRampM) : nullptr;
  bool direct = OsdDrawShortcuts() && nFormatM == 2 && nExclusionsM == 0 && pixmapM && pixmapM->GetFormat() == 2 &&
                pixmapM->GetBitsPerPixel() == 8 && (!nUseRampM || (ramp && ramp->IsPalette()));
  if (direct) {
    uint8_t below = ramp ? static_cast<uint8_t>(ramp->nFirstM - 1) : 0;
    glyphSinkM->BeginRun(pixmapM.get(), clipM, ramp != nullptr, below, static_cast<uint8_t>(nTextValueM & 0xff));
  }
  // A ramp that is not there draws no glyph.
  fontM->DrawText(nUseRampM && !ramp ? nullptr : glyphSinkM.get(), x, y, &width, &height, text, -1);
  if (direct) {
    Rect changed;
    if (glyphSinkM->EndRun(&changed)) AddDirtyRect(changed);
  }
  // An empty text changed nothing.
  if (width > 0 && height > 0) {
    AddDirtyRect(Rect(x, y - height, x + width, y));
    osddraws::Text(this, Rect(x, y - height, x + width, y), clipM, text);
  }
}

void OsdRegion::DrawShadowedText(int32_t x, int32_t y, const ZelString* text, int32_t offset, uint32_t shadow) {
  const uint16_t* wide = text ? text->String() : nullptr;
  ref<OsdColorRamp> ramp = nUseRampM ? GetColorRamp(nCurrentRampM) : nullptr;
  // The text's run (and so the shadow's, which takes no ramp) straight from
  // the glyph cache; any other way is the two draws themselves.
  bool direct = OsdDrawShortcuts() && wide && fontM.Get() && nFormatM == 2 && nExclusionsM == 0 && pixmapM &&
                pixmapM->GetFormat() == 2 && pixmapM->GetBitsPerPixel() == 8 && (!nUseRampM || (ramp && ramp->IsPalette()));
  if (!direct) {
    int32_t useRamp = nUseRampM;
    uint32_t value = nTextValueM;
    nUseRampM = 0;
    nTextValueM = shadow;
    DrawTextWide(x + offset, y + offset, wide);
    nUseRampM = useRamp;
    nTextValueM = value;
    DrawTextWide(x, y, wide);
    return;
  }
  AboutToDraw();
  if (!glyphSinkM) glyphSinkM = new (Pool()) FontGraphics(this);
  if (!shadowSinkM) shadowSinkM = new (Pool()) FontGraphics(this);
  shadowSinkM->BeginRun(pixmapM.get(), clipM, false, 0, static_cast<uint8_t>(shadow & 0xff));
  uint8_t below = ramp ? static_cast<uint8_t>(ramp->nFirstM - 1) : 0;
  glyphSinkM->BeginRun(pixmapM.get(), clipM, ramp != nullptr, below, static_cast<uint8_t>(nTextValueM & 0xff));
  const TvFont::Pass passes[] = {{shadowSinkM.get(), offset, offset}, {glyphSinkM.get(), 0, 0}};
  int32_t width = 0, height = 0;
  fontM->DrawTextPasses(passes, 2, x, y, &width, &height, wide, -1);
  Rect changed;
  for (FontGraphics* sink : {shadowSinkM.get(), glyphSinkM.get()}) {
    int32_t at = sink == shadowSinkM.get() ? offset : 0;
    if (sink->EndRun(&changed)) AddDirtyRect(changed);
    if (width > 0 && height > 0) {
      Rect box(x + at, y + at - height, x + at + width, y + at);
      AddDirtyRect(box);
      osddraws::Text(this, box, clipM, wide);
    }
  }
}

void OsdRegion::DrawText(int32_t x, int32_t y, const ZelString* text) {
  DrawTextWide(x, y, text ? text->String() : nullptr);
}

void OsdRegion::DrawUtf8Text(int32_t x, int32_t y, const char* text) {
  if (!text) {
    DrawTextWide(x, y, nullptr);
    return;
  }
  ref<ZelString> string;
  ZelString::Create(&string, Pool(), text);
  DrawText(x, y, string.get());
}

int32_t OsdRegion::GetTextWidth(const ZelString* text) {
  if (!text || !fontM.Get()) return 0;
  return fontM->GetTextWidth(text->String());
}

int32_t OsdRegion::GetLineHeight() { return fontM.Get() ? fontM->GetLineHeight() : 0; }
