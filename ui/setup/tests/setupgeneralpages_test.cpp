// The satellite unit's setup pages: which page numbers it defines, the
// records and rows they hand out, and the two that depend on the unit's state.
#include "ui/setup/setupgeneralpages.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "db/cache/dbglobals.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "ui/framework/tests/uifixture.h"

namespace {

class SetupGeneralPagesTest : public uitest::UiVolume {
 protected:
  void TearDown() override {
    // The cached set-up state is shared by the process and page 67 depends on it, so it goes back
    // to 0 for the next test.
    DbSetCachedSetupComplete(0);
    UiVolume::TearDown();
  }
  // Null when the unit does not define the page, whatever was left in the out parameter. The row
  // count starts at -1, so a page that sets none is seen.
  static SetupGeneralPage* Page(int32_t number, int32_t* rows) {
    SetupGeneralPage* page = nullptr;
    *rows = -1;
    return SetupGeneralSatellitePage(nullptr, number, &page, rows, nullptr) ? page : nullptr;
  }
};

TEST_F(SetupGeneralPagesTest, TheUnitDefinesItsPagesWithTheirRecordsAndRows) {
  Standard(0);
  // Page 67 has two records; with this bit set the table below meets the one of three rows.
  DbSetCachedSetupComplete(kSetupCompleteBit1);
  struct Case {
    int32_t page;
    uint32_t title;
    int32_t back, selected, rows;
    uint32_t body;
    int32_t bodySize, start;
    uint32_t background;
    int32_t titleLeft, align, banner;
    int32_t firstTarget;
    uint32_t firstText;
  } cases[] = {
      {27, 0x2001D, 2, 0, 7, 0, 22, 0, 0x6001C, 35, 2, 1, 17, 0},
      {28, 0x1001B8, 11, 0, 4, 0, 22, 0, 0x6001C, 35, 2, 1, 30, 0x1001B9},
      {29, 0x1001BC, 11, 0, 8, 0, 22, 0, 0x6001C, 35, 2, 1, 173, 0x1001BD},
      {31, 0x1001BA, 15, 0, 3, 0, 22, 0, 0x6001C, 35, 2, 0, 147, 0x1001C7},
      {56, 0x1001C1, 54, 0, 3, 0x10020A, 22, 2, 0x6001C, 35, 2, 0, 56, 0x100209},
      {65, 0x2200A1, -1, 0, 1, 0x2200A2, 22, 7, 0x60016, 120, 0, 0, -1, 0x100068},
      {67, 0x2200A3, -1, 0, 3, 0x2200A7, 20, 5, 0x60016, 120, 2, 0, 149, 0x220013},
      {69, 0x100102, -1, 0, 3, 0x100103, 20, 5, 0x6001B, 35, 2, 0, -1, 0x100105},
      {74, 0x10025D, 15, 2, 4, 0x10025E, 22, 2, 0x60016, 120, 2, 0, -1, 0x10025F},
      {75, 0x100263, -1, 0, 7, 0x100264, 22, 1, 0x60016, 35, 2, 0, -1, 0x100266},
      {76, 0x10026D, 140, 0, 3, 0x10026E, 22, 2, 0x60016, 35, 2, 0, -1, 0x100270},
      {77, 0x1001B9, 15, 0, 2, 0x10027D, 22, 6, 0x60016, 35, 2, 0, -1, 0x10027E},
      {78, 0x10007E, 15, 0, 2, 0x100026, 22, 6, 0x60012, 120, 2, 0, 39, 0x100022},
      {86, 0x23002B, 168, 2, 2, 0x23002C, 22, 6, 0x60016, 35, 2, 0, -1, 0x23002D},
      {91, 0x2200AD, -1, 0, 3, 0x2200AE, 22, 5, 0x60016, 120, 2, 0, -1, 0x2200AF},
  };
  // The assertion on the record comes first, because the checks after it read the record and its
  // first row.
  for (const Case& c : cases) {
    int32_t rows = 0;
    SetupGeneralPage* page = Page(c.page, &rows);
    ASSERT_NE(page, nullptr) << c.page;
    EXPECT_EQ(page->title, c.title) << c.page;
    EXPECT_EQ(page->backItem, c.back) << c.page;
    EXPECT_EQ(page->selectedRow, c.selected) << c.page;
    EXPECT_EQ(rows, c.rows) << c.page;
    EXPECT_EQ(page->bodyText, c.body) << c.page;
    EXPECT_EQ(page->bodyTextSize, c.bodySize) << c.page;
    EXPECT_EQ(page->menuStartRow, c.start) << c.page;
    EXPECT_EQ(page->background, c.background) << c.page;
    EXPECT_EQ(page->titleRect.left, c.titleLeft) << c.page;
    EXPECT_EQ(page->titleRect.right, 720) << c.page;
    EXPECT_EQ(page->titleRect.bottom, 60) << c.page;
    EXPECT_EQ(page->rowAlignment, c.align) << c.page;
    EXPECT_EQ(page->banner, c.banner) << c.page;
    EXPECT_EQ(page->rows[0].target, c.firstTarget) << c.page;
    EXPECT_EQ(page->rows[0].text, c.firstText) << c.page;
  }
  // Rows with actions of their own: the callback pages' every row, and
  // page 29's fourth-from-last pattern.
  int32_t rows = 0;
  SetupGeneralPage* p75 = Page(75, &rows);
  for (int32_t i = 0; i < rows; i++) {
    // The texts are consecutive resources: row 0 has 0x100266 and row 6, the last, 0x10026C.
    EXPECT_EQ(p75->rows[i].text, 0x100266u + static_cast<uint32_t>(i));
    EXPECT_NE(p75->rows[i].callback, nullptr);
    EXPECT_NE(p75->rows[i].callback(nullptr, i), 0);  // refused until its screen comes
  }
  SetupGeneralPage* p29 = Page(29, &rows);
  // Row 7 is the last of page 29 and has both a target and an action, with no text of its own,
  // while row 0 has a target alone. An action and a target therefore do not exclude each other.
  EXPECT_EQ(p29->rows[7].target, 60);
  EXPECT_EQ(p29->rows[7].text, 0u);
  EXPECT_NE(p29->rows[7].callback, nullptr);
  EXPECT_EQ(p29->rows[0].callback, nullptr);
  SetupGeneralPage* p91 = Page(91, &rows);
  EXPECT_EQ(p91->rows[2].target, 59);
  EXPECT_EQ(p91->rows[2].callback, nullptr);
}

TEST_F(SetupGeneralPagesTest, PagesOutsideTheUnitAreNotOffered) {
  Standard(0);
  // Numbers below, between and above the defined ones: 26 and 30 are next to 27, 29 and 31, and 92
  // follows the last. 55 is missing here because it is defined, sharing the record of 27.
  for (int32_t page : {-1, 0, 14, 26, 30, 54, 57, 66, 68, 70, 79, 87, 90, 92, 1000}) {
    int32_t rows = 0;
    EXPECT_EQ(Page(page, &rows), nullptr) << page;
  }
  // Page 69 belongs to NTSC units only.
  Standard(1);
  int32_t rows = 0;
  // The standard is read at each call: the same page goes away and comes back within one process.
  EXPECT_EQ(Page(69, &rows), nullptr);
  Standard(0);
  EXPECT_NE(Page(69, &rows), nullptr);
}

TEST_F(SetupGeneralPagesTest, Pages27And55ShareOneRecordAndPage67FollowsTheGuidedSetup) {
  int32_t rows = 0;
  SetupGeneralPage* a = Page(27, &rows);
  SetupGeneralPage* b = Page(55, &rows);
  ASSERT_EQ(a, b);
  // The records are handed out for writing, not as copies: a selection stored through page 27 is
  // read back through page 55.
  a->selectedRow = 4;
  EXPECT_EQ(Page(55, &rows)->selectedRow, 4);
  // The record outlives this test, and the table test expects row 0 selected on page 27.
  a->selectedRow = 0;

  DbSetCachedSetupComplete(0);
  SetupGeneralPage* guided = Page(67, &rows);
  ASSERT_NE(guided, nullptr);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(guided->bodyText, 0x2200A6u);
  EXPECT_EQ(guided->bodyTextSize, 22);
  EXPECT_EQ(guided->rows[0].target, 175);
  EXPECT_EQ(guided->rows[1].text, 0x220013u);
  DbSetCachedSetupComplete(kSetupCompleteBit1);
  SetupGeneralPage* after = Page(67, &rows);
  // Two separate records, not one rewritten: the pointer got during guided set-up still refers to
  // the two-row page.
  EXPECT_NE(after, guided);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(after->bodyText, 0x2200A7u);
  EXPECT_EQ(after->bodyTextSize, 20);
  EXPECT_EQ(after->rows[2].target, 26);
  EXPECT_EQ(after->rows[2].text, 0x2200A5u);
}

}  // namespace
