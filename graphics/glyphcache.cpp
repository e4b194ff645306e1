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

}  // namespace

void TvGlyphSoften(uint8_t* buf, int32_t rowBytes, int32_t height, ZelMempool* pool) {
  int32_t w = rowBytes + 2, h = height + 2;
  auto* work = static_cast<uint8_t*>(pool->AllocZero(static_cast<uint32_t>(w) * h, kOwnerFont));
  for (int32_t k = 1; k <= height; k++) {
    const uint8_t* s = buf + (k - 1) * rowBytes;
    auto at = [&](int32_t j) { return j >= 0 && j < rowBytes ? s[j] : 0; };
    for (int32_t j = 0; j < w; j++) work[k * w + j] = static_cast<uint8_t>((at(j - 2) + 4 * at(j - 1) + at(j)) / 6);
  }
  auto row = [&](int32_t r, int32_t j) { return r >= 0 && r < h ? work[r * w + j] : 0; };
  for (int32_t r = 0; r < h; r++)
    for (int32_t j = 0; j < w; j++)
      buf[r * w + j] = static_cast<uint8_t>((row(r - 1, j) + 4 * row(r, j) + row(r + 1, j)) / 6);
  pool->Free(work);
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
  auto* map = static_cast<uint8_t*>(pool->Alloc(cells, kOwnerFont));
  int32_t n = b.rowBytes * b.height;
  if (smooth) {
    for (int32_t i = 0; i < n; i++) map[i] = static_cast<uint8_t>(b.bits[i] * 2);
    g->nStateM = TvGlyph::kStateDoubled;
    s->ReleaseGlyph();
    if (b.rowBytes > 0 && g->nWidthM > 0 && g->nHeightM >= 2) {
      TvGlyphSoften(map, g->nRowBytesM, g->nHeightM, pool);
      g->nWidthM += 2;
      g->nHeightM += 2;
      g->nRowBytesM += 2;
      g->nLeftM = static_cast<int8_t>(g->nLeftM - 1);
      g->nTopM = static_cast<int8_t>(g->nTopM + 1);
    }
    int32_t m = g->nRowBytesM * g->nHeightM;
    for (int32_t i = 0; i < m; i++) map[i] = map[i] >= 32 ? static_cast<uint8_t>(map[i] / 64 + 1) : 0;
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
  int32_t pen = x;
  for (int32_t i = 0; i < count; i++) {
    TvGlyph* g = GetGlyph(text[i]);
    if (g->pMapM && graphics)
      graphics->DrawGlyph(pen + g->nLeftM - slant, y - g->nTopM, g->nWidthM, g->nHeightM, g->pMapM,
                          g->nRowBytesM, 8);
    pen += g->nAdvanceM;
  }
  *width = pen - x;
  *height = LineHeightNoLock();
}

GlyphCanvas::GlyphCanvas(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t base)
    : TvFontGraphics(kOwnerFont), pPixelsM(pixels), nWidthM(width), nHeightM(height), nStrideM(stride),
      nBaseM(base) {}

void GlyphCanvas::DrawGlyph(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* levels,
                            int32_t rowBytes, int32_t) {
  for (int32_t r = 0; r < height; r++) {
    int32_t py = y + r;
    if (py < 0 || py >= nHeightM) continue;
    for (int32_t c = 0; c < width; c++) {
      int32_t px = x + c;
      uint8_t level = levels[r * rowBytes + c];
      if (px < 0 || px >= nWidthM || level == 0) continue;
      // A level above 4 would index past a five-entry ramp.
      pPixelsM[py * nStrideM + px] = static_cast<uint8_t>(nBaseM + (level > 4 ? 4 : level) - 1);
    }
  }
}
