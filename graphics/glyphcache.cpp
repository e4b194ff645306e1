// A glyph is rendered once per font: the scaler's grey values become five
// levels, softened with a 1-4-1 filter when the descriptor asks for it (it
// always does), and stay in the font's cache for every process.
#include "graphics/glyphcache.h"

#include <cstring>

#include "graphics/ttfontscaler.h"
#include "graphics/tvfontmanager.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelstring.h"

TvGlyph::~TvGlyph() {
  if (pMapM) Pool()->Free(pMapM);
  pMapM = nullptr;
}

bool TvGlyph::Equal(const TvHashKey* entry) const {
  auto* other = static_cast<const TvGlyph*>(entry);
  return other->pFontM == pFontM && other->nCodeM == nCodeM;
}

bool TvGlyph::Release() {
  delete this;
  return true;
}

namespace {

// The cache is searched with a key on the stack: no pool memory per lookup.
class GlyphKey : public TvHashKey {
 public:
  GlyphKey(TvFont* font, uint16_t code) : pFontM(font), nCodeM(code) {}
  bool Equal(const TvHashKey* entry) const override {
    auto* g = static_cast<const TvGlyph*>(entry);
    return g->pFontM == pFontM && g->nCodeM == nCodeM;
  }
  uint32_t Hash() const override { return nCodeM; }
  bool Release() override { return false; }

 private:
  TvFont* pFontM;
  uint16_t nCodeM;
};

// Eight 16-bit values: the filter's sums (at most 6 x 252) and their
// division by 6 stay in 16 bits, one vector operation each.
typedef uint16_t Lanes __attribute__((vector_size(16)));
constexpr int32_t kLanes = 8;

Lanes LoadLanes(const uint16_t* p) {
  Lanes v;
  memcpy(&v, p, sizeof v);
  return v;
}

// The 1-4-1 filter along rows, then columns, over height rows of rowBytes
// values (each multiplied by scale, kept to 8 bits), into (rowBytes + 2) x
// (height + 2) values of out, one pixel wider on every side, each passed
// through finish (on eight values at a time). Rows are made from the bottom
// up with three filtered rows held on the stack, so out may be the source
// itself: an output row never reaches a source row still to be read. Work
// rows run in whole blocks of lanes, zeros past the glyph.
// REQUIRES: rowBytes + 2 <= 256.
template <class Finish>
void Soften(const uint8_t* source, int32_t scale, int32_t rowBytes, int32_t height, uint8_t* out, Finish finish) {
  int32_t w = rowBytes + 2, h = height + 2;
  int32_t blocks = (w + kLanes - 1) / kLanes;
  size_t span = sizeof(uint16_t) * static_cast<size_t>(blocks * kLanes);
  uint16_t rows[3][256];
  uint16_t padded[256 + kLanes];  // two zeros, the scaled row, zeros
  uint16_t finished[256];
  memset(padded, 0, span + 2 * sizeof(uint16_t));
  // Row k of the horizontal pass: 0 above and below the source rows.
  auto filter = [&](int32_t k, uint16_t* to) {
    if (k < 1 || k > height) {
      memset(to, 0, span);
      return;
    }
    const uint8_t* s = source + static_cast<ptrdiff_t>(k - 1) * rowBytes;
    for (int32_t j = 0; j < rowBytes; j++) padded[j + 2] = static_cast<uint8_t>(s[j] * scale);
    for (int32_t b = 0; b < blocks * kLanes; b += kLanes) {
      Lanes v = (LoadLanes(padded + b) + 4 * LoadLanes(padded + b + 1) + LoadLanes(padded + b + 2)) / 6;
      memcpy(to + b, &v, sizeof v);
    }
  };
  uint16_t* below = rows[0];
  uint16_t* middle = rows[1];
  uint16_t* above = rows[2];
  memset(below, 0, span);
  filter(h - 1, middle);
  for (int32_t r = h - 1; r >= 0; r--) {
    filter(r - 1, above);
    for (int32_t b = 0; b < blocks * kLanes; b += kLanes) {
      Lanes v = finish((LoadLanes(above + b) + 4 * LoadLanes(middle + b) + LoadLanes(below + b)) / 6);
      memcpy(finished + b, &v, sizeof v);
    }
    uint8_t* o = out + static_cast<ptrdiff_t>(r) * w;
    for (int32_t j = 0; j < w; j++) o[j] = static_cast<uint8_t>(finished[j]);
    uint16_t* spare = below;
    below = middle;
    middle = above;
    above = spare;
  }
}

}  // namespace

void TvGlyphSoften(uint8_t* buf, int32_t rowBytes, int32_t height, ZelMempool*) {
  if (rowBytes + 2 > 256) return;
  Soften(buf, 1, rowBytes, height, buf, [](Lanes v) { return v; });
}

void TvFont::RenderGlyph(TvGlyph* g) {
  TtScaler* s = pInstanceM ? pInstanceM->pScalerM : nullptr;
  if (!s) return;
  s->RenderGlyph(g->nCodeM, 0, 0, 3, kTtRenderScan | kTtRenderCentre, nullptr);
  const TtBitmap b = s->Bitmap();  // a copy: ReleaseGlyph clears the scaler's
  g->nAdvanceM = s->Advance().x >> 16;
  g->nStateM = TvGlyph::kStateNone;
  bool smooth = pDescriptorM->nSmoothingM != 0;
  int32_t grow = smooth ? 2 : 0;
  int32_t left = (b.left >> 6) - grow / 2, top = (b.top >> 6) + grow / 2;
  // Fields of 8 bits: a glyph that does not fit draws nothing but still
  // moves the pen.
  if (!b.bits || b.width <= 0 || b.height <= 0 || b.rowBytes + grow > 255 || b.height + grow > 255 ||
      left < -128 || left > 127 || top < -128 || top > 127) {
    s->ReleaseGlyph();
    g->nStateM = TvGlyph::kStateLevels;  // drawn as nothing
    return;
  }
  ZelMempool* pool = TvFontManager::Get()->Pool();
  g->nWidthM = static_cast<uint8_t>(b.width);
  g->nHeightM = static_cast<uint8_t>(b.height);
  g->nRowBytesM = static_cast<uint8_t>(b.rowBytes);
  g->nLeftM = static_cast<int8_t>(b.left >> 6);
  g->nTopM = static_cast<int8_t>(b.top >> 6);
  uint32_t cells = static_cast<uint32_t>(b.rowBytes + grow) * (b.height + grow);
  auto* map = static_cast<uint8_t*>(pool->Alloc(cells + kTvGlyphSlack, kOwnerFont));
  memset(map + cells, 0, kTvGlyphSlack);
  int32_t n = b.rowBytes * b.height;
  // Doubled grey values (state 1) become levels: v >= 32 gives v / 64 + 1.
  auto level = [](uint8_t v) { return v >= 32 ? static_cast<uint8_t>(v / 64 + 1) : uint8_t{0}; };
  if (smooth) {
    if (b.rowBytes > 0 && g->nWidthM > 0 && g->nHeightM >= 2) {
      // Doubling, softening and levels in one pass from the scaler's bitmap.
      Soften(b.bits, 2, b.rowBytes, b.height, map,
             [](Lanes v) { return ((v >> 6) + 1) & reinterpret_cast<Lanes>(v >= 32); });
      g->nWidthM += 2;
      g->nHeightM += 2;
      g->nRowBytesM += 2;
      g->nLeftM = static_cast<int8_t>(g->nLeftM - 1);
      g->nTopM = static_cast<int8_t>(g->nTopM + 1);
    } else {
      for (int32_t i = 0; i < n; i++) map[i] = level(static_cast<uint8_t>(b.bits[i] * 2));
    }
    s->ReleaseGlyph();
  } else {
    for (int32_t i = 0; i < n; i++) map[i] = b.bits[i] > 15 ? static_cast<uint8_t>(b.bits[i] / 32 + 1) : 0;
    s->ReleaseGlyph();
  }
  g->pMapM = map;
  g->nStateM = TvGlyph::kStateLevels;
}

TvGlyph* TvFont::GetGlyph(uint16_t code) {
  GlyphKey key(this, code);
  if (TvHashKey* found = pGlyphsM->Find(&key)) return static_cast<TvGlyph*>(found);
  auto* g = new (TvFontManager::Get()->Pool()) TvGlyph(this, code);
  RenderGlyph(g);
  pGlyphsM->Insert(g, g, false);
  return g;
}

void TvFont::DrawText(TvFontGraphics* graphics, int32_t x, int32_t y, int32_t* width, int32_t* height,
                      const uint16_t* text, int32_t count) {
  const Pass one = {graphics, 0, 0};
  DrawTextPasses(&one, 1, x, y, width, height, text, count);
}

void TvFont::DrawTextPasses(const Pass* passes, int32_t n, int32_t x, int32_t y, int32_t* width, int32_t* height,
                            const uint16_t* text, int32_t count) {
  pDescriptorM->Fetch();
  ZelSpinGuard font(&nLockM);
  Prepare();
  ZelSpinGuard descriptor(&pDescriptorM->nLockM);
  if (count < 0) count = text ? ZelUtf16Length(text) : 0;
  if (count == 0) {
    *width = *height = 0;
    return;
  }
  int32_t slant = (nStyleM & kTvFontItalic) ? (Size() * 6813) >> 16 : 0;
  // The glyphs of the first characters, held for the later passes; past
  // them each pass looks its glyphs up again.
  constexpr int32_t kHeld = 256;
  TvGlyph* held[kHeld];
  // A line repeats its letters: each code below 128 is looked up in the
  // cache once a call (the lock held throughout, no glyph goes meanwhile).
  TvGlyph* seen[128] = {};
  auto glyph = [&](uint16_t code) {
    if (code >= 128) return GetGlyph(code);
    TvGlyph*& g = seen[code];
    if (!g) g = GetGlyph(code);
    return g;
  };
  int32_t pen = x;
  for (int32_t p = 0; p < n; p++) {
    TvFontGraphics* graphics = passes[p].graphics;
    pen = x;
    for (int32_t i = 0; i < count; i++) {
      TvGlyph* g;
      if (i >= kHeld)
        g = glyph(text[i]);
      else if (p == 0)
        g = held[i] = glyph(text[i]);
      else
        g = held[i];
      if (g->pMapM && graphics)
        graphics->DrawGlyph(pen + passes[p].dx + g->nLeftM - slant, y + passes[p].dy - g->nTopM, g->nWidthM,
                            g->nHeightM, g->pMapM, g->nRowBytesM, 8);
      pen += g->nAdvanceM;
    }
  }
  *width = pen - x;
  *height = LineHeightNoLock();
}

GlyphCanvas::GlyphCanvas(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t base)
    : TvFontGraphics(kOwnerFont), pPixelsM(pixels), nWidthM(width), nHeightM(height), nStrideM(stride),
      nBaseM(base) {}

void GlyphCanvas::DrawGlyph(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* levels,
                            int32_t rowBytes, int32_t) {
  // The part inside the buffer, found once.
  int32_t r0 = y < 0 ? -y : 0, r1 = y + height > nHeightM ? nHeightM - y : height;
  int32_t c0 = x < 0 ? -x : 0, c1 = x + width > nWidthM ? nWidthM - x : width;
  const auto below = static_cast<uint8_t>(nBaseM - 1);
  for (int32_t r = r0; r < r1; r++) {
    const uint8_t* __restrict in = levels + static_cast<ptrdiff_t>(r) * rowBytes;
    uint8_t* __restrict out = pPixelsM + static_cast<ptrdiff_t>(y + r) * nStrideM + x;
    // Level 0 writes the pixel back as it was: no branch, so rows go a
    // vector at a time. A level above 4 would index past a five-entry ramp.
    for (int32_t c = c0; c < c1; c++) {
      uint8_t level = in[c];
      uint8_t ink = static_cast<uint8_t>(below + (level > 4 ? 4 : level));
      out[c] = level ? ink : out[c];
    }
  }
}
