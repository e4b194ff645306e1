// The guide banner over a real day of showings: the texts a showing, a
// channel or nothing gives, the time line, the channel box and its dump,
// the title that does not fit, the thumbs icon's shift and the background.
#include "ui/watch/guidebanner.h"

#include "db/schema/dbshowing.h"
#include "graphics/osdregion.h"
#include "ui/framework/textcontrol.h"
#include "ui/watch/tests/guidebox.h"

namespace {

using guidebox::GuideBox;
using guidetest::kDay;
using guidetest::kHour;

// Sets texts, channel and colours on a banner and checks what it holds and what it paints. The
// probe fixes the unit type, the setup state and the clock, so the results do not depend on the
// machine. Title and description can be read right after a setter, but the time line, clock,
// channel box and control positions are worked out in Draw(), so tests draw before reading those.
// Showings and channels come from the GuideBox day, where station s shows "S<s> h<h>" at hour h.
class ProbeBanner : public GuideBanner {
 public:
  using GuideBanner::GuideBanner;
  // The defaults describe a unit that is not satellite and has finished setup.
  int32_t satellite = 0, setupDone = 1;
  UiTime now;

 protected:
  int32_t FSatellite() override { return satellite; }
  int32_t FSetupCompleteBit2() override { return setupDone; }
  UiTime Now() override { return now; }
};

struct GuideBannerTest : GuideBox {
  void SetUp() override {
    GuideBox::SetUp();
    banner = new (pool) ProbeBanner(Rect(0, 0, 600, 116), region.get());
    // Ten minutes past ten on the guide's day, which the clock shows as 10:10 am.
    banner->now = AtUi(10 * kHour + 600);
  }
  void TearDown() override {
    // The banner draws in the region and uses its fonts, both of which GuideBox takes down, so it
    // goes first.
    banner = nullptr;
    GuideBox::TearDown();
  }
  // A control without a text object counts as empty.
  static std::string Shown(const TextControl* c) { return c->GetText() ? c->GetText()->Utf8() : ""; }
  ref<ProbeBanner> banner;
};

TEST_F(GuideBannerTest, AShowingGivesItsTitleAndTimeLine) {
  ref<DbShowing> showing;
  ref<DbProgram> program;
  ShowingAt(1, 9, &showing, &program);
  ref<ZelString> rating = new (pool) ZelString("TV-G");
  // Set before the showing on purpose, so that the empty line checked below proves SetShowing
  // cleared it.
  banner->SetRatingLine(rating.get());
  banner->SetShowing(showing.get(), program.get(), 0, Channel(1).get());
  EXPECT_STREQ(banner->GetTitleUtf8(), "S1 h9");
  EXPECT_STREQ(banner->GetRatingLineUtf8(), "") << "a new showing empties the rating line";
  banner->Draw();
  // Day 200 is Monday 20 July 1970; the zone is GMT.
  EXPECT_EQ(Shown(banner->GetTimeControl()), "Monday 7/20 9:00 am - 10:00 am");
  EXPECT_EQ(Shown(banner->GetClockControl()), "10:10 am");
  // Draw() keeps the time it used, taken from Now().
  EXPECT_TRUE(UiTime::Equal(banner->GetLastDrawTime(), banner->now));

  banner->Clear();
  banner->Draw();
  EXPECT_EQ(Shown(banner->GetTimeControl()), "") << "without a start day the time line is empty";
}

TEST_F(GuideBannerTest, NoShowingTextsDependOnTheUnitAndItsSetup) {
  // The no-guide texts need both conditions: not satellite and setup unfinished. A satellite unit
  // with unfinished setup gets the ordinary text.
  struct Case {
    int32_t satellite, setupDone;
    bool noGuide;
  } cases[] = {{0, 0, true}, {0, 1, false}, {1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.satellite * 10 + c.setupDone);
    banner->satellite = c.satellite;
    banner->setupDone = c.setupDone;
    banner->SetNoShowing(Channel(0).get());
    EXPECT_EQ(banner->GetDescriptionUtf8(), Res(c.noGuide ? 0x20013 : 0x20012));
    if (c.noGuide) {
      EXPECT_EQ(banner->GetTitleUtf8(), Res(0x20015));
    }
    // Day 0 stands for no start time, which leaves the time line empty.
    EXPECT_EQ(banner->GetStartTime().GetDay(), 0u);

    // A null showing gives the same no-guide texts as SetNoShowing. Otherwise it must empty the
    // description that the call above has just filled.
    banner->SetShowing(nullptr, nullptr, 0, Channel(0).get());
    if (c.noGuide) {
      EXPECT_EQ(banner->GetTitleUtf8(), Res(0x20015));
      EXPECT_EQ(banner->GetDescriptionUtf8(), Res(0x20013));
    } else {
      EXPECT_STREQ(banner->GetDescriptionUtf8(), "");
    }
  }
  // Runs with the last case's settings, satellite 1 and setupDone 0.
  banner->SetChannelInfo(Channel(2).get(), 0);
  EXPECT_STREQ(banner->GetTitleUtf8(), "S2");
  EXPECT_EQ(banner->GetDescriptionUtf8(), Res(0x20011));
}

TEST_F(GuideBannerTest, ChannelBoxAndItsDump) {
  struct Case {
    int32_t number;
    const char* box;
    const char* dump;
  } cases[] = {
      {-1, "", "???"},
      {42, "42", "42"},
      {static_cast<int32_t>(0x80000000u | 3u << 16 | 7u), "7-3", "7-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dump);
    banner->SetChannel(c.number, nullptr);
    banner->Draw();
    EXPECT_EQ(Shown(banner->GetChannelControl()), c.box);
    std::string dump = DumpOf(banner.get());
    // The braces are part of the search, so "42" cannot match inside a longer number.
    EXPECT_NE(dump.find(std::string("channel {") + c.dump + "}"), std::string::npos) << dump;
    EXPECT_NE(dump.find("startTimeLocal"), std::string::npos);
  }
}

TEST_F(GuideBannerTest, ATitleTooWideDropsToSixteenPointsEightPixelsLower) {
  ref<ZelString> narrow = new (pool) ZelString("News");
  banner->SetTitle(narrow.get());
  banner->Draw();
  EXPECT_EQ(banner->GetTitleControl()->GetFontSize(), 26);
  // Taken while the title is at its normal 26 points, as the base for the 8 pixel drop.
  int32_t top = banner->GetTitleControl()->GetRect().top;
  ref<ZelString> wide = new (pool) ZelString("An Extraordinarily Long Title That Cannot Fit In One Row At All");
  banner->SetTitle(wide.get());
  banner->Draw();
  EXPECT_EQ(banner->GetTitleControl()->GetFontSize(), 16);
  EXPECT_EQ(banner->GetTitleControl()->GetRect().top, top + 8);
  // Going back to a short title shows that the drop does not pile up or stay behind.
  banner->SetTitle(narrow.get());
  banner->Draw();
  EXPECT_EQ(banner->GetTitleControl()->GetRect().top, top) << "placed afresh at every draw";
}

TEST_F(GuideBannerTest, ThumbsIconMovesTitleAndTimeRight) {
  // A satellite unit shows no icon for an unrated showing.
  banner->satellite = 1;
  banner->Draw();
  EXPECT_EQ(banner->GetTitleControl()->GetRect().left, 10);
  // These copies hold the layout without an icon, since the next Draw() moves the controls.
  Rect plain = banner->GetTitleControl()->GetRect();
  Rect plainTime = banner->GetTimeControl()->GetRect();
  DbThumbsRating rating;
  rating.SetLevel(2, 2);
  banner->SetThumbs(rating);
  banner->Draw();
  // The stand-in pictures are 16 pixels wide; the icon overlaps by 4.
  EXPECT_EQ(banner->GetTitleControl()->GetRect().left, plain.left + kUiImageSide - 4);
  EXPECT_EQ(banner->GetTitleControl()->GetRect().right, plain.right) << "narrowed, not moved";
  EXPECT_EQ(banner->GetTimeControl()->GetRect().left, plainTime.left + kUiImageSide - 4);
}

TEST_F(GuideBannerTest, ClearControlsPaintsTheThreeColours) {
  // Three different values, so an area painted in its neighbour's colour is caught.
  banner->SetAreaColors(217, 215);
  banner->SetHeaderColor(3);
  banner->ClearControls();
  OsdRegion* osd = region->GetOsdRegion();
  // The banner sits at 0, 0 in the region, so its coordinates and the region's are the same.
  EXPECT_EQ(osd->GetPixel(20, 10), 217u) << "title area";
  EXPECT_EQ(osd->GetPixel(300, 100), 215u) << "description";
  EXPECT_EQ(osd->GetPixel(400, 10), 3u) << "channel number";
  EXPECT_EQ(osd->GetPixel(560, 10), 3u) << "clock";
  // This point lies left of the title, which starts at 10, and takes the header colour.
  EXPECT_EQ(osd->GetPixel(2, 2), 3u) << "left corner";
}

}  // namespace
