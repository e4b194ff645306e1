// The screens' layout constants. One translation unit, so the shared
// rectangles are built before the module records that copy them.
#include "ui/framework/layout.h"

namespace {

// Builds the screens' constant tables at static initialisation through three small helpers: XYWH
// makes a rectangle, Style a text style and List a list column. Each has a form taking bare
// coordinates that goes through XYWH. Definitions run from top to bottom, so a record that copies
// a shared rectangle has to stand below it; above it, it would copy zeroes. The record tables are
// filled by position, so their entries must keep the order of the struct fields in the header.
Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y, w, h);
  return r;
}

TextStyle Style(const Rect& rect, int32_t size, int32_t wrap, int32_t flags, int32_t h, int32_t v,
                const char* font = kTextFontFranklin) {
  // Value initialisation clears whatever the assignments below leave out.
  TextStyle s{};
  s.rect.Assign(rect);
  s.font = font;
  // Only the low byte of the size is kept: 28 stays 28, while 256 would become 0.
  s.size = size & 0xFF;
  s.wordWrap = wrap;
  s.flags = flags;
  s.hAlign = h;
  s.vAlign = v;
  s.text = nullptr;
  return s;
}

TextStyle Style(int32_t x, int32_t y, int32_t w, int32_t hgt, int32_t size, int32_t wrap, int32_t flags, int32_t h,
                int32_t v, const char* font = kTextFontFranklin) {
  return Style(XYWH(x, y, w, hgt), size, wrap, flags, h, v, font);
}

// Takes the row count before the row height, the reverse of the order in which the fields are set,
// so check the arguments when adding a column.
ListLayout List(const Rect& rect, int32_t rows, int32_t rowHeight, int32_t gap) {
  ListLayout l{};
  l.rect.Assign(rect);
  l.rowHeight = rowHeight;
  l.visibleRows = rows;
  l.rowGap = gap;
  return l;
}

ListLayout List(int32_t x, int32_t y, int32_t w, int32_t h, int32_t rows, int32_t rowHeight, int32_t gap) {
  return List(XYWH(x, y, w, h), rows, rowHeight, gap);
}

}  // namespace

// Shared rectangles: first.
const Rect FullScreenRect = XYWH(0, 0, 720, 480);
const Rect BackgroundBandRect = XYWH(0, 39, 720, 60);
// Begins just under the background band, which ends at 39 + 60 = 99, and reaches the bottom of the
// display at 100 + 380 = 480.
const Rect MainRegionRect = XYWH(0, 100, 720, 380);
const Rect ScreenTitleRect = XYWH(35, 0, 685, 60);
const Rect SetupTitleRect = XYWH(120, 0, 600, 60);
const Rect MenuListRect = XYWH(125, 31, 489, 292);
const Rect MenuSelectorRect = XYWH(49, 0, 652, 331);
const Rect MenuIconColumnRect = XYWH(80, 26, 46, 298);
const Rect DialogSideRect = XYWH(0, 58, 720, 60);
const Rect DialogPictureRegionRect = XYWH(20, 120, 696, 360);
const Rect DialogRegionRect = XYWH(20, 0, 696, 464);
const Rect DialogRect = XYWH(0, 0, 640, 429);
const Rect DialogHeaderNarrowRect = XYWH(160, 38, 453, 60);
const Rect DialogHeaderRect = XYWH(115, 38, 488, 60);
const Rect WidgetBoundsRect = XYWH(65, 32, 605, 414);

const SelectorImages MenuSelectorImages = {0x1c0011, 0x1c0014, 0x1c0012, 0x1c0015, 0x1c0013, 0x1c0016, 0x1c001c};
const SelectorImages ShowcaseSelectorImages = {0, 0, 0x1c001a, 0, 0x1c001b, 0, 0x1c001d};

// Dialog control.
const Rect DialogButtonRects[3] = {XYWH(40, 327, 605, 65), XYWH(40, 290, 605, 65), XYWH(300, 247, 327, 64)};
// Both titles end at x 627 (139 + 488 and 75 + 552); the first only starts 64 further right.
const TextStyle DialogTitleStyles[2] = {Style(139, 132, 488, 38, 28, 0, 0, 2, 2), Style(75, 132, 552, 38, 28, 0, 0, 2, 2)};
const Rect DialogWideTitleRect = XYWH(75, 132, 552, 38);
const TextStyle DialogFooterStyle = Style(75, 364, 525, 37, 22, 0, 0, 0, 2);

// DialogRect.top is 0 at present, so the result equals the region's own top; the subtraction keeps
// it right if the dialog is moved.
int32_t DialogVerticalShift(const Rect& regionB) { return regionB.top - DialogRect.top; }

const PanelLayout ThemePanelLayout = {
    XYWH(95, 28, 552, 248),
    XYWH(51, 170, 369, 155),
    XYWH(95, 171, 281, 155),
    XYWH(95, 66, 552, 84),
    {Style(95, 150, 552, 22, 16, 1, 0, 2, 2), Style(95, 150, 331, 112, 16, 1, 0, 2, 2),
     Style(426, 171, 221, 112, 16, 1, 0, 0, 2), Style(426, 150, 221, 112, 16, 1, 0, 0, 2),
     Style(159, 28, 488, 38, 28, 0, 0, 2, 2), Style(95, 28, 552, 38, 28, 0, 0, 2, 2)},
};

// Recording screens.
const ManualRecordingLayout ManualRecordingConstants = {
    {Point{88, 73}, Point{260, 73}, Point{475, 73}},
    {XYWH(92, 26, 205, 50), XYWH(265, 26, 150, 40), XYWH(480, 26, 140, 40), XYWH(54, 86, 196, 100),
     XYWH(226, 86, 235, 100), XYWH(440, 86, 232, 100), XYWH(95, 82, 130, 120), XYWH(270, 82, 160, 120),
     XYWH(482, 82, 174, 120), XYWH(482, 117, 174, 40), XYWH(100, 210, 160, 40), XYWH(290, 210, 180, 40),
     XYWH(54, 240, 214, 100), XYWH(250, 240, 210, 100), XYWH(410, 275, 270, 40)},
    {XYWH(88, 274, 40, 40), XYWH(150, 274, 40, 40), XYWH(195, 274, 40, 40), XYWH(284, 274, 40, 40),
     XYWH(342, 274, 40, 40), XYWH(385, 274, 40, 40)},
    {XYWH(135, 274, 10, 40), XYWH(331, 274, 10, 40)},
};
// Height plus gap is 37 in each column (37 + 0, 24 + 13, 22 + 15), which keeps the rows level. The
// tops differ so that the first text rows end together: 31 + 24 and 33 + 22 are both 55.
const SuggestionsLayout SuggestionsConstants = {
    XYWH(130, 74, 489, 222),
    {List(83, 28, 60, 297, 8, 37, 0), List(148, 31, 298, 292, 8, 24, 13), List(450, 33, 40, 292, 8, 22, 15),
     List(525, 33, 75, 292, 8, 22, 15)},
};
const Rect PrioritizerRect = XYWH(95, 28, 552, 124);
// The column with 24-high rows starts at 105 and the 22-high ones at 107, so their first rows both
// end at 129. Change a top and its row height together.
const RecordingHistoryLayout RecordingHistoryConstants = {
    Style(110, 31, 544, 296, 22, 1, 0, 2, 2),
    {List(80, 107, 40, 218, 6, 22, 15), List(124, 107, 64, 218, 6, 22, 15), List(192, 107, 95, 218, 6, 22, 15),
     List(291, 105, 190, 218, 6, 24, 13), List(485, 105, 140, 218, 6, 22, 15)},
    {XYWH(95, 38, 552, 196), XYWH(95, 250, 281, 62), XYWH(51, 249, 369, 62)},
};
// The last two entries are copies taken here, so ScreenTitleRect and MenuSelectorRect must already
// be built.
const SaveToVcrLayout SaveToVcrConstants = {
    {Style(110, 28, 544, 37, 28, 0, 0, 2, 2), Style(110, 68, 544, 37, 22, 1, 0, 2, 2),
     Style(110, 105, 544, 74, 22, 1, 0, 2, 2)},
    {Style(110, 100, 544, 37, 28, 0, 0, 2, 2), Style(110, 137, 544, 148, 22, 1, 0, 2, 2),
     Style(110, 322, 544, 74, 22, 1, 0, 2, 2)},
    ScreenTitleRect,
    MenuSelectorRect,
};

// Clips, showcases, packages and themes.
const ListLayout ClipsListLayouts[3] = {List(130, 31, 289, 292, 8, 22, 15), List(425, 33, 40, 292, 8, 22, 15),
                                        List(470, 33, 65, 292, 8, 22, 15)};
// The first four styles form two pairs with a shared right edge at 612. The second of each pair
// starts 115 further right and is 115 narrower: 123 + 489 and 238 + 374.
const ShowcaseLayout ShowcaseConstants = {
    {XYWH(49, 129, 652, 164), XYWH(83, 161, 48, 125), XYWH(131, 166, 441, 125), XYWH(0, 119, 720, 360),
     XYWH(0, 58, 720, 60), XYWH(512, 106, 100, 26), XYWH(95, 15, 527, 120)},
    List(95, 15, 46, 123, 8, 37, 0),
    {Style(123, 47, 489, 84, 20, 1, 0, 2, 2), Style(238, 47, 374, 84, 20, 1, 0, 2, 2),
     Style(105, 17, 507, 30, 24, 0, 0, 2, 2), Style(220, 17, 392, 30, 24, 0, 0, 2, 2),
     Style(96, 35, 489, 129, 22, 1, 0, 1, 2)},
};

// Demo, to-do and guide.
const DemoLayout DemoConstants = {
    {List(MenuListRect, 8, 24, 13), List(95, 28, 46, 296, 8, 37, 0)},
    Style(150, 326, 466, 40, 16, 1, kTextStyleScrollBar, 1, 1, kTextFontArialBlack),
};
// The third to sixth rectangles divide the second: they start at 171, 221, 299 and 354, and the
// last ends at 354 + 64 = 418, the same as 131 + 287.
const Rect ToDoRects[8] = {XYWH(83, 26, 48, 297),  XYWH(131, 36, 287, 292), XYWH(171, 36, 50, 292),
                           XYWH(221, 36, 78, 292), XYWH(299, 36, 50, 292),  XYWH(354, 36, 64, 292),
                           XYWH(426, 33, 202, 292), XYWH(130, 111, 395, 222)};
// Each label fits exactly between two arrows: 75 + 14 = 89 is where the first label starts, and 89
// + 130 = 219 is where its right arrow starts. Widening a label means moving an arrow.
const ListGuideLayout ListGuideConstants = {
    {XYWH(9, 155, 282, 219), XYWH(19, 171, 265, 220), XYWH(287, 155, 312, 219), XYWH(327, 171, 262, 220)},
    {XYWH(89, 138, 130, 20), XYWH(369, 138, 150, 20)},
    {XYWH(75, 136, 14, 22), XYWH(219, 136, 14, 22), XYWH(355, 136, 14, 22), XYWH(519, 136, 14, 22)},
};
// The lambda is called on the spot, which lets a const object be filled through its setter.
const UiTime LiveTvDuration = [] {
  UiTime t;
  t.SetTimeOfDay(3, 0, 0, 0);
  return t;
}();

// Video overlays.
const Rect VideoBannerRects[14] = {
    XYWH(0, 32, 660, 72),   XYWH(0, 32, 660, 248),  XYWH(95, 10, 405, 34),  XYWH(95, 40, 270, 28),
    XYWH(375, 40, 150, 28), XYWH(548, 9, 95, 24),   XYWH(548, 26, 95, 26),  XYWH(548, 44, 95, 22),
    XYWH(102, 105, 480, 160), XYWH(98, 102, 486, 170), XYWH(66, 102, 595, 170), XYWH(110, 100, 462, 5),
    XYWH(110, 268, 462, 7), XYWH(112, 245, 460, 20),
};
// The last three short styles share one line and must not overlap: 354 + 76 = 430, then 434 + 88 =
// 522, where the 78-wide one begins.
const TextStyle BannerTextStyles[7] = {
    Style(5, 0, 345, 32, 26, 0, 0, 2, 2),   Style(5, 26, 370, 24, 20, 0, 0, 2, 2),
    Style(380, 28, 216, 24, 18, 0, 0, 2, 2), Style(354, 0, 76, 24, 18, 0, 0, 2, 2),
    Style(434, 0, 88, 24, 18, 0, 0, 2, 2),  Style(522, 0, 78, 24, 18, 0, 0, 2, 2),
    Style(10, 55, 578, 80, 18, 1, 0, 2, 2),
};
const Rect GuideBannerRect = XYWH(0, 0, 1, 1);
const TextStyle PreviewTagStyle = Style(230, 125, 400, 260, 22, 1, 0, 2, 2);
// The final rectangle has the same numbers as the second lostSignal entry but is separate, so a
// change to one does not move the other.
const MessageLayout MessageConstants = {
    XYWH(2, 26, 130, 40),
    {XYWH(60, 9, 490, 46), XYWH(85, 9, 465, 46), XYWH(79, 369, 550, 82)},
    XYWH(50, 382, 615, 64),
    XYWH(85, 9, 465, 46),
};
const Rect VcrSavingRect = XYWH(0, 0, 75, 61);
const Rect ReplayRect = XYWH(95, 284, 552, 152);

const TextStyle ChannelScannerStyle = Style(110, 290, 512, 37, 24, 0, 0, 0, 2);
