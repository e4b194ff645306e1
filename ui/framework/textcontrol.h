#pragma once
// Text in a rectangle: flowing text (word wrap, or cut lines with "..."),
// or explicit lines with tab columns and "<n>" position marks; aligned,
// shadowed, scrollable, with scroll arrows and a scroll bar.
#include <cstdint>

#include "runtime/zelstring.h"
#include "ui/framework/basecontrol.h"

// The text style record the screens keep as layout constants.
struct TextStyle {
  Rect rect;
  const char* font;   // name or URL, e.g. kTextFontFranklin
  int32_t size;       // font size in the low byte
  int32_t wordWrap;
  int32_t flags;      // kTextStyle* bits; the low byte is kept whole
  int32_t hAlign;     // kTextAlign*
  int32_t vAlign;     // kTextVAlign*
  const char* text;   // UTF-8, where a constructor takes one; may be null
};

constexpr int32_t kTextStyleScrollArrows = 0x01;
constexpr int32_t kTextStyleColumnMode = 0x02;
constexpr int32_t kTextStylePlaced = 0x04;  // placed by the container
constexpr int32_t kTextStyleNoEllipsis = 0x08;
constexpr int32_t kTextStyleScrollBar = 0x10;

constexpr int32_t kTextAlignRight = 0;
constexpr int32_t kTextAlignCenter = 1;
constexpr int32_t kTextAlignLeft = 2;
constexpr int32_t kTextVAlignCenter = 1;
constexpr int32_t kTextVAlignBottom = 3;
constexpr int32_t kTextVAlignOnTop = 4;  // centred on the top edge
constexpr int32_t kTextVAlignTop = 2;

constexpr const char* kTextFontFranklin = "file:///tvlib/font/FranklinGothicLight.ttf";

// Scroll bar and scroll arrow images.
constexpr uint32_t kImageScrollBarBottom = 0x280014;
constexpr uint32_t kImageScrollBarMiddle = 0x280015;
constexpr uint32_t kImageScrollBarTop = 0x280016;
constexpr uint32_t kImageMoreBelow = 0xc0017;
constexpr uint32_t kImageMoreAbove = 0xc0018;

class TextControl : public BaseControl {
 public:
  static constexpr int32_t kMaxTabs = 9;    // AddTab stops there
  static constexpr int32_t kTabSlots = 10;
  static constexpr int32_t kMaxFontName = 128;

  // REQUIRES: made by operator new (size, pool); region not null. A null
  // text is an empty control.
  TextControl(const Rect& rect, VxOsdRegion* region, ZelString* text, const char* font, int32_t size);
  TextControl(VxOsdRegion* region, const TextStyle& style, ZelString* text);
  // The text from the style's own text word.
  TextControl(VxOsdRegion* region, const TextStyle& style);
  ~TextControl() override;

  void Draw() override;
  void DumpState(ZelDumper* dumper) override;

  // Rectangle, wrap, font, size, alignments, text and flag bits 0 to 2.
  void SetStyle(const TextStyle& style, ZelString* text);
  // Resets the line count (unmeasured) and the first line to 0.
  void SetText(ZelString* text);
  void SetTextCStr(const char* utf8);
  void SetTextUtf8(const char* utf8) { SetTextCStr(utf8); }
  const ZelString* GetText() const { return pTextM.get(); }
  void Clear() { SetText(nullptr); }

  void SetFont(const char* font, int32_t size);
  const char* GetFont() const { return aFontM; }
  int32_t GetFontSize() const { return nSizeM; }
  void SetFontSize(int32_t size) { nSizeM = static_cast<uint8_t>(size); }
  void SetLeading(int32_t leading) { nLeadingM = static_cast<int8_t>(leading); }
  void SetWordWrap(int32_t flag) { fWordWrapM = flag; }
  void SetEllipsis(int32_t flag) { fEllipsisM = flag; }
  // On: tab stop count 0 (column mode); off: -1 (flowing text).
  void SetColumnMode(int32_t flag) { nTabsM = flag ? 0 : -1; }
  int32_t GetColumnMode() const { return nTabsM >= 0; }
  // REQUIRES: 0 <= index <= the tab count (assertion "SetTab"); the count
  // stays.
  void SetTab(int32_t index, int32_t x);
  // Tabs off become column mode; at nine stops further calls are ignored.
  void AddTab(int32_t x);
  // Stops 0 to n - 1 (n at most 10) from the low 16 bits; the count stays.
  void SetTabs(const int32_t* positions, int32_t n);
  int32_t GetTabCount() const { return nTabsM; }
  void SetAlignment(int32_t hAlign, int32_t vAlign) {
    nHAlignM = hAlign;
    nVAlignM = vAlign;
  }
  int32_t GetHAlign() const { return nHAlignM; }
  int32_t GetVAlign() const { return nVAlignM; }
  // Offset -1 draws no shadow.
  void SetShadow(int32_t offset, uint32_t colour) {
    nShadowOffsetM = offset;
    nShadowColorM = colour;
  }
  void SetScrollArrows(int32_t flag) { fScrollArrowsM = flag; }
  void ShowScrollBar() { SetScrollBar(1); }
  void SetScrollBar(int32_t flag) { nFlagsM = static_cast<uint8_t>(flag ? nFlagsM | kTextStyleScrollBar : nFlagsM & ~kTextStyleScrollBar); }
  int32_t GetPlacedByContainer() const { return fPlacedM; }
  void SetPlacedByContainer(int32_t flag) { fPlacedM = flag; }

  // Width of the whole text in the control's font (0 without text).
  int32_t MeasureText();
  // Lays the text out (and draws it unless measureOnly); the text height.
  int32_t Layout(int32_t measureOnly);
  int32_t GetLineCount() const { return nLineCountM; }
  int32_t GetTextHeight() const { return nTextHeightM; }
  int32_t GetFirstLine() const { return nFirstLineM; }
  // Where the next line would start after the last layout.
  int32_t GetPenY() const { return nPenYM; }
  // Lines that fit: height / size.
  int32_t VisibleLines() const;

  // 1 when the text moved one line; redraw invalidates and draws.
  int32_t ScrollDown(int32_t redraw);
  int32_t LineUp(int32_t redraw);
  // Visible lines - 1 single steps without redraw; 0 when not even one.
  int32_t PageDown();
  int32_t PageUp();
  // Scroll arrows on and more lines than fit.
  int32_t FHasMore();

 protected:
  void Init(const char* font, int32_t size);
  void ApplyStyle(const TextStyle& style);
  int32_t LayoutFlowing(int32_t measureOnly);
  int32_t LayoutColumns(int32_t measureOnly);
  void DrawScrollBar();
  void DrawScrollArrows();
  void SelectFont();
  void EnsureMeasured();

  int16_t aTabsM[kTabSlots];
  int32_t nTabsM;
  int32_t fPlacedM;
  int32_t fScrollArrowsM;
  int32_t nFirstLineM;
  int32_t nLineCountM;
  int32_t nTextHeightM;
  ref<ZelString> pTextM;
  char aFontM[kMaxFontName];
  uint8_t nSizeM;
  int8_t nLeadingM;
  int32_t fWordWrapM;
  int32_t fEllipsisM;
  int32_t nShadowOffsetM;
  uint32_t nShadowColorM;
  int32_t nPenXM;
  int32_t nPenYM;
  uint8_t nFlagsM;
  int32_t nHAlignM;
  int32_t nVAlignM;
};
