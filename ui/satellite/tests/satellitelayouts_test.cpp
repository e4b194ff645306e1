// The satellite screens' layout constants: every record as the screens copy
// it, and the rows of a list placed by pitch rather than squeezed in.
#include "ui/satellite/satellitelayouts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Expected rectangles are written as origin and size, while Rect holds four edges, so ExpectRect
// adds the two before comparing. {100, 26, 544, 74} therefore expects left 100, top 26, right 644
// and bottom 100.
struct Box {
  int32_t x, y, w, h;
};

// The checks are EXPECTs, so one wrong edge does not hide the others, and the name streamed into
// them tells which table row failed.
void ExpectRect(const Rect& r, Box b, const char* name) {
  EXPECT_EQ(r.left, b.x) << name;
  EXPECT_EQ(r.top, b.y) << name;
  EXPECT_EQ(r.right, b.x + b.w) << name;
  EXPECT_EQ(r.bottom, b.y + b.h) << name;
}

TEST(SatelliteLayoutsTest, TextStylesHoldTheirRectangleSizeWrapAndAlignment) {
  // The style is held by reference, so the loop reads the shared record itself. The last three
  // numbers have one type: swapping size, wrap and alignment in a row still compiles and shows up
  // only as a failed check.
  struct Case {
    const char* name;
    const TextStyle& style;
    Box box;
    int32_t size, wrap, hAlign;
  } cases[] = {
      {"PurchasesHeader", PurchasesHeaderStyle, {100, 26, 544, 74}, 22, 1, 2},
      {"SatellitePageText", SatellitePageTextStyle, {110, 31, 544, 296}, 22, 1, 2},
      {"AutoConfigTitle", AutoConfigTitleStyle, {170, 31, 439, 59}, 22, 1, 2},
      {"AutoConfigLine", AutoConfigLineStyle, {105, 89, 480, 37}, 22, 1, 2},
      {"AutoConfigStatus", AutoConfigStatusStyle, {200, 253, 400, 37}, 24, 1, 2},
      {"AutoConfigHint", AutoConfigHintStyle, {110, 290, 512, 37}, 24, 0, 0},
      {"DishDirectionTitle", DishDirectionTitleStyle, {95, 26, 589, 92}, 20, 1, 2},
      {"DishDirectionHint", DishDirectionHintStyle, {75, 290, 512, 37}, 24, 0, 0},
      {"DishDirectionColumn1", DishDirectionColumn1Style, {90, 103, 180, 74}, 20, 1, 2},
      {"DishDirectionColumn2", DishDirectionColumn2Style, {300, 103, 150, 74}, 20, 1, 2},
      {"DishDirectionColumn3", DishDirectionColumn3Style, {485, 103, 150, 74}, 20, 1, 2},
      {"SignalStrengthTitle", SignalStrengthTitleStyle, {110, 31, 509, 54}, 21, 1, 2},
      {"SignalStrengthNote", SignalStrengthNoteStyle, {489, 259, 160, 23}, 22, 1, 2},
      {"SpendingLimitHint", SpendingLimitHintStyle, {75, 290, 512, 37}, 22, 0, 0},
      {"AspectRatioText", AspectRatioTextStyle, {110, 31, 489, 222}, 22, 1, 2},
      {"CamChainingText", CamChainingTextStyle, {95, 37, 489, 222}, 22, 1, 2},
      {"CamChainingHint", CamChainingHintStyle, {75, 290, 512, 37}, 24, 0, 0},
      {"DolbyDigitalText", DolbyDigitalTextStyle, {110, 31, 489, 222}, 22, 1, 2},
      {"AudioLanguageText", AudioLanguageTextStyle, {110, 31, 489, 111}, 22, 1, 2},
      {"SystemTestStatus", SystemTestStatusStyle, {95, 216, 489, 37}, 24, 0, 1},
  };
  // Both totals cover just the styles listed in the table above. A new style has to get a row
  // there before it is counted or checked.
  int32_t unwrappedRight = 0, centred = 0;
  for (const Case& c : cases) {
    ExpectRect(c.style.rect, c.box, c.name);
    EXPECT_EQ(c.style.size, c.size) << c.name;
    EXPECT_EQ(c.style.wordWrap, c.wrap) << c.name;
    EXPECT_EQ(c.style.hAlign, c.hAlign) << c.name;
    EXPECT_EQ(c.style.vAlign, kTextVAlignTop) << c.name;
    EXPECT_EQ(c.style.flags, 0) << c.name;
    EXPECT_STREQ(c.style.font, "file:///tvlib/font/FranklinGothicLight.ttf") << c.name;
    // The condition adds 1 or 0. SystemTestStatus is unwrapped too, but its alignment is the
    // centred one, so it goes into the second total and not into this one.
    unwrappedRight += c.style.hAlign == kTextAlignRight && !c.style.wordWrap;
    centred += c.style.hAlign == kTextAlignCenter;
  }
  // The four hint lines are the only right-aligned unwrapped styles.
  EXPECT_EQ(unwrappedRight, 4);
  EXPECT_EQ(centred, 1);
  // Hint and columns are four consecutive records, hint first.
  EXPECT_EQ(&DishDirectionHintStyle, &DishDirectionStyles[0]);
  // Addresses are compared, not contents: a separate record with equal values would fail. Checking
  // index 0 and index 3 pins both ends of the array.
  EXPECT_EQ(&DishDirectionColumn3Style, &DishDirectionStyles[3]);
}

TEST(SatelliteLayoutsTest, ListsAndPlainRectanglesHoldTheirValues) {
  // Row height and gap are stored apart, and their sum is the pitch from one row to the next: 24 +
  // 13 gives 37, 20 + 5 gives 25. Changing either number moves the rows below the first.
  struct ListCase {
    const char* name;
    const ListLayout& list;
    Box box;
    int32_t rowHeight, rows, gap;
  } lists[] = {
      {"PurchasesColumn1", PurchasesColumn1Layout, {85, 105, 175, 218}, 22, 6, 13},
      {"PurchasesColumn2", PurchasesColumn2Layout, {280, 105, 230, 218}, 22, 6, 13},
      {"PurchasesColumn3", PurchasesColumn3Layout, {530, 105, 100, 218}, 22, 6, 13},
      {"DishTypeList", DishTypeListLayout, {130, 179, 315, 111}, 24, 3, 13},
      {"DishTypeMark", DishTypeMarkLayout, {80, 174, 46, 116}, 24, 3, 13},
      {"SignalTwoRow", SignalStrengthTwoRowLayout, {125, 257, 339, 74}, 24, 2, 13},
      {"SignalThreeRow", SignalStrengthThreeRowLayout, {125, 220, 339, 111}, 24, 3, 13},
      {"SystemDiagLabel", SystemDiagLabelLayout, {95, 31, 225, 292}, 20, 11, 5},
      {"SystemDiagValue", SystemDiagValueLayout, {330, 31, 310, 296}, 20, 11, 5},
      {"SystemTestIcon", SystemTestIconLayout, {85, 68, 46, 175}, 37, 5, 0},
      {"SystemTestStep", SystemTestStepLayout, {140, 70, 150, 185}, 24, 5, 13},
      {"SystemTestResult", SystemTestResultLayout, {305, 70, 310, 185}, 24, 5, 13},
  };
  for (const ListCase& c : lists) {
    ExpectRect(c.list.rect, c.box, c.name);
    EXPECT_EQ(c.list.rowHeight, c.rowHeight) << c.name;
    EXPECT_EQ(c.list.visibleRows, c.rows) << c.name;
    EXPECT_EQ(c.list.rowGap, c.gap) << c.name;
  }
  // These records have no font or row data. Some repeat a box found elsewhere:
  // DishDirectionColumn1Rect has the same numbers as DishDirectionColumn1Style, so a move of that
  // column has to be made in both. Of the digit rectangles, indexes 0 and 3 are sampled.
  struct RectCase {
    const char* name;
    const Rect& rect;
    Box box;
  } rects[] = {
      {"ApgProgressTitle", ApgProgressTitleRect, {35, 40, 685, 60}},
      {"ApgProgressText", ApgProgressTextRect, {110, 131, 489, 111}},
      {"ApgProgressMeter", ApgProgressMeterRect, {209, 422, 150, 10}},
      {"ApgProgressDetail", ApgProgressDetailRect, {195, 382, 350, 57}},
      {"ApgProgressStatus", ApgProgressStatusRect, {75, 430, 600, 37}},
      {"DishDirectionColumn1", DishDirectionColumn1Rect, {90, 103, 180, 74}},
      {"DishDirectionColumn2", DishDirectionColumn2Rect, {300, 103, 150, 74}},
      {"DishTypePicture", DishTypePictureRect, {505, 144, 200, 204}},
      {"SpendingDollar", SpendingLimitDigitRects[0], {250, 179, 30, 65}},
      {"SpendingUnits", SpendingLimitDigitRects[3], {343, 179, 30, 65}},
      {"SpendingCents", SpendingLimitCentsRect, {374, 188, 40, 37}},
      {"SpendingArrows", SpendingLimitArrowsRect, {230, 185, 200, 47}},
      {"SpendingPerEvent", SpendingLimitPerEventRect, {436, 185, 140, 37}},
      {"AspectRatioPicture", AspectRatioPictureRect, {285, 95, 200, 140}},
      {"StelvixMenuList", StelvixMenuListRect, {125, 31, 489, 292}},
      {"SatErrorText", SatErrorTextRect, {110, 31, 539, 185}},
  };
  for (const RectCase& c : rects) ExpectRect(c.rect, c.box, c.name);
}

TEST(SatelliteLayoutsTest, RowsArePlacedByPitchNotSqueezedIntoTheList) {
  // Five rows of pitch 37 from y 68 reach below the 175-pixel rectangle.
  Rect last = ListRowRect(SystemTestIconLayout, 4);
  // Rows count from zero, so index 4 is the fifth row: its top is 68 + 148 = 216 and its bottom 68
  // + 185 = 253.
  EXPECT_EQ(last.top, 68 + 4 * 37);
  EXPECT_EQ(last.bottom, 68 + 5 * 37);
  // The list itself ends at 68 + 175 = 243, ten pixels higher. Clipping the row or dividing the
  // height among five rows would give at most 243 and fail here.
  EXPECT_GT(last.bottom, SystemTestIconLayout.rect.bottom);
  // Eleven rows of pitch 25 stay inside the 292-pixel rectangle.
  Rect eleventh = ListRowRect(SystemDiagLabelLayout, 10);
  // Index 10 ends at 31 + 275 = 306, and the list at 31 + 292 = 323, so 17 pixels stay free below
  // the last row.
  EXPECT_EQ(eleventh.bottom, 31 + 11 * 25);
  EXPECT_LE(eleventh.bottom, SystemDiagLabelLayout.rect.bottom);
  // Across the list nothing is computed: a row takes the left edge and the full width of its list.
  EXPECT_EQ(eleventh.left, 95);
  EXPECT_EQ(eleventh.Width(), 225);
}

}  // namespace
