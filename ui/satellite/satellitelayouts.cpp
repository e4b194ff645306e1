// The satellite screens' layout constants. One translation unit: the plain
// rectangles are built first, then the records that copy them.
#include "ui/satellite/satellitelayouts.h"

namespace {

// Builds the rectangles, text styles and list layouts that the satellite screens use to place
// their controls. Small helpers turn x, y, width and height into a Rect and wrap it in a style or
// list record, so the tables below are mostly bare numbers. The constants are built at run time in
// the order they stand, so a static initialiser in another translation unit can't count on finding
// them filled. ListRowRect works the other way round, computing one row's place from a finished
// list layout.
Rect XYWH(int32_t x, int32_t y, int32_t w, int32_t h) {
  Rect r;
  r.SetXYWH(x, y, w, h);
  return r;
}

// Every style here is Franklin Gothic, no options, top-aligned.
TextStyle Style(const Rect& rect, int32_t size, int32_t wrap, int32_t hAlign) {
  // Value-initialised, so a field not set below is zero. The text stays null because a style only
  // describes the place and look; the screen hands over the string when it makes the control.
  TextStyle s{};
  s.rect.Assign(rect);
  s.font = kTextFontFranklin;
  s.size = size;
  s.wordWrap = wrap;
  s.flags = 0;
  s.hAlign = hAlign;
  s.vAlign = kTextVAlignTop;
  s.text = nullptr;
  return s;
}

TextStyle Style(int32_t x, int32_t y, int32_t w, int32_t h, int32_t size, int32_t wrap, int32_t hAlign) {
  return Style(XYWH(x, y, w, h), size, wrap, hAlign);
}

ListLayout List(int32_t x, int32_t y, int32_t w, int32_t h, int32_t rowHeight, int32_t rows, int32_t gap) {
  // The height is stored as given and not checked against rows * (rowHeight + gap), so a change to
  // one of them needs the others worked out again.
  ListLayout l{};
  l.rect.Assign(XYWH(x, y, w, h));
  l.rowHeight = rowHeight;
  l.visibleRows = rows;
  l.rowGap = gap;
  return l;
}

constexpr int32_t kL = kTextAlignLeft;
constexpr int32_t kR = kTextAlignRight;

}  // namespace

// Plain rectangles.
const Rect ApgProgressTitleRect = XYWH(35, 40, 685, 60);
const Rect ApgProgressTextRect = XYWH(110, 131, 489, 111);
const Rect ApgProgressMeterRect = XYWH(209, 422, 150, 10);
const Rect ApgProgressDetailRect = XYWH(195, 382, 350, 57);
const Rect ApgProgressStatusRect = XYWH(75, 430, 600, 37);
// These two repeat the numbers of DishDirectionStyles[1] and [2]; moving a column means changing
// both places.
const Rect DishDirectionColumn1Rect = XYWH(90, 103, 180, 74);
const Rect DishDirectionColumn2Rect = XYWH(300, 103, 150, 74);
const Rect DishTypePictureRect = XYWH(505, 144, 200, 204);
// Boxes 30 wide at a pitch of 31, which leaves one pixel between neighbours; the cents box
// continues the pitch at 343 + 31 = 374.
const Rect SpendingLimitDigitRects[4] = {XYWH(250, 179, 30, 65), XYWH(281, 179, 30, 65), XYWH(312, 179, 30, 65),
                                         XYWH(343, 179, 30, 65)};
const Rect SpendingLimitCentsRect = XYWH(374, 188, 40, 37);
const Rect SpendingLimitArrowsRect = XYWH(230, 185, 200, 47);
const Rect SpendingLimitPerEventRect = XYWH(436, 185, 140, 37);
const Rect AspectRatioPictureRect = XYWH(285, 95, 200, 140);
const Rect StelvixMenuListRect = XYWH(125, 31, 489, 292);
const Rect SatErrorTextRect = XYWH(110, 31, 539, 185);

// Text styles and lists.
const TextStyle PurchasesHeaderStyle = Style(100, 26, 544, 74, 22, 1, kL);
// The three columns share top, row height, row count and gap, which keeps the fields of one
// purchase on one line: 6 rows of 22 + 13 take 210 of the 218 high rectangle.
const ListLayout PurchasesColumn1Layout = List(85, 105, 175, 218, 22, 6, 13);
const ListLayout PurchasesColumn2Layout = List(280, 105, 230, 218, 22, 6, 13);
const ListLayout PurchasesColumn3Layout = List(530, 105, 100, 218, 22, 6, 13);

const TextStyle SatellitePageTextStyle = Style(110, 31, 544, 296, 22, 1, kL);

const TextStyle AutoConfigTitleStyle = Style(170, 31, 439, 59, 22, 1, kL);
const TextStyle AutoConfigLineStyle = Style(105, 89, 480, 37, 22, 1, kL);
const TextStyle AutoConfigStatusStyle = Style(200, 253, 400, 37, 24, 1, kL);
const TextStyle AutoConfigHintStyle = Style(110, 290, 512, 37, 24, 0, kR);

const TextStyle DishDirectionTitleStyle = Style(95, 26, 589, 92, 20, 1, kL);
const TextStyle DishDirectionStyles[4] = {
    Style(75, 290, 512, 37, 24, 0, kR),
    Style(90, 103, 180, 74, 20, 1, kL),
    Style(300, 103, 150, 74, 20, 1, kL),
    Style(485, 103, 150, 74, 20, 1, kL),
};
// These bind to the array's elements and copy nothing, so the order inside the array decides which
// style each name means.
const TextStyle& DishDirectionHintStyle = DishDirectionStyles[0];
const TextStyle& DishDirectionColumn1Style = DishDirectionStyles[1];
const TextStyle& DishDirectionColumn2Style = DishDirectionStyles[2];
const TextStyle& DishDirectionColumn3Style = DishDirectionStyles[3];

const ListLayout DishTypeListLayout = List(130, 179, 315, 111, 24, 3, 13);
// Same 24 + 13 pitch as the type list, so a mark stays beside its row; only the top differs, by 5.
const ListLayout DishTypeMarkLayout = List(80, 174, 46, 116, 24, 3, 13);

const TextStyle SignalStrengthTitleStyle = Style(110, 31, 509, 54, 21, 1, kL);
const TextStyle SignalStrengthNoteStyle = Style(489, 259, 160, 23, 22, 1, kL);
const ListLayout SignalStrengthTwoRowLayout = List(125, 257, 339, 74, 24, 2, 13);
// Both signal lists end at 331 (257 + 74 and 220 + 111): the third row is added at the top.
const ListLayout SignalStrengthThreeRowLayout = List(125, 220, 339, 111, 24, 3, 13);

const TextStyle SpendingLimitHintStyle = Style(75, 290, 512, 37, 22, 0, kR);

const TextStyle AspectRatioTextStyle = Style(110, 31, 489, 222, 22, 1, kL);

const TextStyle CamChainingTextStyle = Style(95, 37, 489, 222, 22, 1, kL);
const TextStyle CamChainingHintStyle = Style(75, 290, 512, 37, 24, 0, kR);

const TextStyle DolbyDigitalTextStyle = Style(110, 31, 489, 222, 22, 1, kL);
const TextStyle AudioLanguageTextStyle = Style(110, 31, 489, 111, 22, 1, kL);

const ListLayout SystemDiagLabelLayout = List(95, 31, 225, 292, 20, 11, 5);
const ListLayout SystemDiagValueLayout = List(330, 31, 310, 296, 20, 11, 5);

const TextStyle SystemTestStatusStyle = Style(95, 216, 489, 37, 24, 0, kTextAlignCenter);
// Rows of 37 without a gap match the 24 + 13 pitch of the two text lists, so icons and steps stay
// level.
const ListLayout SystemTestIconLayout = List(85, 68, 46, 175, 37, 5, 0);
const ListLayout SystemTestStepLayout = List(140, 70, 150, 185, 24, 5, 13);
const ListLayout SystemTestResultLayout = List(305, 70, 310, 185, 24, 5, 13);

// Row 2 of DishTypeListLayout starts at 179 + 2 * 37 = 253 and ends at 290, the bottom of the
// list. The row is not clamped, so the caller keeps it between 0 and visibleRows - 1.
Rect ListRowRect(const ListLayout& layout, int32_t row) {
  const int32_t pitch = layout.rowHeight + layout.rowGap;
  return XYWH(layout.rect.left, layout.rect.top + row * pitch, layout.rect.Width(), pitch);
}
