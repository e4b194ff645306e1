// The small overlays: setup's step bar and the song title box.
#include <string>
#include <vector>

#include "input/tvkeycode.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/watch/setupprogresscontrol.h"
#include "ui/watch/songtitlewidget.h"

namespace {

// A song title box that records its frame pieces in drawing order instead of painting them. mode
// is what WatchMode answers, and a test can change it between calls.
class ProbeSongTitle : public SvxSongTitleWidget {
 public:
  using SvxSongTitleWidget::SvxSongTitleWidget;
  int32_t mode = 0;

 protected:
  int32_t WatchMode() override { return mode; }
  // Two minutes are 120000 ms, which the hiding test uses up as 1200 heartbeats of 100.
  int32_t ShowMinutes() override { return 2; }
  void DrawFrameImage(RmId id, int32_t x, int32_t y) override { frame.push_back({id, x, y}); }

 public:
  struct Piece {
    RmId id;
    int32_t x, y;
  };
  std::vector<Piece> frame;
};

class SmallOverlaysTest : public UiScreenFixture {};

TEST_F(SmallOverlaysTest, SetupStepsAsPercent) {
  // The step is held to the number of steps and the percentage is rounded down: 3 of 7 is 300 / 7,
  // so 42, and 9 of 7 is held at 7, so 100. With 0 steps the result is 0.
  struct Case {
    int32_t steps, step, percent;
  } cases[] = {{7, 3, 42}, {7, 7, 100}, {7, 9, 100}, {0, 0, 0}, {0, 3, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    ref<SetupProgressControl> bar = new (pool) SetupProgressControl(region.get(), Rect{100, 100, 400, 120}, c.steps, 0);
    bar->SetStep(c.step);
    EXPECT_EQ(bar->GetPercent(), c.percent) << c.step << " of " << c.steps;
    EXPECT_LE(bar->GetStep(), c.steps);
  }
  ref<SetupProgressControl> bar = new (pool) SetupProgressControl(region.get(), Rect{100, 100, 400, 120}, 7, 7);
  bar->Step(1);
  EXPECT_EQ(bar->GetStep(), 7);
  // Lowering the maximum pulls the current step down with it, from 7 to 4, hence 100 percent.
  bar->SetMaxStep(4);
  EXPECT_EQ(bar->GetStep(), 4);
  EXPECT_EQ(bar->GetPercent(), 100);
  bar->SetStep(0);
  bar->Step(0);
  EXPECT_EQ(bar->GetStep(), 0);
  bar->SetMaxStep(0);
  bar->Step(1);
  EXPECT_EQ(bar->GetPercent(), 0);
}

TEST_F(SmallOverlaysTest, SongTitleGrowsUpwardsFromItsBottomEdge) {
  ref<ProbeSongTitle> title = new (pool) ProbeSongTitle(region.get());
  title->SetActive(1);
  title->SetLine(9, "ignored");
  EXPECT_FALSE(title->GetWantShown());
  title->SetLine(3, "one");
  EXPECT_TRUE(title->GetWantShown());
  EXPECT_STREQ(title->GetText(), "one\n");
  EXPECT_EQ(title->GetRequestedRect().top, 284);
  EXPECT_EQ(title->GetRequestedRect().bottom, 436);
  for (int32_t i = 0; i < 7; i++) title->SetLine(i, "line");
  EXPECT_EQ(title->GetRequestedRect().top, 275);
  EXPECT_EQ(title->GetRequestedRect().bottom, 436);
  for (int32_t i = 0; i < 9; i++) title->SetLine(i, "line");
  EXPECT_EQ(title->GetRequestedRect().top, 229);
  title->Clear();
  EXPECT_FALSE(title->GetWantShown());
  EXPECT_EQ(title->GetRequestedRect().top, 284);
}

TEST_F(SmallOverlaysTest, SongTitleFrameRunsFromItsTopToTwelveAboveItsBottom) {
  struct Case {
    int32_t lines, top, bottom;
  } cases[] = {{1, 284, 436}, {7, 275, 436}};
  for (const Case& c : cases) {
    ref<ProbeSongTitle> title = new (pool) ProbeSongTitle(region.get());
    title->SetActive(1);
    for (int32_t i = 0; i < c.lines; i++) title->SetLine(i, "line");
    title->MoveTo(title->GetRequestedRect());
    title->Draw();
    const std::vector<ProbeSongTitle::Piece>& f = title->frame;
    // The frame is a top piece 12 high, rows one pixel high and a bottom piece 12 high. From 284
    // to 436 that makes 152 - 24 = 128 rows and 2 end pieces, 130 in all.
    ASSERT_EQ(f.size(), static_cast<size_t>(c.bottom - c.top - 24 + 2)) << c.lines;
    EXPECT_EQ(f.front().id, SvxSongTitleWidget::kFrameTop);
    EXPECT_EQ(f.front().x, 95);
    EXPECT_EQ(f.front().y, c.top);
    EXPECT_EQ(f[1].id, SvxSongTitleWidget::kFrameRow);
    EXPECT_EQ(f[1].y, c.top + 12);
    EXPECT_EQ(f[f.size() - 2].y, c.bottom - 13);
    EXPECT_EQ(f.back().id, SvxSongTitleWidget::kFrameBottom);
    EXPECT_EQ(f.back().y, c.bottom - 12);
  }
}

TEST_F(SmallOverlaysTest, SongTitleHidesAfterItsMinutesAndComesBackOnRightButNotOverAFinishedRecording) {
  ref<ProbeSongTitle> title = new (pool) ProbeSongTitle(region.get());
  title->SetLine(0, "song");
  EXPECT_FALSE(title->GetWantShown());
  title->SetActive(1);
  for (int32_t i = 0; i < 1199; i++) title->OnHeartbeat(100);
  EXPECT_TRUE(title->GetWantShown());
  title->OnHeartbeat(100);
  EXPECT_FALSE(title->GetWantShown());
  // A new line shows it for one heartbeat at most.
  title->SetLine(1, "artist");
  title->OnHeartbeat(100);
  EXPECT_FALSE(title->GetWantShown());
  title->mode = 2;
  title->HandleRemoteKeyEvent(TVKEY_RIGHT);
  EXPECT_FALSE(title->GetWantShown());
  title->mode = 0;
  title->HandleRemoteKeyEvent(TVKEY_DISPLAY);
  // DISPLAY restarts the time as well as showing the box; with the old time still run out, this
  // heartbeat would hide it again, as it did after the new line.
  title->OnHeartbeat(100);
  EXPECT_TRUE(title->GetWantShown());
  title->HandleRemoteKeyEvent(TVKEY_CLEAR);
  EXPECT_FALSE(title->GetWantShown());
}

}  // namespace
