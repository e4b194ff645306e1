/*
 * Pins the shared layout constants, and the per-screen structures built from them, to literal
 * numbers, so that an accidental change of a rectangle, style or image id shows up. Rectangles are
 * written as position and size and compared edge by edge.
 */
#include "ui/framework/layout.h"

#include <gtest/gtest.h>

namespace {

struct Xywh {
  int32_t x, y, w, h;
};
// Right and bottom are exclusive, so they equal position plus size: {65, 32, 605, 414} expects a
// right edge of 670 and a bottom edge of 446.
void ExpectRect(const Rect& r, Xywh want) {
  EXPECT_EQ(r.left, want.x);
  EXPECT_EQ(r.top, want.y);
  EXPECT_EQ(r.right, want.x + want.w);
  EXPECT_EQ(r.bottom, want.y + want.h);
}

TEST(Layout, SharedRectanglesAreRightAndBottomExclusive) {
  EXPECT_EQ(MainRegionRect.right, 720);
  EXPECT_EQ(MainRegionRect.bottom, 480);  // ends at the screen's bottom edge
  ExpectRect(WidgetBoundsRect, {65, 32, 605, 414});
  ExpectRect(MenuSelectorRect, {49, 0, 652, 331});
  ExpectRect(DialogHeaderRect, {115, 38, 488, 60});
}

TEST(Layout, ModuleCopiesEqualTheSharedValues) {
  // Holds only when the shared rectangles were built first.
  ExpectRect(SaveToVcrConstants.title, {35, 0, 685, 60});
  EXPECT_EQ(SaveToVcrConstants.selector, MenuSelectorRect);
  EXPECT_EQ(DemoConstants.lists[0].rect, MenuListRect);
  EXPECT_EQ(DemoConstants.lists[0].visibleRows, 8);
  EXPECT_EQ(DemoConstants.lists[0].rowHeight, 24);
  EXPECT_EQ(DemoConstants.lists[0].rowGap, 13);
}

TEST(Layout, DialogShiftAndStyles) {
  EXPECT_EQ(DialogVerticalShift(DialogPictureRegionRect), 120);
  EXPECT_EQ(DialogVerticalShift(DialogRect), 0);
  EXPECT_EQ(DialogTitleStyles[1].rect, DialogWideTitleRect);
  EXPECT_EQ(DialogFooterStyle.size, 22);
  EXPECT_EQ(DialogFooterStyle.hAlign, 0);
  // Compares the characters of the font name, so two separate copies of the same name also pass.
  EXPECT_STREQ(DemoConstants.style.font, kTextFontArialBlack);
  EXPECT_EQ(DemoConstants.style.flags, kTextStyleScrollBar);
  EXPECT_STREQ(ChannelScannerStyle.font, kTextFontFranklin);
  EXPECT_EQ(ChannelScannerStyle.text, nullptr);
  EXPECT_EQ(MenuSelectorImages.extra, 0x1c001cu);
  EXPECT_EQ(ShowcaseSelectorImages.leftSelected, 0u);
  // 10800 seconds are three hours.
  EXPECT_EQ(LiveTvDuration.GetSeconds(), 10800u);
  EXPECT_EQ(LiveTvDuration.microseconds, 0u);
  ExpectRect(ManualRecordingConstants.narrowBoxes[1], {331, 274, 10, 40});
  ExpectRect(ListGuideConstants.arrows[3], {519, 136, 14, 22});
}

}  // namespace
