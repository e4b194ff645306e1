// Text on a region: the font it draws with and the glyph sink that takes
// each glyph's levels through the region's colour ramp.
#include "graphics/glyphcache.h"
#include "graphics/osddrawlist.h"
#include "graphics/osdregion.h"
#include "graphics/tvfontmanager.h"
#include "runtime/zelstring.h"

void FontGraphics::DrawGlyph(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* levels,
                             int32_t rowBytes, int32_t) {
  pRegionM->DrawGlyphBitmap(Rect(x, y, x + width, y + height), levels, rowBytes);
}

void OsdRegion::SetFont(const char* url, int32_t size, int32_t square, int32_t italic, int32_t bold) {
  TvFontHandle font;
  if (TvFontManager* manager = TvFontManager::Get()) manager->GetFont(&font, url, size, square, italic, bold);
  fontM = font;
}

void OsdRegion::DrawTextWide(int32_t x, int32_t y, const uint16_t* text) {
  AboutToDraw();
  // Without a font there is nothing to draw with.
  if (!text || !fontM.Get()) return;
  if (!glyphSinkM) glyphSinkM = new (Pool()) FontGraphics(this);
  int32_t width = 0, height = 0;
  fontM->DrawText(glyphSinkM.get(), x, y, &width, &height, text, -1);
  // An empty text changed nothing.
  if (width > 0 && height > 0) {
    AddDirtyRect(Rect(x, y - height, x + width, y));
    osddraws::Text(this, Rect(x, y - height, x + width, y), clipM, text);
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
