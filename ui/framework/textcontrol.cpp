// Text layout: flowing lines from the font's line breaker, or columns at
// tab stops and "<n>" marks; shadows, scroll arrows and the scroll bar.
#include "ui/framework/textcontrol.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/osddrawlist.h"
#include "graphics/osdregion.h"
#include "graphics/tvfont.h"
#include "runtime/zelassert.h"
#include "runtime/zeldumper.h"

namespace {

// Lays a text out inside its rectangle and either draws it or only measures it. Layout takes the
// flowing path while nTabsM is negative and the column path otherwise, and both fill in
// nLineCountM when it is still -1. Setting a text puts that -1 back and returns to the first line.
// Scrolling moves nFirstLineM against the count, so the methods that look for lines below measure
// first. Tab stops and marks are offsets from the left edge of the rectangle. The region is shared
// with other drawing, so its clip and text settings are put back after use.
constexpr int32_t kColumnGap = 4;
constexpr int32_t kScrollBarCap = 7;
constexpr uint32_t kPositionMarkColour = 4;
constexpr int32_t kPositionMarkLeft = 6;
constexpr int32_t kPositionMarkRight = 18;
// Space between the two lines of the position mark. It is also taken off the mark's travel, so
// that the lower line stays clear of the bottom arrow.
constexpr int32_t kPositionMarkGap = 5;

// Restores the region's clip rectangle and text settings when done.
class DrawScope {
 public:
  // The new clip is clamped into the old one first, so a control cannot draw where its caller had
  // already clipped.
  DrawScope(OsdRegion* region, const Rect& clip) : regionM(region) {
    region->GetClipRect(&oldClipM);
    oldUseRampM = region->GetUseRamp();
    oldValueM = region->GetTextValue();
    Rect c = clip;
    c.ClampInto(oldClipM);
    region->SetClipRect(c.left, c.top, c.Width(), c.Height());
  }
  // Runs on every way out of the drawing block, early breaks included. The font chosen by
  // SelectFont is not among the things restored.
  ~DrawScope() {
    regionM->SetClipRect(oldClipM.left, oldClipM.top, oldClipM.Width(), oldClipM.Height());
    regionM->SetUseRamp(oldUseRampM);
    regionM->SetTextValue(oldValueM);
  }
 private:
  OsdRegion* regionM;
  Rect oldClipM;
  int32_t oldUseRampM;
  uint32_t oldValueM;
};

// A "<digits>" mark at text[i]: the number and the index past '>', or -1.
int32_t ParseMark(const uint16_t* text, int32_t i, int32_t* next) {
  if (text[i] != '<') return -1;
  // At most six digits are read, so the value cannot overflow; a seventh stands where '>' is
  // expected and the mark is refused, as is "<>". For "<120>" the result is 120 and next lands
  // five past the '<'. On refusal next is left untouched, and LayoutColumns relies on that.
  int32_t j = i + 1;
  int32_t value = 0;
  while (text[j] >= '0' && text[j] <= '9' && j - i <= 6) value = value * 10 + (text[j++] - '0');
  if (j == i + 1 || text[j] != '>') return -1;
  *next = j + 1;
  return value;
}

}  // namespace

TextControl::TextControl(const Rect& rect, VxOsdRegion* region, ZelString* text, const char* font, int32_t size)
    : BaseControl(rect, region) {
  Init(font, size);
  pTextM = text;
}

TextControl::TextControl(VxOsdRegion* region, const TextStyle& style, ZelString* text)
    : BaseControl(style.rect, region) {
  // Init must come before ApplyStyle, because it sets the defaults that ApplyStyle changes only
  // where a flag asks for it. Here the text passed in is used and style.text is ignored.
  Init(style.font, style.size);
  ApplyStyle(style);
  pTextM = text;
}

TextControl::TextControl(VxOsdRegion* region, const TextStyle& style) : BaseControl(style.rect, region) {
  Init(style.font, style.size);
  ApplyStyle(style);
  if (style.text) pTextM = new (Pool()) ZelString(style.text);
}

TextControl::~TextControl() = default;

void TextControl::Init(const char* font, int32_t size) {
  memset(aTabsM, 0, sizeof aTabsM);
  // -1 marks a state, not an amount: no column mode here, not yet measured in the line count and
  // height, and no shadow in the shadow offset.
  nTabsM = -1;
  fPlacedM = 0;
  fScrollArrowsM = 0;
  nFirstLineM = 0;
  nLineCountM = -1;
  nTextHeightM = -1;
  nLeadingM = 0;
  fWordWrapM = 0;
  fEllipsisM = 1;
  nShadowOffsetM = -1;
  nShadowColorM = 11;
  nPenXM = rectM.left;
  nPenYM = rectM.top;
  nFlagsM = 0;
  nHAlignM = kTextAlignLeft;
  nVAlignM = kTextVAlignTop;
  SetFont(font, size);
}

// Column mode is only switched on here and the ellipsis only switched off; without those flags the
// values from Init stand.
void TextControl::ApplyStyle(const TextStyle& style) {
  if (style.flags & kTextStyleColumnMode) nTabsM = 0;
  if (style.flags & kTextStyleNoEllipsis) fEllipsisM = 0;
  fPlacedM = (style.flags & kTextStylePlaced) ? 1 : 0;
  fScrollArrowsM = (style.flags & kTextStyleScrollArrows) ? 1 : 0;
  nFlagsM = static_cast<uint8_t>(style.flags);
  fWordWrapM = style.wordWrap;
  nHAlignM = style.hAlign;
  nVAlignM = style.vAlign;
}

void TextControl::SetStyle(const TextStyle& style, ZelString* text) {
  rectM = style.rect;
  fWordWrapM = style.wordWrap;
  SetFont(style.font, style.size);
  nHAlignM = style.hAlign;
  nVAlignM = style.vAlign;
  SetText(text);
  // Entering column mode keeps tab stops already set: -1 becomes 0, but 3 stays 3. A style without
  // the flag leaves nTabsM as it was.
  if (style.flags & kTextStyleColumnMode) nTabsM = nTabsM < 0 ? 0 : nTabsM;
  fPlacedM = (style.flags & kTextStylePlaced) ? 1 : 0;
  fScrollArrowsM = (style.flags & kTextStyleScrollArrows) ? 1 : 0;
}

// Both resets belong together: a count or scroll position from the old text would be wrong for the
// new one. Nothing is drawn here.
void TextControl::SetText(ZelString* text) {
  pTextM = text;
  nLineCountM = -1;
  nFirstLineM = 0;
}

void TextControl::SetTextCStr(const char* utf8) {
  ref<ZelString> s;
  if (utf8) s = new (Pool()) ZelString(utf8);
  SetText(s.get());
}

void TextControl::SetFont(const char* font, int32_t size) {
  // A name too long for the buffer is cut and still terminated, and null selects the Franklin
  // font. The size is kept in eight bits, so it must not exceed 255.
  snprintf(aFontM, sizeof aFontM, "%s", font ? font : kTextFontFranklin);
  nSizeM = static_cast<uint8_t>(size);
}

void TextControl::SetTab(int32_t index, int32_t x) {
  // While nTabsM is -1 even index 0 fails this check, so column mode has to be on before a stop
  // can be set.
  ZelRtAssert(index >= 0 && index <= nTabsM && index < kTabSlots, "SetTab");
  aTabsM[index] = static_cast<int16_t>(x);
}

// Fills slots only. How many of them the layout uses is still decided by nTabsM, which this leaves
// alone.
void TextControl::SetTabs(const int32_t* positions, int32_t n) {
  for (int32_t i = 0; i < n && i < kTabSlots; i++) aTabsM[i] = static_cast<int16_t>(positions[i]);
}

// The first stop added to a flowing control turns it into a column control, as nTabsM goes from -1
// to 1. Past kMaxTabs the call does nothing.
void TextControl::AddTab(int32_t x) {
  int32_t n = nTabsM < 0 ? 0 : nTabsM;
  if (n >= kMaxTabs) return;
  aTabsM[n] = static_cast<int16_t>(x);
  nTabsM = n + 1;
}

void TextControl::SelectFont() {
  if (OsdRegion* r = GetOsdRegion()) r->SetFont(aFontM, nSizeM, 0, 0, 0);
}

// Measures the whole text as one line, whatever the rectangle's width; the result is 0 without a
// text or a region.
int32_t TextControl::MeasureText() {
  OsdRegion* r = GetOsdRegion();
  if (!pTextM || !r) return 0;
  SelectFont();
  return r->GetTextWidth(pTextM.get());
}

// A line that fits only in part is not counted: height 100 at size 24 gives 4. Size 0 gives 0 and
// avoids the division.
int32_t TextControl::VisibleLines() const { return nSizeM ? rectM.Height() / nSizeM : 0; }

// Without a region the layout cannot run and the count stays -1. Callers then compare -1 with the
// visible lines and find nothing to scroll.
void TextControl::EnsureMeasured() {
  if (nLineCountM < 0) Layout(1);
}

int32_t TextControl::Layout(int32_t measureOnly) {
  if (!GetOsdRegion()) return 0;
  SelectFont();
  int32_t height = nTabsM < 0 ? LayoutFlowing(measureOnly) : LayoutColumns(measureOnly);
  nTextHeightM = height;
  return height;
}

int32_t TextControl::LayoutFlowing(int32_t measureOnly) {
  osddraws::WidgetScope widget(this, "TextControl");
  OsdRegion* r = GetOsdRegion();
  TvFont* font = r->GetFont().Get();
  const uint16_t* text = pTextM ? pTextM->String() : nullptr;
  if (!font || !text || !text[0]) {
    if (nLineCountM < 0) nLineCountM = 0;
    return 0;
  }
  std::vector<ref<ZelString>> lines;
  // index carries the place in the text from one call to the next, and the breaker ends the text
  // by handing back no line.
  int32_t index = 0;
  for (;;) {
    ref<ZelString> line;
    font->NextLine(&line, Pool(), text, rectM.Width(), &index, fWordWrapM, fEllipsisM);
    if (!line) break;
    lines.push_back(line);
  }
  const int32_t total = static_cast<int32_t>(lines.size());
  // A scroll position past the end is held to the number of lines, so shown cannot go below 0.
  const int32_t first = nFirstLineM < total ? nFirstLineM : total;
  const int32_t shown = total - first;
  const int32_t pitch = nSizeM + nLeadingM;
  if (nLineCountM < 0) nLineCountM = total;
  if (shown == 0) return 0;

  // Only the centred case takes all shown lines into account: top 100, height 100, pitch 20 and
  // three lines start at 100 + 50 - 30 = 120. Bottom places the first line on the last row and
  // later ones fall below it.
  switch (nVAlignM) {
    case kTextVAlignCenter: nPenYM = rectM.top + rectM.Height() / 2 - pitch * shown / 2; break;
    case kTextVAlignBottom: nPenYM = rectM.bottom - nSizeM; break;
    case kTextVAlignOnTop: nPenYM = rectM.top - rectM.Height() / 2 + nSizeM / 2; break;
    default: nPenYM = rectM.top; break;
  }
  if (!measureOnly) {
    if (nFlagsM & kTextStyleScrollBar) DrawScrollBar();
    DrawScope scope(r, rectM);
    for (int32_t i = first; i < total; i++) {
      ZelString* line = lines[i].get();
      // A line whose text fits but whose shadow does not is drawn plain. With bottom 100, pen 78,
      // size 20 and shadow 3, the shadow would reach 101 while the text ends at 98. Lines lower
      // still are skipped.
      int32_t shadow = nShadowOffsetM > 0 ? nShadowOffsetM : 0;
      int32_t x = rectM.left;
      if (nHAlignM == kTextAlignCenter)
        x = rectM.left + rectM.Width() / 2 - r->GetTextWidth(line) / 2 - shadow / 2;
      else if (nHAlignM == kTextAlignRight)
        x = rectM.right - r->GetTextWidth(line) - shadow;
      nPenXM = x;
      // The shadow's line and the text's from one look at the glyphs.
      if (shadow > 0 && nPenYM + nSizeM + shadow <= rectM.bottom)
        r->DrawShadowedText(x, nPenYM + nSizeM, line, shadow, nShadowColorM);
      else if (nPenYM + nSizeM <= rectM.bottom)
        r->DrawText(x, nPenYM + nSizeM, line);
      nPenYM += pitch;
    }
  }
  // The arrows stand to the right of the rectangle, so they are drawn once the scope above has
  // ended and its clip no longer cuts them off.
  if (!measureOnly && fScrollArrowsM) DrawScrollArrows();
  return pitch * shown;
}

int32_t TextControl::LayoutColumns(int32_t measureOnly) {
  osddraws::WidgetScope widget(this, "TextControl");
  OsdRegion* r = GetOsdRegion();
  TvFont* font = r->GetFont().Get();
  const uint16_t* text = pTextM ? pTextM->String() : nullptr;
  if (!text || !text[0]) {
    if (nLineCountM < 0) nLineCountM = 0;
    return 0;
  }
  // Taken before the loop because it decides later whether lines below the rectangle must still be
  // walked through to be counted.
  const bool counting = nLineCountM < 0;
  bool drawing = !measureOnly && font;
  if (drawing && (nFlagsM & kTextStyleScrollBar)) DrawScrollBar();
  std::vector<uint16_t> segment;
  int32_t line = 0, column = 0, endedAt = -1, i = 0;
  {
    DrawScope scope(r, rectM);
    for (;;) {
      int32_t end = i;
      while (text[end] && text[end] != '\t' && text[end] != '\n') end++;
      uint16_t separator = text[end];
      int32_t next = separator ? end + 1 : end;
      int32_t mark = separator ? ParseMark(text, end + 1, &next) : -1;
      // Column 0 starts at the left edge. Later ones start at the mark that followed the tab, if
      // there was one, and otherwise at their tab stop.
      int32_t start = column == 0 ? 0 : endedAt >= 0 ? endedAt : column - 1 < nTabsM ? aTabsM[column - 1] : 0;
      // A column ends kColumnGap short of the next start, and the last one runs to the right edge.
      // "A\t<120>B" without stops gives A 120 - 0 - 4 = 116 and B the full width less 120. With
      // stops 80 and 160, column 1 gets 160 - 80 - 4 = 76.
      int32_t width = mark >= 0 ? mark - start - kColumnGap
                      : column < nTabsM ? aTabsM[column] - start - kColumnGap
                                        : rectM.Width() - start;
      if (drawing && line >= nFirstLineM && end > i && width > 0) {
        segment.assign(text + i, text + end);
        segment.push_back(0);
        int32_t baseline = rectM.top + nSizeM * (line - nFirstLineM + 1);
        // The font's cut, made in the segment's own buffer.
        bool dots = false;
        // FitLine gets no length, so the segment needs its closing zero. The resize below drops
        // that zero with the cut text, and it is added again after the dots.
        int32_t fit = font->FitLine(segment.data(), width, fEllipsisM, &dots);
        if (fit > 0) {
          segment.resize(static_cast<size_t>(fit));
          if (dots) segment.insert(segment.end(), 3, '.');
          segment.push_back(0);
          r->DrawTextWide(rectM.left + start, baseline, segment.data());
        }
      }
      if (!separator) break;
      i = next;
      if (separator == '\t') {
        column++;
        endedAt = mark;
        continue;
      }
      line++;
      column = 0;
      endedAt = -1;
      // Once the next baseline would fall below the rectangle drawing stops, but the loop goes on
      // if the line count is still wanted.
      if (drawing && line >= nFirstLineM && rectM.top + nSizeM * (line - nFirstLineM + 1) > rectM.bottom) {
        drawing = false;
        if (!counting) break;
      }
      if (!text[i]) break;
    }
  }
  // A newline at the very end counts as starting one more line: "A\n" gives 2.
  int32_t lines = line + 1;
  if (counting) nLineCountM = lines;
  if (!measureOnly && fScrollArrowsM) DrawScrollArrows();
  return lines * nSizeM;
}

void TextControl::DrawScrollBar() {
  VxOsdRegion* region = regionM.get();
  UiDrawResourceImage(region, kImageScrollBarTop, rectM.left, rectM.top, 1);
  // The middle picture is repeated at every row between the caps: for top 0 and height 100 it
  // covers 7 to 92, and the bottom cap starts at 93.
  for (int32_t y = rectM.top + kScrollBarCap; y < rectM.top + kScrollBarCap + rectM.Height() - 2 * kScrollBarCap; y++)
    UiDrawResourceImage(region, kImageScrollBarMiddle, rectM.left, y, 1);
  UiDrawResourceImage(region, kImageScrollBarBottom, rectM.left, rectM.bottom - kScrollBarCap, 1);
}

void TextControl::DrawScrollArrows() {
  VxOsdRegion* region = regionM.get();
  OsdRegion* r = GetOsdRegion();
  int32_t visible = VisibleLines();
  bool more = nLineCountM - nFirstLineM > visible;
  // This call is made for the rectangle it returns: its height is needed to place the bottom arrow
  // and to limit the mark's travel.
  Rect down = UiDrawResourceImage(region, kImageMoreBelow, 0, 0, 1, 1);
  int32_t arrowHeight = down.Height();
  if (nFirstLineM > 0) UiDrawResourceImage(region, kImageMoreAbove, rectM.right, rectM.top, 1);
  if (more) UiDrawResourceImage(region, kImageMoreBelow, rectM.right, rectM.bottom - arrowHeight, 1);
  if (more && nFirstLineM > 0 && nLineCountM > visible) {
    // With top 100, height 200, arrows 10 high, 30 lines, 10 visible and the first at 10, this is
    // 110 + 10 * 175 / 20 = 197. The test above keeps the divisor positive.
    int32_t y = rectM.top + arrowHeight +
                nFirstLineM * (rectM.Height() - 2 * arrowHeight - kPositionMarkGap) / (nLineCountM - visible);
    int32_t oldWidth = r->GetLineWidth();
    r->SetLineWidth(2);
    r->DrawLine(rectM.right + kPositionMarkLeft, y, rectM.right + kPositionMarkRight, y, kPositionMarkColour);
    r->DrawLine(rectM.right + kPositionMarkLeft, y + kPositionMarkGap, rectM.right + kPositionMarkRight,
                y + kPositionMarkGap, kPositionMarkColour);
    r->SetLineWidth(oldWidth);
  }
}

void TextControl::Draw() { Layout(0); }

void TextControl::DumpState(ZelDumper* dumper) {
  dumper->DumpCString("pTextM", pTextM ? pTextM->Utf8() : "(null)");
}

// The last full view is the limit: with 30 lines and 10 visible, nFirstLineM stops at 20. The
// result tells whether the text moved, with or without a redraw.
int32_t TextControl::ScrollDown(int32_t redraw) {
  EnsureMeasured();
  if (VisibleLines() >= nLineCountM - nFirstLineM) return 0;
  nFirstLineM++;
  if (redraw) {
    Invalidate();
    Draw();
  }
  return 1;
}

int32_t TextControl::LineUp(int32_t redraw) {
  if (nFirstLineM <= 0) return 0;
  nFirstLineM--;
  if (redraw) {
    Invalidate();
    Draw();
  }
  return 1;
}

// Moves one line less than a view, so that the last line seen becomes the first: 10 visible lines
// move 9. The first step stands outside the loop, so a one-line control still moves and the result
// is 0 only if nothing did. Redrawing is left to the caller.
int32_t TextControl::PageDown() {
  int32_t steps = VisibleLines() - 1;
  if (!ScrollDown(0)) return 0;
  for (int32_t i = 1; i < steps; i++)
    if (!ScrollDown(0)) break;
  return 1;
}

int32_t TextControl::PageUp() {
  int32_t steps = VisibleLines() - 1;
  if (!LineUp(0)) return 0;
  for (int32_t i = 1; i < steps; i++)
    if (!LineUp(0)) break;
  return 1;
}

int32_t TextControl::FHasMore() {
  // The answer is meant for controls that show arrows; without them it is 0 even when lines remain
  // below.
  if (!fScrollArrowsM) return 0;
  EnsureMeasured();
  return nLineCountM - nFirstLineM > VisibleLines();
}
