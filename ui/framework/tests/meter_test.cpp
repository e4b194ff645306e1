/*
 * Checks three drawn controls, a segmented meter, a progress bar and a thermometer, by their
 * reported geometry and by pixels read back from the region. Setting a value only records what is
 * wanted; Draw brings the picture and the drawn counts up to it, so the pixel checks come after a
 * Draw. The expected positions are worked out from the rectangles, margins and gaps given to the
 * constructors.
 */
#include "ui/framework/meter.h"

#include <gtest/gtest.h>

#include "ui/framework/tests/uifixture.h"

namespace {

TEST(Meter, TheToneTableEndsAtItsLastEntry) {
  struct Case {
    uint32_t shown;
    int32_t step;
  } cases[] = {{0, 200}, {9, 200}, {10, 250}, {95, 650}, {99, 650}, {100, 650}, {250, 650}, {0xFFFFFFFFu, 650}};
  // The step grows by 50 for each ten shown: 95 gives 200 + 9 * 50 = 650. At 100 the same sum
  // would be 700, but the last entry holds from there up to the largest unsigned value.
  for (const Case& c : cases) EXPECT_EQ(MeterControl::ToneStep(c.shown), c.step) << c.shown;
}

struct Drawn : uitest::UiDrawVolume {
  ref<MeterControl> Meter(int32_t smoothing) {
    // Ten segments share 200 pixels and the range 0 to 100, so one segment stands for ten units.
    ref<MeterControl> m = new (pool) MeterControl(region.get(), Rect(100, 50, 300, 70), 10, 2, 0, 100, 0, smoothing);
    m->SetImage(0x1D0011);
    return m;
  }
};

TEST_F(Drawn, MeterSmoothsFromWhatItShows) {
  struct Case {
    uint32_t shown, asked, target;
  } cases[] = {
      {0, 100, 20}, {0, 15, 15}, {30, 45, 40}, {50, 20, 30}, {50, 65, 60}, {50, 55, 55}, {50, 5, 30}, {10, 0, 0},
  };
  // In these cases a request 30 or more away moves the target by 20, one 15 away by 10, and one
  // within 10 is taken whole. From 0, a request for 15 is taken whole as well.
  for (const Case& c : cases) {
    ref<MeterControl> m = Meter(1);
    // Reach the shown value in steps the smoothing allows.
    while (m->GetShown() != c.shown) {
      m->SetValue(c.shown);
      m->Draw();
    }
    EXPECT_EQ(m->SetValue(c.asked), c.target) << c.shown << " -> " << c.asked;
  }
}

TEST_F(Drawn, MeterAddsAndRemovesSegmentsFromTheRight) {
  ref<MeterControl> m = Meter(0);
  // Segment width 200 / 10 - 4 = 16, pitch 20.
  m->SetValue(35);
  m->Draw();
  // A started segment is drawn in full: 35 is three and a half segments and gives 4.
  EXPECT_EQ(m->GetSegmentsDrawn(), 4);
  uint32_t icon = ImageValue(0x1D0011);
  for (int32_t i = 0; i < 4; i++) EXPECT_EQ(Pixel(100 + 20 * i + 5, 55), icon) << i;
  EXPECT_NE(Pixel(100 + 20 * 4 + 5, 55), icon);
  m->SetValue(10);
  m->Draw();
  EXPECT_EQ(m->GetSegmentsDrawn(), 1);
  EXPECT_EQ(Pixel(105, 55), icon);
  // The segments taken away are painted over with colour 13, here the second one at 100 + 20 + 5.
  EXPECT_EQ(Pixel(125, 55), 13u);
  m->SetValue(0);
  m->Draw();
  EXPECT_EQ(m->GetSegmentsDrawn(), 0);
  EXPECT_EQ(Pixel(105, 55), 13u);
}

TEST_F(Drawn, ProgressSplitsAtThePercentage) {
  SelectorImages filled{0x1C0011, 0x1C0014, 0x1C0012, 0x1C0015, 0x1C0013, 0x1C0016, 0};
  ref<ProgressControl> p = new (pool) ProgressControl(Rect(100, 200, 400, 220), region.get(), filled, filled);
  // Caps are the 16-pixel pictures: L = 116, R - E = 384.
  struct Case {
    int32_t percent, split, filledStyle, emptyStyle;
  } cases[] = {{50, 116 + 268 / 2, 1, 2}, {0, 116, 1, 2}, {-5, 116, 1, 2}, {1, 116 + 2, 1, 2},
               {100, 400, 0, 1},          {150, 400, 0, 1}};
  // The split is cut to whole pixels: 1 percent of 268 is 2.68 and gives 118. Percentages below 0
  // act as 0 and those above 100 as 100.
  for (const Case& c : cases) {
    p->SetPercent(c.percent);
    EXPECT_EQ(p->GetFilledStyle(), c.filledStyle) << c.percent;
    EXPECT_EQ(p->GetEmptyStyle(), c.emptyStyle) << c.percent;
    if (c.percent < 100) {
      EXPECT_EQ(p->GetFilledRect().right, c.split) << c.percent;
      EXPECT_EQ(p->GetEmptyRect().left, c.split) << c.percent;
    } else {
      EXPECT_EQ(p->GetEmptyRect(), Rect(100, 200, 400, 220));
    }
  }
}

TEST_F(Drawn, ThermometerSizesStepsAndColours) {
  struct Case {
    int32_t rowHeight, want;
  } heights[] = {{40, 30}, {10, 20}, {25, 25}};
  // Row heights are held between 20 and 30, and the margin of 5 asked for is raised to 13.
  for (const Case& c : heights) {
    ListLayout layout{Rect(100, 100, 200, 100), c.rowHeight, 0, 0};
    ref<ThermometerControl> t = new (pool) ThermometerControl(region.get(), layout, 0, 0, 5, 4);
    EXPECT_EQ(t->GetRowHeight(), c.want);
    EXPECT_EQ(t->GetTopMargin(), 13);
  }
  ListLayout layout{Rect(100, 100, 260, 100), 24, 0, 0};
  ref<ThermometerControl> t = new (pool) ThermometerControl(region.get(), layout, 0, 0, 20, 4);
  EXPECT_EQ(t->AddRow(nullptr), -1);
  for (const char* row : {"TV-Y", "TV-G", "TV-PG", "TV-14"}) EXPECT_EQ(t->AddRow(Text(row).get()), 0);
  EXPECT_EQ(t->GetCount(), 4);
  EXPECT_EQ(t->GetMaximum(), 4);
  // Four rows, a margin of 20 above and below and three gaps of 4: 96 + 40 + 12 = 148. The
  // layout's own rectangle has no height.
  EXPECT_EQ(t->GetRect().Height(), 4 * 24 + 2 * 20 + 4 * 3);
  EXPECT_EQ(t->GetRowTop(1), 100 + 20 + 28 - 2);
  EXPECT_EQ(t->GetRowTop(9), 0);
  t->SetValue(4);
  // Step returns 0 when the value is already at the end it would move towards, and 1 when it
  // moved.
  EXPECT_EQ(t->Step(true), 0);
  EXPECT_EQ(t->Step(false), 1);
  t->SetValue(0);
  EXPECT_EQ(t->Step(false), 0);
  t->SetTopMargin(5);
  EXPECT_EQ(t->GetTopMargin(), 13);
  t->SetTopMargin(20);

  // The fill and frame without the rows' texts.
  t = new (pool) ThermometerControl(region.get(), layout, 4, 0, 20, 4);
  t->SetValue(2);  // filled down to row 2: 2 x 28 + 20 from the top
  t->Draw();
  // The fill ends at 100 + 20 + 56 = 176, so one pixel on either side tells the two colours apart.
  EXPECT_EQ(Pixel(130, 100 + 20 + 56 - 1), ThermometerControl::kColourFilled);
  EXPECT_EQ(Pixel(130, 100 + 20 + 56 + 1), ThermometerControl::kColourEmpty);
  t->SetValue(0);
  t->Draw();
  EXPECT_EQ(Pixel(130, 100 + 10), ThermometerControl::kColourFilled);  // the top strip
  EXPECT_EQ(Pixel(130, 100 + 40), ThermometerControl::kColourEmpty);
  EXPECT_EQ(Pixel(100 + 2, 100 + 2), ImageValue(0x1A0011));  // top-left corner
  t->SetRangeMode(1);
  // Range mode raises the top margin from 20 to 27 and uses another corner picture.
  EXPECT_EQ(t->GetTopMargin(), 27);
  t->Draw();
  EXPECT_EQ(Pixel(100 + 2, 100 + 2), ImageValue(0x1A0012));
  t->Clear();
  EXPECT_EQ(t->GetCount(), 0);
  EXPECT_EQ(t->GetValue(), 0);
}

}  // namespace
