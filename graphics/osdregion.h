#pragma once
// A region: a rectangle of the screen the system draws into. It owns a
// pixmap and a colour map (made lazily before any drawing), records what
// changed since it was last shown, clips to a clip rectangle and leaves
// exclusion rectangles untouched by drawing through the visible rectangles
// computed from them. A sub-region draws straight into its parent's pixels.
// All coordinates are the region's own, (0, 0) its top-left corner.
#include <cstdint>

#include "graphics/glyphcache.h"
#include "graphics/osd.h"
#include "graphics/osdcolor.h"
#include "graphics/osdcolormap.h"
#include "graphics/osdgeometry.h"
#include "graphics/osdpixmap.h"
#include "graphics/tvfont.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"

class OsdRegion;
class ZelString;

// Text runs drawn straight into 8-bit pixmaps and decoded pictures kept
// (ImageCache) give the pixels of the glyph-by-glyph path and of the PNG
// reader. On by default; a test turns them off to draw a screen the long
// way and compare.
void OsdSetDrawShortcuts(bool on);
bool OsdDrawShortcuts();

// The glyph sink of a region: each glyph's levels go through the region's
// DrawGlyphBitmap, or, for a text run the region hands it whole, straight
// into an 8-bit pixmap with the same pixels as that path would write. The
// region owns the sink, so the sink only borrows it.
class FontGraphics : public TvFontGraphics {
 public:
  // REQUIRES: made by operator new (size, pool); region outlives the sink.
  explicit FontGraphics(OsdRegion* region) : TvFontGraphics(kOwnerOsd), pRegionM(region) {}
  void DrawGlyph(int32_t x, int32_t y, int32_t width, int32_t height, const uint8_t* levels, int32_t rowBytes,
                 int32_t depth) override;

  // The next glyphs go into pixmap (8 bits a pixel, region coordinates)
  // inside clip: with a ramp, levels 1 to 4 write below + level (4 at most);
  // without, any level writes value unless value is 0. What of each glyph
  // falls inside clip counts as changed, drawn or not, as a keyed blit's does.
  void BeginRun(OsdPixmap* pixmap, const Rect& clip, bool ramp, uint8_t below, uint8_t value);
  // Back to DrawGlyphBitmap; true with *changed the union of what the run's
  // glyphs covered inside the clip, when any glyph met it.
  bool EndRun(Rect* changed);

 private:
  OsdRegion* pRegionM;
  OsdPixmap* pRunM = nullptr;
  Rect clipM;
  Rect changedM;
  bool fChangedM = false;
  bool fRampM = false;
  uint8_t nBelowM = 0;
  uint8_t nValueM = 0;
};

class OsdRegion : public ZelCore {
 public:
  // A colour ramp: the anti-aliasing steps of text, coverage 0-4 mapped to
  // four palette entries from `first` or to five direct pixel values.
  class OsdColorRamp : public ZelCore {
   public:
    // REQUIRES: made by operator new (size, pool).
    OsdColorRamp(int32_t format, int32_t first);
    ~OsdColorRamp() override;
    void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }
    bool IsPalette() const { return nFormatM <= 2; }

    int32_t nFormatM;
    int32_t nFirstM;      // palette formats
    uint32_t* pValuesM;   // direct formats: coverage 0 (background) to 4 (foreground)
  };

  // A top-level or in-memory region. REQUIRES: made by operator new (size,
  // pool); the creator runs AboutToDraw afterwards (Osd::CreateRegion).
  OsdRegion(OsdManager* manager, const Rect& rect, int32_t format, int32_t word1, int32_t word2,
            int32_t inMemory);
  // A sub-region: rect (in the parent's coordinates) clipped to the parent,
  // drawing into the parent's pixels; the parent stops tracking changes.
  OsdRegion(OsdRegion* parent, const Rect& rect);
  ~OsdRegion() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // --- preparation ---
  // Checks the drawing process and makes the colour map and pixmap when
  // missing (a failure is an assertion, ident "AboutToDraw").
  void AboutToDraw();
  void AllocateColorMap();
  // Stores the map and gives it to the pixmap, when there is one.
  void SetColorMap(OsdColorMap* colorMap);
  void AllocatePixmap();
  // An in-memory region's pixmap made now, when its pool has the room:
  // false (and no pixmap) when it has not, where drawing would fail.
  bool AllocatePixmapIfRoom();
  // Hides a screen region first; the next drawing makes a fresh pixmap.
  void ReleasePixmap();
  ref<OsdPixmap> GetPixmap() const { return pixmapM; }
  ref<OsdColorMap> GetColorMap() const { return colorMapM; }
  int32_t GetFormat() const { return nFormatM; }
  int32_t GetX() const { return rectM.left; }
  int32_t GetY() const { return rectM.top; }
  int32_t GetWidth() const { return rectM.Width(); }
  int32_t GetHeight() const { return rectM.Height(); }
  const Rect& GetRect() const { return rectM; }
  const Rect& GetBounds() const { return boundsM; }
  bool IsInMemory() const { return nInMemoryM != 0; }
  bool HasParent() const { return parentM.get() != nullptr; }
  OsdRegion* GetParent() const { return parentM.get(); }
  int32_t GetPixmapWord1() const { return nWord1M; }
  int32_t GetPaletteSize() const;
  // Moves the rectangle's top-left corner; shows nothing by itself.
  void SetPosition(int32_t x, int32_t y) { rectM.MoveTo(x, y); }
  void SetShown(int32_t shown) { nShownM = shown; }
  bool IsShown() const { return nShownM != 0; }

  // --- change tracking ---
  bool IsDirty() const { return nDirtyM != 0; }
  void ClearDirty() { nDirtyM = 0; }
  // Off: the whole region counts as changed from then on.
  void SetTrackDirty(int32_t track);
  bool GetTrackDirty() const { return nTrackDirtyM != 0; }
  const Rect& GetDirtyRect() const { return dirtyM; }
  void AddDirtyRect(const Rect& rect);
  void AddDirtyPoint(int32_t x, int32_t y);
  void MarkAllDirty();

  // --- clipping and exclusions ---
  void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height);
  void ResetClipRect() { clipM = boundsM; }
  void GetClipRect(Rect* out) const { *out = clipM; }
  // Copies the rectangles (clamped into the bounds, with a warning on
  // standard error for those outside) and recomputes the visible ones.
  void SetExclusionRects(const Rect* rects, int32_t count);
  // Borrowed; valid until the next SetExclusionRects.
  void GetExclusionRects(const Rect** out, int32_t* count) const;
  bool HasExclusions() const { return nExclusionsM > 0; }
  void GetVisibleRects(const Rect** out, int32_t* count) const;

  // --- showing ---
  // Shows the dirty part of rect with the region's top-left at screen (x, y).
  void Update(const Rect& rect, int32_t x, int32_t y);
  void UpdateRect(const Rect& rect) { Update(rect, rectM.left, rectM.top); }
  void UpdateAt(int32_t x, int32_t y) { Update(boundsM, x, y); }
  void UpdateAll() { Update(boundsM, rectM.left, rectM.top); }
  // Off the screen (the CS22 chain is emptied) and wholly dirty again.
  void Hide();
  bool SupportsFade(int32_t direction);
  // Direction 0 fades in, 1 out, through the global alpha; each of the
  // first steps - 1 updates is followed by msPerStep of waiting.
  void Fade(int32_t direction, int32_t steps, int32_t msPerStep);
  void SaveBackBuffer();
  void RestoreBackBuffer();

  // --- drawing (values of the region's format) ---
  void FillRect(const Rect& rect, uint32_t value);
  void FillRectByValue(Rect rect, uint32_t value) { FillRect(rect, value); }
  void FillClip(uint32_t value) { FillRect(clipM, value); }
  void SetPixel(int32_t x, int32_t y, uint32_t value);
  // 0 outside the clip rectangle or inside an exclusion.
  uint32_t GetPixel(int32_t x, int32_t y);
  void SetLineWidth(int32_t width) { nLineWidthM = width; }
  int32_t GetLineWidth() const { return nLineWidthM; }
  // Thick lines grow downward (mostly horizontal lines) or rightward.
  void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value);
  void DrawLineWithEdges(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value,
                         uint32_t edgeValue);
  void DrawRectOutline(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t value);
  void DrawRect(const Rect& rect, uint32_t value) {
    DrawRectOutline(rect.left, rect.top, rect.Width(), rect.Height(), value);
  }
  // Row top + i of [left, right) filled with values[i], as FillRect would
  // one row at a time; with skipZero a row whose value is 0 is left as it
  // is. Consecutive filled rows are one change of the dirty area.
  void FillRows(int32_t left, int32_t right, int32_t top, const uint32_t* values, int32_t rows,
                bool skipZero);
  // One source byte per pixel; spans are not broken around exclusions.
  void DrawSpan(const uint8_t* source, int32_t x, int32_t y, int32_t count, bool keyed, uint32_t key);
  // DrawSpan for `rows` rows of `count` bytes, `stride` apart, from (x, y)
  // down: the same pixels, clipped once.
  void DrawSpans(const uint8_t* source, int32_t stride, int32_t x, int32_t y, int32_t count,
                 int32_t rows, bool keyed, uint32_t key);
  // The source is aligned with rect as given, before any clipping.
  void Blit(const uint8_t* source, int32_t stride, int32_t sourceFormat, const Rect& rect,
            bool blend, bool keyed, uint32_t key);
  // Coverage 0 (no ink) to 4 (full) through the current ramp; values above
  // 4 count as 4.
  void DrawGlyphBitmap(const Rect& rect, const uint8_t* coverage, int32_t stride);
  void CopyTo(OsdRegion* destination, int32_t x, int32_t y, int32_t sourceX, int32_t sourceY,
              int32_t width, int32_t height, bool blend, bool keyed, uint32_t key);
  void CopyAllTo(OsdRegion* destination, int32_t x, int32_t y, bool blend, bool keyed, uint32_t key) {
    CopyTo(destination, x, y, 0, 0, boundsM.Width(), boundsM.Height(), blend, keyed, key);
  }

  // --- colours ---
  bool SetColor(int32_t index, OsdColor color);
  // Direct formats: the packed value; palette formats: the nearest used entry.
  uint32_t ColorToIndex(OsdColor color);
  // Transparent black for an entry not in use.
  OsdColor GetColor(uint32_t value);

  // --- colour ramps and text settings ---
  // 4 (palette) or 5 (direct) values made, or 0 when nothing changed.
  int32_t CreateColorRamp(int32_t number, int32_t first);
  void SetColorRamp(int32_t number, OsdColor foreground, OsdColor background);
  void SetColorRampOverTransparent(int32_t number, OsdColor foreground) {
    SetColorRamp(number, foreground, OsdColor(0u));
  }
  void FreeColorRamp(int32_t number);
  // The first palette entry of a ramp type: 6, 16, 20, 11 for types 1-4, 1
  // for any other. SetColorRamp makes a missing ramp there.
  static int32_t RampFirstEntry(int32_t type);
  // Null when the slot is empty.
  ref<OsdColorRamp> GetColorRamp(int32_t number) const;
  void SetUseRamp(int32_t flag) { nUseRampM = flag; }
  int32_t GetUseRamp() const { return nUseRampM; }
  void SetRampBlend(int32_t flag) { nRampBlendM = flag; }
  int32_t GetRampBlend() const { return nRampBlendM; }
  void SetTextValue(uint32_t value) { nTextValueM = value; }
  uint32_t GetTextValue() const { return nTextValueM; }
  void SetCurrentRamp(int32_t number) { nCurrentRampM = number; }
  int32_t GetCurrentRamp() const { return nCurrentRampM; }

  // --- text (y is the baseline; without a font nothing is drawn and
  // widths and heights are 0) ---
  // The font of the process's font manager; unset when there is no manager.
  void SetFont(const char* url, int32_t size, int32_t square, int32_t italic, int32_t bold);
  void SetFontHandle(const TvFontHandle& font) { fontM = font; }
  // A copy of the region's handle (null until set).
  TvFontHandle GetFont() const { return fontM; }
  // Null texts draw nothing and mark nothing changed; the drawn area, from
  // y - line height to y over the text's width, is marked changed.
  void DrawText(int32_t x, int32_t y, const ZelString* text);
  void DrawUtf8Text(int32_t x, int32_t y, const char* text);
  void DrawTextWide(int32_t x, int32_t y, const uint16_t* text);
  // DrawTextWide of the text at (x + offset, y + offset) without the ramp
  // in value shadow, then DrawTextWide of it at (x, y) as the region is
  // set: the same pixels, changed areas and draw records as those two
  // calls, each glyph looked up once.
  void DrawShadowedText(int32_t x, int32_t y, const ZelString* text, int32_t offset, uint32_t shadow);
  // Pixels of the string's 16-bit form in the region's font.
  int32_t GetTextWidth(const ZelString* text);
  int32_t GetLineHeight();

 private:
  void Init();
  void TakeShown(const Rect& shown);
  bool InExclusion(int32_t x, int32_t y) const;
  void DrawSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value);
  void DrawSegmentAroundExclusions(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t value);
  void ComputeVisible();
  void GlyphThroughRamp(const Rect& rect, const uint8_t* coverage, int32_t stride);
  void GlyphWithoutRamp(const Rect& rect, const uint8_t* coverage, int32_t stride);

  ref<OsdManager> managerM;
  ref<OsdPixmap> pixmapM;
  ref<OsdColorMap> colorMapM;
  int32_t nFormatM;
  ref<OsdRegion> parentM;
  int32_t nLineWidthM;
  Rect rectM;
  Rect boundsM;
  int32_t nWord1M;
  int32_t nUseRampM;
  int32_t nRampBlendM;
  uint32_t nTextValueM;
  int32_t nCurrentRampM;
  int32_t nDirtyM;
  Rect clipM;
  Rect dirtyM;
  int32_t nTrackDirtyM;
  int32_t nWord2M;
  int32_t nInMemoryM;
  int32_t nShownM;
  Rect* pExclusionsM;
  int32_t nExclusionsM;
  Rect* pVisibleM;
  int32_t nVisibleM;
  ZelCoreArray rampsM;
  ref<FontGraphics> glyphSinkM;  // made on the first text
  ref<FontGraphics> shadowSinkM;  // made on the first shadowed text
  TvFontHandle fontM;
  static constexpr int32_t kRecentFonts = 3;
  TvFontHandle recentFontsM[kRecentFonts];  // set before fontM, the last first
};
