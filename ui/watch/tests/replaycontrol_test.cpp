// The trick-play bar: speeds to icons, time-outs, speed sounds, the bar
// staying up while winding fast, PLAY taking it away, trick play off, the
// catch-up and winding keys on the session, the redraw cadence, the bar's
// numbers and picture, and the durations of a stored recording.
#include "ui/watch/replaycontrol.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "graphics/osddrawlist.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "mfs/fsrunlog.h"
#include "mfs/fszone.h"
#include "runtime/tests/logdrain.h"
#include "runtime/zeldumper.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/tests/uiscreen.h"
#include "video/outputstate.h"

namespace {

// Nanoseconds in a second. The 64-bit type matters: multiplying 3600 s gives 3.6e12, far beyond 32
// bits, and Info() relies on this constant to widen its products.
constexpr int64_t kSec = 1000000000LL;

// A bar whose session is what the test sets: a speed, a policy that
// answers the speed the test gives per key, the play information, and a
// record of what the bar did to the session.
class ProbeBar : public ReplayControl {
 public:
  // The bar gets a null second argument; whatever it asks about its session is answered by the
  // overrides below.
  explicit ProbeBar(VxOsdRegion* region) : ReplayControl(region, nullptr) {}
  // Speeds are percentages: 100 is normal play, 0 is paused and negative values run backwards.
  // With type 3 and watch mode 2 the default session plays a finished recording.
  int32_t speed = 100, nextSpeed = 100, bonks = 0, shortDisplay = 0, skipMode = 0;
  int32_t session = 1, input = 1, type = 3, watchMode = 2, nearLive = 0, activeRecording = 0;
  ZelStatus infoStatus = 0;
  TvOutputPosition info{};
  DbObjId playing = DbNullObjId;
  UiTime now, picture;
  std::vector<int32_t> sounds;
  std::vector<std::string> actions;  // "start", "live", "seek N", "skip N"
  std::vector<std::pair<int32_t, int32_t>> usages;

  // Takes whole seconds and stores nanoseconds, the unit in which the bar reads the play
  // information.
  void Info(int32_t begin, int32_t end, int32_t position) {
    info.begin = begin * kSec;
    info.end = end * kSec;
    info.position = position * kSec;
  }

 protected:
  int32_t CurrentSpeed() override { return speed; }
  // The answer also becomes the current speed, as if the session had obeyed. A test that finds
  // speed unchanged after a key, although nextSpeed differs, knows that the policy was not asked.
  int32_t PolicySpeed(int32_t) override { return speed = nextSpeed; }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  void Bonk() override { bonks++; }
  int32_t FShortDisplay() override { return shortDisplay; }
  int32_t FSkipMode() override { return skipMode; }
  int32_t FHasSession() override { return session; }
  int32_t FSessionHasInput() override { return session && input; }
  int32_t SessionType() override { return type; }
  int32_t WatchMode() override { return watchMode; }
  // A failed read returns zeroed information along with its status, so old numbers cannot slip
  // through when a test sets an error.
  ZelStatus ReadPlayInfo(TvOutputPosition* out) override {
    *out = infoStatus ? TvOutputPosition{} : info;
    return infoStatus;
  }
  int32_t FNearLive(int32_t) override { return nearLive; }
  int32_t FPlayingActiveRecording() override { return activeRecording; }
  DbObjId PlayingRecording() override { return playing; }
  UiTime PictureTime() override { return picture; }
  UiTime Now() override { return now; }
  void SetSpeed(int32_t s) override { speed = s; }
  void SessionJumpToStart() override { actions.push_back("start"); }
  void SessionJumpToLive() override { actions.push_back("live"); }
  // Targets are recorded in whole seconds, with any fraction cut, so the tests can compare short
  // strings such as "seek 3570".
  void SessionSeekTo(int64_t ns) override { actions.push_back("seek " + std::to_string(ns / kSec)); }
  void SessionSkipBy(int64_t ns) override { actions.push_back("skip " + std::to_string(ns / kSec)); }
  void PostKeyUsage(int32_t key, int32_t s) override { usages.push_back({key, s}); }
  void Yield() override {}
};

// Returns the control's state dump as a string. The inner block ends the dumper before the stream
// is closed, and the buffer and its size are read after fclose(), which is when open_memstream
// guarantees them. The buffer is malloc'd by the library, hence the copy and free().
std::string Dump(BaseControl* control) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  {
    ZelDumper dumper(f);
    control->DumpState(&dumper);
  }
  fclose(f);
  std::string out(text, size);
  free(text);
  return out;
}

class ReplayControlTest : public UiScreenFixture {
 protected:
  // Each call makes a fresh bar and drops the fixture's hold on the previous one. The member keeps
  // the new bar alive, so the plain pointer returned is good until the next call or TearDown().
  ProbeBar* Bar() { return bar = new (pool) ProbeBar(region.get()); }
  ref<ProbeBar> bar;
  void TearDown() override {
    bar = nullptr;
    UiScreenFixture::TearDown();
  }
};

TEST(ReplayTables, StatusImagesTimeoutsSoundsAndTicks) {
  struct Status {
    int32_t speed, status;
    RmId image;
  } statuses[] = {{100, 1, 0xF0019}, {0, 2, 0xF0017},      {50, 3, 0xF001B},    {-300, 6, 0xF001E},
                  {-1800, 7, 0xF0020}, {-6000, 8, 0xF0022}, {300, 9, 0xF0011},  {1800, 10, 0xF0013},
                  {6000, 11, 0xF0015}, {200, 0, 0}};
  // With the recording dot the picture is the next resource after the plain one. Speed 200 has no
  // status, so its image is 0 both ways and must not become 0 + 1.
  for (const Status& s : statuses) {
    EXPECT_EQ(ReplayStatusForSpeed(s.speed), s.status) << s.speed;
    EXPECT_EQ(ReplayStatusImage(s.status, 0), s.image) << s.speed;
    EXPECT_EQ(ReplayStatusImage(s.status, 1), s.image ? s.image + 1 : 0) << s.speed;
  }
  // Statuses 4 and 5 come from none of the speeds above; they share the pictures of 3 and 2.
  EXPECT_EQ(ReplayStatusImage(4, 1), 0xF001Cu);
  EXPECT_EQ(ReplayStatusImage(5, 0), 0xF0017u);

  // The short display cuts REPLAY from 800 to 300 ms and PAUSE from a minute to 300 ms, but PLAY
  // keeps its 3000 ms. A key that leaves the speed alone, given as kReplayNoChange, gets 3000 ms
  // too.
  struct Timeout {
    int32_t key, newSpeed, oldSpeed, shortDisplay, ms;
  } timeouts[] = {
      {TVKEY_REPLAY, 100, 100, 0, 800}, {TVKEY_REPLAY, 100, 100, 1, 300}, {TVKEY_PLAY, 100, 100, 1, 3000},
      {TVKEY_PAUSE, 0, 100, 0, 60000},  {TVKEY_PLAYSLOW, 50, 100, 0, 1000}, {TVKEY_PAUSE, 0, 100, 1, 300},
      {TVKEY_FORWARD, 300, 100, 0, 3000}, {TVKEY_CLEAR, kReplayNoChange, 100, 0, 3000},
  };
  for (const Timeout& t : timeouts)
    EXPECT_EQ(ReplayHideTimeout(t.key, t.newSpeed, t.oldSpeed, t.shortDisplay), t.ms) << t.key << " " << t.newSpeed;

  // Winding sounds follow the new speed, whichever the direction: 16 for 300, 17 for 1800, 18 for
  // 6000. Dropping from winding to normal gives 19, but leaving slow play by PLAY is silent, and
  // REPLAY has its own sound even when the speed stays at 100.
  struct Sound {
    int32_t key, newSpeed, oldSpeed, effect;
  } sounds[] = {
      {TVKEY_REPLAY, 100, 100, 7}, {TVKEY_FORWARD, 300, 100, 16},  {TVKEY_REVERSE, -1800, -300, 17},
      {TVKEY_FORWARD, 6000, 1800, 18}, {TVKEY_FORWARD, 100, 6000, 19}, {TVKEY_PLAY, 100, 50, 0},
      {TVKEY_PLAY, 100, 100, 0},   {TVKEY_PAUSE, 0, 100, 0},
  };
  for (const Sound& s : sounds) EXPECT_EQ(ReplaySpeedSound(s.key, s.newSpeed, s.oldSpeed), s.effect) << s.newSpeed;

  // Both limits belong to the finer spacing: exactly three hours (10800 s) still has a tick every
  // 15 minutes and exactly six hours every 30. One second more moves to the next spacing.
  for (auto [duration, tick] : {std::pair{10800, 900}, {10801, 1800}, {21600, 1800}, {21601, 3600}, {60, 900}})
    EXPECT_EQ(ReplayTickInterval(duration), tick) << duration;
}

TEST_F(ReplayControlTest, PlayDuringNormalPlayHidesTheShownBarAndShowsTheHiddenOne) {
  ProbeBar* b = Bar();
  b->HandleRemoteKeyEvent(TVKEY_PLAY);
  EXPECT_TRUE(b->GetWantShown());
  EXPECT_EQ(b->GetHideCountdown(), 3000);
  // The same key at the same speed now finds the bar shown and hides it, so PLAY works as a toggle
  // during normal play.
  b->HandleRemoteKeyEvent(TVKEY_PLAY);
  EXPECT_FALSE(b->GetWantShown());
}

// The labels' texts are in the dump while the bar is shown; a bar that has
// timed out keeps the labels' names, empty.
TEST_F(ReplayControlTest, TheDumpHoldsTheLabelsOnlyWhileTheBarIsShown) {
  ProbeBar* b = Bar();
  b->SetShown(1);
  b->Draw();
  // The text must be nested directly under the label's name, so finding "pTextM" somewhere else in
  // the dump would not be enough.
  std::string shown = Dump(b);
  EXPECT_NE(shown.find("beginTime {\n    pTextM {"), std::string::npos) << shown;
  EXPECT_NE(shown.find("endTime {\n    pTextM {"), std::string::npos) << shown;
  b->SetShown(0);
  std::string hidden = Dump(b);
  EXPECT_EQ(hidden.find("pTextM"), std::string::npos) << hidden;
  for (const char* name : {"beginTime {", "middleTime {", "endTime {", "mode {"})
    EXPECT_NE(hidden.find(name), std::string::npos) << name << "\n" << hidden;
}

TEST_F(ReplayControlTest, ClearingTheBarKeepsTheViewersPause) {
  ProbeBar* b = Bar();
  b->nextSpeed = 0;
  b->HandleRemoteKeyEvent(TVKEY_PAUSE);
  b->speed = 0;
  // CLEAR and SELECT deal with the bar and not with playback, so the note that the viewer paused
  // must outlive both; PLAY is what ends it.
  for (int32_t key : {TVKEY_CLEAR, TVKEY_SELECT}) {
    b->HandleRemoteKeyEvent(key);
    EXPECT_TRUE(b->FPausedByKey()) << key;
  }
  b->nextSpeed = 100;
  b->HandleRemoteKeyEvent(TVKEY_PLAY);
  EXPECT_FALSE(b->FPausedByKey());
}

TEST_F(ReplayControlTest, PauseStaysAMinuteAndFastWindingKeepsTheBarUp) {
  ProbeBar* b = Bar();
  b->nextSpeed = 0;
  b->HandleRemoteKeyEvent(TVKEY_PAUSE);
  EXPECT_EQ(b->GetHideCountdown(), 60000);
  EXPECT_TRUE(b->FPausedByKey());
  EXPECT_EQ(b->GetPlayStatus(), 2);

  // The speed is put back by hand because PolicySpeed() left it at 0 after the pause.
  b->speed = 100;
  b->nextSpeed = 1800;
  b->HandleRemoteKeyEvent(TVKEY_FORWARD);
  EXPECT_EQ(b->sounds.back(), 17);
  // 100 beats of 100 ms are 10 s, over three times the 3000 ms time-out, yet the bar stays while
  // the speed is 1800.
  for (int32_t i = 0; i < 100; i++) b->OnHeartbeat(100);
  EXPECT_TRUE(b->GetWantShown());
  // At 300 the time-out runs again, and from its full length: 29 beats make 2900 ms and the bar is
  // still up, the thirtieth reaches 3000 and hides it.
  b->speed = 300;
  for (int32_t i = 0; i < 29; i++) b->OnHeartbeat(100);
  EXPECT_TRUE(b->GetWantShown());
  b->OnHeartbeat(100);
  EXPECT_FALSE(b->GetWantShown());
}

TEST_F(ReplayControlTest, WithTrickPlayOffEveryPlayKeyBonksAndClearHides) {
  ProbeBar* b = Bar();
  b->SetTrickPlayEnabled(0);
  // All seven keys are refused with one bonk each and no speed sound, and the bar is shown so that
  // the viewer sees why. CLEAR still works afterwards, or the notice could not be dismissed.
  for (int32_t key : {TVKEY_PLAY, TVKEY_PAUSE, TVKEY_PLAYSLOW, TVKEY_FORWARD, TVKEY_REVERSE, TVKEY_REPLAY, TVKEY_CATCHUP})
    b->HandleRemoteKeyEvent(key);
  EXPECT_EQ(b->bonks, 7);
  EXPECT_TRUE(b->sounds.empty());
  EXPECT_EQ(b->speed, 100);
  EXPECT_TRUE(b->GetWantShown());
  b->HandleRemoteKeyEvent(TVKEY_CLEAR);
  EXPECT_FALSE(b->GetWantShown());
}

}  // namespace

namespace {

TEST_F(ReplayControlTest, TrickPlayOffDrawsTheNotAvailableTextInsteadOfTheBar) {
  ProbeBar* b = Bar();
  b->SetMode(0);
  b->SetDuration(3600);
  // The range is as long as the duration, so the whole bar is filled and the pixel probed by
  // range() lies inside it.
  b->SetReplaySize(3600);
  // The text's rows right of the bar's end, where only the text reaches.
  auto inked = [&] {
    int32_t count = 0;
    for (int32_t y = 402; y < 432; y++)
      for (int32_t x = 50; x < 665; x++) count += Pixel(x, y) != Pixel(0, 0) && Pixel(x, y) != ReplayControl::kRangeColour;
    return count;
  };
  // The probe is 100 pixels along the bar: 50 and 382 place the bar's corner on the screen, 54 and
  // 30 lead to its range row.
  auto range = [&] { return Pixel(50 + 54 + 100, 382 + 30); };
  b->Draw();
  EXPECT_EQ(range(), ReplayControl::kRangeColour);
  // The change shows at the next Draw(): the filled range has to go and the text has to leave ink.
  b->SetTrickPlayEnabled(0);
  b->Draw();
  EXPECT_NE(range(), ReplayControl::kRangeColour);
  EXPECT_GT(inked(), 0);
  EXPECT_NE(Dump(b).find("fTrickPlayEnabledM"), std::string::npos);
}

TEST_F(ReplayControlTest, CatchupJumpsByTheKindOfSessionAndItsSpeed) {
  // A recording's target is 30 s before its end, so 3600 gives 3570, and a clip's is 5 s before,
  // so 60 gives 55. Winding jumps 5 s past the tick in its direction: forward from 1000 the next
  // tick is 1800, giving 1805; back it is 900, giving 895. Forward from 2800 the tick at 3600 lies
  // beyond the target, so it seeks to 3570, and the speed returns to 100. Back from 500 it reaches
  // the start, also at 100.
  struct Case {
    const char* name;
    int32_t type, watchMode, speed, nearLive, skipMode, begin, end, position;
    const char* action;  // "" for none
    int32_t bonks, speedAfter;
  } cases[] = {
      // A finished recording 3 s before the end target starts over.
      {"near the end", 3, 2, 100, 0, 0, 0, 3600, 3567, "start", 0, 100},
      {"to the end", 3, 2, 100, 0, 0, 0, 3600, 1000, "seek 3570", 0, 100},
      {"paused to the end", 3, 2, 0, 0, 0, 0, 3600, 1000, "seek 3570", 0, 100},
      // Winding keeps its speed and jumps a tick.
      {"forward to the next tick", 3, 2, 1800, 0, 0, 0, 3600, 1000, "seek 1805", 0, 1800},
      {"forward past the last tick", 3, 2, 1800, 0, 0, 0, 3600, 2800, "seek 3570", 0, 100},
      {"back to the tick", 3, 2, -300, 0, 0, 0, 3600, 1000, "seek 895", 0, -300},
      {"back before the first tick", 3, 2, -300, 0, 0, 0, 3600, 500, "start", 0, 100},
      {"a clip's end is 5 s short", 5, 2, 100, 0, 0, 0, 60, 20, "seek 55", 0, 100},
      {"recording in progress to live", 3, 1, 100, 0, 0, 0, 1200, 600, "live", 0, 100},
      {"recording in progress at live", 3, 1, 100, 1, 0, 0, 1200, 1199, "start", 0, 100},
      {"live tv to live", 2, 0, 100, 0, 0, 0, 1200, 600, "live", 0, 100},
      {"live tv at live", 2, 0, 100, 1, 0, 0, 1200, 1199, "", 1, 100},
      {"live tv reversing", 2, 0, -300, 0, 0, 0, 1200, 600, "", 1, -300},
      {"skip mode", 3, 2, 100, 0, 1, 0, 3600, 100, "skip 30", 0, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProbeBar* b = Bar();
    b->type = c.type;
    b->watchMode = c.watchMode;
    b->speed = c.speed;
    b->nearLive = c.nearLive;
    b->skipMode = c.skipMode;
    // The duration sets the tick spacing, 900 s for these lengths, so it must be in place before
    // the key comes.
    b->SetDuration(c.end);
    b->Info(c.begin, c.end, c.position);
    b->HandleRemoteKeyEvent(TVKEY_CATCHUP);
    EXPECT_EQ(b->actions.empty() ? std::string() : b->actions.back(), c.action);
    EXPECT_EQ(b->bonks, c.bonks);
    // The catch-up sound comes first even in the cases that end in a bonk.
    EXPECT_EQ(b->sounds.front(), 7);
    EXPECT_EQ(b->speed, c.speedAfter);
  }
}

TEST_F(ReplayControlTest, CatchupAndWindingRefuseWithoutAUsableSession) {
  ProbeBar* b = Bar();
  // Without a position there is nothing to jump from, so catch-up bonks and leaves the session
  // alone.
  b->infoStatus = kVideoErrNoPosition;
  b->HandleRemoteKeyEvent(TVKEY_CATCHUP);
  EXPECT_EQ(b->bonks, 1);
  EXPECT_TRUE(b->actions.empty());

  // With no input the policy is not asked; otherwise PolicySpeed() would have set the speed to
  // 300.
  b->input = 0;
  b->nextSpeed = 300;
  b->HandleRemoteKeyEvent(TVKEY_FORWARD);
  EXPECT_EQ(b->bonks, 2);
  EXPECT_EQ(b->speed, 100);
  b->session = 0;
  b->HandleRemoteKeyEvent(TVKEY_CATCHUP);
  EXPECT_EQ(b->bonks, 3);

  // Forward at the live point at normal speed: the policy keeps 100.
  b->session = b->input = 1;
  b->nearLive = 1;
  b->nextSpeed = 100;
  b->HandleRemoteKeyEvent(TVKEY_FORWARD);
  EXPECT_EQ(b->bonks, 4);

  // The demonstration bar's catch-up does nothing.
  b->SetDemoFlag(1);
  b->HandleRemoteKeyEvent(TVKEY_CATCHUP);
  EXPECT_EQ(b->bonks, 4);
  EXPECT_TRUE(b->actions.empty());
}

TEST_F(ReplayControlTest, PlayKeysAndTheEndOfPlayPostKeyUsage) {
  ProbeBar* b = Bar();
  b->nextSpeed = 0;
  b->HandleRemoteKeyEvent(TVKEY_PAUSE);
  // CLEAR hides the bar without posting a usage, which is why two entries are expected below and
  // not three.
  b->HandleRemoteKeyEvent(TVKEY_CLEAR);
  b->OnEndOfPlay(2, 0);
  EXPECT_FALSE(b->GetWantShown());
  // End of play with 1 brings the bar back and is reported as a PLAY key at the current speed,
  // still 0 from the pause; the call with 2 did neither.
  b->OnEndOfPlay(1, 0);
  EXPECT_TRUE(b->GetWantShown());
  ASSERT_EQ(b->usages.size(), 2u);
  EXPECT_EQ(b->usages[0], (std::pair<int32_t, int32_t>{TVKEY_PAUSE, 0}));
  EXPECT_EQ(b->usages[1], (std::pair<int32_t, int32_t>{TVKEY_PLAY, 0}));
}

TEST_F(ReplayControlTest, RedrawsEveryHalfSecondOrFasterWhileWindingOrOverShortRanges) {
  ProbeBar* b = Bar();
  b->SetDuration(3600);
  b->Show();
  // The redraw interval is 500 ms in normal and slow play, and 100 ms while winding either way. A
  // duration of 300 s also gives 100 ms at normal speed, since the cursor covers a short range
  // faster.
  struct Case {
    int32_t speed, duration, countdown;
  } cases[] = {{100, 3600, 500}, {50, 3600, 500}, {300, 3600, 100}, {-300, 3600, 100}, {100, 300, 100}};
  for (const Case& c : cases) {
    b->speed = c.speed;
    b->SetDuration(c.duration);
    b->HandleRemoteKeyEvent(TVKEY_DOWN);  // not a play key: redraw at the next heartbeat
    // The flag is cleared by hand so that the next check sees what the heartbeat did and not what
    // the key did.
    b->SetDirty(0);
    b->OnHeartbeat(100);
    EXPECT_TRUE(b->GetDirty()) << c.speed;
    EXPECT_EQ(b->GetRedrawCountdown(), c.countdown) << c.speed << " " << c.duration;
    b->SetDirty(0);
    // One millisecond less than the interval must not redraw, so at normal speed 499 ms pass
    // quietly.
    b->OnHeartbeat(c.countdown - 1);
    EXPECT_FALSE(b->GetDirty()) << c.speed;
  }
}

TEST_F(ReplayControlTest, RefreshRetriesAStaleSampleAtFirstThenGoesOnWithZeros) {
  ProbeBar* b = Bar();
  b->type = 5;
  // For a clip the duration comes from the clip's own length of 60 s, while the replay size comes
  // from the 40 s the session reports.
  b->SetClipDuration(60);
  b->Info(0, 40, 10);
  b->Refresh();
  EXPECT_EQ(b->GetMode(), 0);
  EXPECT_EQ(b->GetDuration(), 60);
  EXPECT_EQ(b->GetCurrentPos(), 10);
  EXPECT_EQ(b->GetReplaySize(), 40);

  b->infoStatus = kVideoErrNoPosition;
  b->Show();
  b->OnHeartbeat(100);
  // The countdown must be running here, or the zero after Refresh() would prove nothing. Zero asks
  // for another try at the next heartbeat, and the old duration stays meanwhile.
  ASSERT_NE(b->GetRedrawCountdown(), 0);
  b->Refresh();
  EXPECT_EQ(b->GetRedrawCountdown(), 0);
  EXPECT_EQ(b->GetDuration(), 60);
  // Half a second later the bar stops retrying and accepts the missing sample: the replay size
  // falls to 0, and without a clip length the duration becomes the default of 1800 s.
  for (int32_t i = 0; i < 5; i++) b->OnHeartbeat(100);
  b->SetClipDuration(0);
  b->Refresh();
  EXPECT_EQ(b->GetDuration(), 1800);
  EXPECT_EQ(b->GetReplaySize(), 0);

  // A live session playing a recording waits for its reference.
  b->infoStatus = 0;
  b->type = 2;
  // The playing recording is still the null id although the session answers well, so Refresh()
  // again sets the countdown to 0 and tries at the next beat.
  b->OnHeartbeat(100);
  ASSERT_NE(b->GetRedrawCountdown(), 0);
  b->Refresh();
  EXPECT_EQ(b->GetRedrawCountdown(), 0);
}

TEST(ReplayNumbersTest, RangeOfARecordingAndOfLiveTelevision) {
  // A late start shifts both position and range: 60 s in, 300 s late, is shown at 360, with the
  // range starting at 300. The duration is the nominal length, or the range's end if that is
  // longer. With nothing known it is 1800 s, so later divisions have a length to work with.
  struct Case {
    const char* name;
    int32_t position, begin, end, nominal, offset;
    ReplayNumbers want;
  } cases[] = {
      // Lacking only its last 30 s it shows complete; lacking 100 s it does not.
      {"1770 of 1800", 600, 0, 1770, 1800, 0, {600, 1800, 0, 1800}},
      {"1700 of 1800", 600, 0, 1700, 1800, 0, {600, 1800, 0, 1700}},
      {"short ones are never rounded", 10, 0, 590, 600, 0, {10, 600, 0, 590}},
      {"longer than nominal", 10, 0, 4000, 3600, 0, {10, 4000, 0, 4000}},
      {"started 5 minutes late", 60, 0, 1500, 1980, 300, {360, 1980, 300, 1500}},
      {"nothing known", 0, 0, 0, 0, 0, {0, 1800, 0, 0}},
  };
  for (const Case& c : cases) {
    ReplayNumbers n = ReplayRecordingNumbers(c.position, c.begin, c.end, c.nominal, c.offset);
    EXPECT_EQ(n.currentPos, c.want.currentPos) << c.name;
    EXPECT_EQ(n.duration, c.want.duration) << c.name;
    EXPECT_EQ(n.replayStart, c.want.replayStart) << c.name;
    EXPECT_EQ(n.replaySize, c.want.replaySize) << c.name;
  }
  // Live numbers count from the buffer's start: 1500 - 1000 is 500 for the position and 2200 -
  // 1000 is 1200 for both lengths.
  ReplayNumbers live = ReplayLiveNumbers(1500, 1000, 2200);
  EXPECT_EQ(live.currentPos, 500);
  EXPECT_EQ(live.duration, 1200);
  EXPECT_EQ(live.replaySize, 1200);
}

// The bar over the toolkit's pictures, each of its own colour.
struct ReplayPictureTest : uitest::UiDrawVolume {
  // The bar's top left corner on the screen; the pixel helpers below add their offsets to it.
  static constexpr int32_t kX = 50, kY = 382;
  ref<ProbeBar> bar;
  std::unique_ptr<logtest::LogDrain> drain;

  void SetUp() override {
    // The run log registers itself from its own file, which nothing else in
    // this program reaches: without it every allocation is refused.
    fsZoneLinksG.recordRun = FsRunLogRecordRun;
    UiDrawVolume::SetUp();
    // The faces are installed before the font manager starts, and the bar is made after both
    // because its labels need fonts to draw with.
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    drain = std::make_unique<logtest::LogDrain>(log.get());
    bar = new (pool) ProbeBar(region.get());
    bar->SetShown(1);  // drawn as the widget manager shows it
  }
  void TearDown() override {
    bar = nullptr;
    // The current screen's regions hold the font graphics they drew with.
    region = nullptr;
    screen = nullptr;
    // The library's globals hold the current screen too, so clearing the fixture's own references
    // is not enough to let the regions go before the font manager shuts down.
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    // The drain reads the fixture's log and has to go before the fixture does.
    drain.reset();
    UiDrawVolume::TearDown();
  }
  // The bar's pixel at x along the bar, in its range row.
  uint32_t BarPixel(int32_t x) { return Pixel(kX + ReplayControl::kBarX + x, kY + ReplayControl::kBarY + 8); }
  // The ticks are read in row 2, above the range's row 8, so that the range colour cannot hide
  // them.
  uint32_t TickPixel(int32_t x) { return Pixel(kX + ReplayControl::kBarX + x, kY + ReplayControl::kBarY + 2); }
  // The status icon and the cursor mark drawn for cursor offset h.
  uint32_t IconPixel(int32_t h) { return Pixel(kX + h + 18 + 2, kY + 40 + 2); }
  uint32_t MarkPixel(int32_t h) { return Pixel(kX + h + 18 + 2, kY + 1); }
  bool Logged(const std::string& text) {
    for (const std::string& r : drain->Take())
      if (r.find(text) != std::string::npos) return true;
    return false;
  }

  // The times are seconds of the day kDay. A stopSecond of 0 means that no stop time is stored.
  struct Stored {
    int32_t state, startSecond, startPadding, endPadding, showing;  // showing 0: none
    int32_t stopSecond = 0;
  };
  static constexpr int32_t kDay = 11386;
  // A recording started at startSecond of kDay (a part when started), its
  // showing at 72000 for 1800 s unless none.
  ref<DbRecording> Store(const Stored& r) {
    ref<DbRecording> made;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> program;
                ref<DbStation> station;
                if (ZelStatus s = DbProgram::New(Text("Show").get(), &program)) return s;
                if (ZelStatus s = DbStation::New(Text("KAAA").get(), Text("A").get(), &station)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, 0, 0, 0, 6, r.state, &made)) return s;
                // States 3 to 5 get a part; the scheduled recording, stored with state 6, gets
                // none, which the test of the pending reference depends on.
                if (r.state >= 3 && r.state <= 5) {
                  ref<DbRecordingPart> part;
                  if (ZelStatus s = DbRecordingPartBase::NewIn(made.get(), 0, &part)) return s;
                  made->AddPart(part.get());
                }
                ZelTime start;
                start.FromDaySeconds(kDay, r.startSecond);
                made->SetStartTime(start);
                if (r.stopSecond) {
                  ZelTime stop;
                  stop.FromDaySeconds(kDay, r.stopSecond);
                  made->SetStopTime(stop);
                }
                made->SetStartPadding(r.startPadding);
                made->SetEndPadding(r.endPadding);
                if (r.showing) {
                  ref<DbShowing> showing;
                  // The showing runs from 72000 s, which is 20:00, for 1800 s; the start seconds
                  // the tests pass are meant relative to that.
                  if (ZelStatus s = DbShowingBase::NewIn(made.get(), kDay, 1800, program, station, 72000, &showing))
                    return s;
                  made->SetShowing(showing.get());
                }
                return kZelOk;
              }),
              0);
    // The recording is fetched again by reference after the commit, so the bar works from what was
    // stored and not from the object used to build it.
    ref<DbRecording> stored;
    EXPECT_EQ(Job([&]() { return DbRecording::Fetch(made->GetObjectRef(), &stored); }), 0);
    return stored;
  }
};

TEST_F(ReplayPictureTest, RecordingBarShowsRangeTicksCursorIconAndTimes) {
  bar->SetMode(0);
  bar->SetDuration(3600);
  bar->SetReplaySize(1800);
  bar->SetCurrentPos(600);
  // Winding at 300 gives the status whose icon, 0xF0011, is looked for below.
  bar->SetPlayStatus(ReplayStatusForSpeed(300));
  bar->Draw();
  EXPECT_EQ(Pixel(kX + 2, kY + 8 + 2), ImageValue(ReplayControl::kBackgroundImage));
  // Range 0..1800 s of 3600 is 249 pixels; ticks every 900 s; the cursor
  // at 600 s is 83 pixels along.
  EXPECT_EQ(BarPixel(200), ReplayControl::kRangeColour);
  EXPECT_NE(BarPixel(260), ReplayControl::kRangeColour);
  // The whole bar is 498 pixels for 3600 s, so the ticks at 900, 1800 and 2700 s fall at 124, 249
  // and 373 after cutting the fraction. The probe is one pixel into each tick, and four pixels in
  // is already past it.
  for (int32_t tick : {124, 249, 373}) EXPECT_EQ(TickPixel(tick + 1), ReplayControl::kMarkColour) << tick;
  EXPECT_NE(TickPixel(373 + 4), ReplayControl::kMarkColour);
  EXPECT_EQ(BarPixel(83 + 2), ReplayControl::kMarkColour);
  EXPECT_EQ(IconPixel(83), ImageValue(0xF0011));
  EXPECT_EQ(MarkPixel(83), ImageValue(ReplayControl::kCursorImage));
  // The labels at the two ends count from the recording's start, so an hour reads 0:00 to 1:00.
  std::string dump = Dump(bar.get());
  EXPECT_NE(dump.find("0:00"), std::string::npos) << dump;
  EXPECT_NE(dump.find("1:00"), std::string::npos) << dump;

  // Without a status there is neither icon nor mark.
  bar->SetPlayStatus(0);
  bar->Draw();
  EXPECT_NE(IconPixel(83), ImageValue(0xF0011));
  EXPECT_NE(MarkPixel(83), ImageValue(ReplayControl::kCursorImage));

  // Before its first refresh a recording bar has no length: no bar, no crash.
  bar->SetDuration(0);
  bar->SetPlayStatus(1);
  bar->Draw();
  EXPECT_NE(BarPixel(200), ReplayControl::kRangeColour);
}

// The cursor's time moves with the cursor and leaves nothing behind, and
// the texts' ramp stays opaque after the draw: the screen shows the bar's
// and the banner's letters through those entries, and a ramp blended to
// clear would let the picture through their edges.
TEST_F(ReplayPictureTest, TheCursorTimeLeavesNoTraceAndTheTextsKeepOpaqueEdges) {
  // A band of the screen the device has room to show, the bar in it.
  ref<VxOsdScreen> shown = new (pool) VxOsdScreen();
  ref<VxOsdRegion> band = shown->CreateRegion(0, 0, 720, 90);
  ASSERT_TRUE(band);
  ref<ProbeBar> onBand = new (pool) ProbeBar(band.get());
  onBand->SetShown(1);
  constexpr int32_t kBandY = 20;
  // The bar is moved near the top of the band, 64 rows from row 20, so it fits in the 90 rows and
  // leaves space above it where a misplaced text would show.
  onBand->MoveTo(Rect(kX, kBandY, kX + 615, kBandY + 64));
  onBand->SetMode(0);
  onBand->SetDuration(3600);
  onBand->SetReplaySize(3600);
  onBand->SetPlayStatus(ReplayStatusForSpeed(300));
  // Two draws at 10 and 20 minutes: the second has to remove the first one's 0:10 and leave a
  // single 0:20.
  for (int32_t at : {600, 1200}) {
    onBand->SetCurrentPos(at);
    onBand->Draw();
  }
  shown->Update();
  std::istringstream lines(osddraws::Lines());
  int32_t cursorTexts = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.find(" 0:10"), std::string::npos) << "the old cursor time stays: " << line;
    // The space before the time belongs to the match, so a text such as 10:20 would not count as
    // the cursor's.
    if (line.rfind("text ", 0) == 0 && line.size() > 5 && line.compare(line.size() - 5, 5, " 0:20") == 0) {
      cursorTexts++;
      int32_t left = 0, top = 0;
      sscanf(line.c_str(), "text %d %d", &left, &top);
      EXPECT_GE(top, kBandY) << "above the bar's rectangle, which each draw clears: " << line;
    }
  }
  EXPECT_EQ(cursorTexts, 1) << osddraws::Lines();
  // The alpha is the top byte of a colour entry, and 255 there means opaque; entries 1 to 4 are
  // checked once both draws are done.
  OsdRegion* r = band->GetOsdRegion();
  for (int32_t entry = 1; entry <= 4; entry++) EXPECT_EQ(r->GetColor(entry).value >> 24, 255u) << entry;
}

TEST_F(ReplayPictureTest, EachStatusDrawsItsIconAndTheRecordingDotTheNextOne) {
  struct Case {
    int32_t status, dot;
    RmId image;
  } cases[] = {{1, 0, 0xF0019}, {1, 1, 0xF001A}, {2, 0, 0xF0017}, {3, 1, 0xF001C}, {4, 0, 0xF001B},
               {5, 1, 0xF0018}, {6, 0, 0xF001E}, {7, 0, 0xF0020}, {8, 1, 0xF0023}, {10, 0, 0xF0013},
               {11, 1, 0xF0016}};
  bar->SetMode(0);
  bar->SetDuration(3600);
  bar->SetReplaySize(3600);
  for (const Case& c : cases) {
    bar->SetPlayStatus(c.status);
    bar->SetShowRecordingDot(c.dot);
    bar->Draw();
    // No position is set, so the cursor sits at offset 0 and the icon is read there. One bar
    // serves all the cases, so each draw must also cover the icon before it.
    EXPECT_EQ(IconPixel(0), ImageValue(c.image)) << c.status << " " << c.dot;
  }
}

TEST_F(ReplayPictureTest, LiveBarShowsTheHourAroundTheLivePoint) {
  // Live at 20:10 local: the window is 19:30 to 20:30.
  UiTime local;
  local.SetDaysSeconds(kDay, 20 * 3600 + 600);
  bar->now = local;
  // The bar takes the time in GMT and shows it in local time, so the local 20:10 is converted
  // before it is handed over.
  bar->now.ToGmt();
  bar->SetMode(1);
  bar->SetReplaySize(1200);
  bar->SetCurrentPos(600);
  bar->SetPlayStatus(1);
  bar->Draw();
  EXPECT_EQ(bar->GetDuration(), 3600);
  // 40 minutes since the window's start, 20 of them buffered.
  EXPECT_EQ(bar->GetReplayStart(), 1200);
  EXPECT_EQ(BarPixel(170), ReplayControl::kRangeColour);
  EXPECT_NE(BarPixel(160), ReplayControl::kRangeColour);
  EXPECT_EQ(BarPixel(166 + 83 + 2), ReplayControl::kMarkColour);
  EXPECT_EQ(IconPixel(166 + 83), ImageValue(0xF0019));
  std::string dump = Dump(bar.get());
  EXPECT_NE(dump.find("7:30"), std::string::npos) << dump;
  EXPECT_NE(dump.find("8:30"), std::string::npos) << dump;

  // A buffer reaching before the window is cut at its start.
  bar->SetReplaySize(3000);
  // 3000 s of buffer would begin 600 s before the window. The bar cuts those 600 s from the size,
  // leaving 2400, and from the position, which goes from 2000 to 1400, so the cursor keeps its
  // place in time.
  bar->SetCurrentPos(2000);
  bar->Draw();
  EXPECT_EQ(bar->GetReplayStart(), 0);
  EXPECT_EQ(bar->GetReplaySize(), 2400);
  EXPECT_EQ(bar->GetCurrentPos(), 1400);

  // A picture whose live point is earlier than now moves the window: 19:50
  // shown, 5 minutes behind live, is live at 19:55.
  bar->picture = local;
  bar->picture.seconds -= 20 * 60;
  bar->picture.ToGmt();
  // Position 900 of 1200 is the 5 minutes behind live that, added to the picture's 19:50, make
  // 19:55 and move the window back to 19:00.
  bar->Info(0, 1200, 900);
  bar->SetReplaySize(600);
  bar->SetCurrentPos(0);
  bar->Draw();
  dump = Dump(bar.get());
  EXPECT_NE(dump.find("7:00"), std::string::npos) << dump;
  EXPECT_NE(dump.find("8:00"), std::string::npos) << dump;
}

TEST_F(ReplayPictureTest, StoredRecordingGivesDurationAndLateStartOffset) {
  // Started 5 minutes into its half-hour showing, with 60 s and 120 s padding.
  ref<DbRecording> late = Store({4, 72000 + 300 - 60, 60, 120, 1});
  bar->SetCachedRecording(late.get());
  ASSERT_NE(bar->GetCachedShowing(), nullptr);
  // The duration is the showing plus both paddings, 1980 s. The offset is measured from the padded
  // start, 71940 s: the recording began at 72240, so it is 300 s late.
  EXPECT_EQ(bar->GetRecordingDuration(), 1800 + 60 + 120);
  EXPECT_EQ(bar->GetRecordingOffset(), 300);
  EXPECT_TRUE(bar->GetPendingRef() == DbNullObjId);

  bar->watchMode = 2;
  bar->Info(0, 1500, 60);
  // Refresh() also draws, so the pixels below can be read without another call. The position of 60
  // s is shown at 360 because the range starts 300 s along.
  bar->Refresh();
  EXPECT_EQ(bar->GetDuration(), 1980);
  EXPECT_EQ(bar->GetReplayStart(), 300);
  EXPECT_EQ(bar->GetReplaySize(), 1500);
  EXPECT_EQ(bar->GetCurrentPos(), 360);
  // The range starts 300 s of 1980 along: 75 pixels.
  EXPECT_NE(BarPixel(70), ReplayControl::kRangeColour);
  EXPECT_EQ(BarPixel(80), ReplayControl::kRangeColour);

  // A live session playing another recording reads that one.
  ref<DbRecording> onTime = Store({4, 72000 - 60, 60, 120, 1});
  bar->type = 2;
  bar->playing = onTime->GetObjectRef();
  // The cached recording still has an offset of 300, so the zero can come only from the one being
  // played, which started exactly at its padded start.
  bar->Refresh();
  EXPECT_EQ(bar->GetRecordingOffset(), 0);
  EXPECT_EQ(bar->GetReplayStart(), 0);
}

TEST_F(ReplayPictureTest, UnreadableShowingIsLoggedAndTheBarDrawsWithoutIt) {
  // With no showing to read, the length has to come from the stored start and stop times: 2700 s.
  ref<DbRecording> bare = Store({4, 72000, 0, 0, 0, 72000 + 2700});
  bar->SetCachedRecording(bare.get());
  EXPECT_TRUE(Logged("WARNING: SetCachedRecording: error "));
  EXPECT_EQ(bar->GetCachedShowing(), nullptr);
  EXPECT_EQ(bar->GetRecordingDuration(), 2700);
  EXPECT_EQ(bar->GetRecordingOffset(), 0);
  bar->Info(0, 2700, 100);
  bar->Refresh();
  EXPECT_EQ(bar->GetDuration(), 2700);
  EXPECT_EQ(BarPixel(400), ReplayControl::kRangeColour);
  // Position 100 of 2700 s is 18 pixels along, and the icon is that of normal speed.
  EXPECT_EQ(IconPixel(18), ImageValue(0xF0019));
}

TEST_F(ReplayPictureTest, NotYetStartedRecordingIsReadAgainUntilItStarts) {
  ref<DbRecording> scheduled = Store({6, 72000, 60, 120, 1});
  bar->SetCachedRecording(scheduled.get());
  // Until the recording starts the paddings are left out, so the duration is the showing's 1800 s
  // and the offset 0. The reference is kept pending so that heartbeats read the recording again.
  EXPECT_EQ(bar->GetRecordingDuration(), 1800);
  EXPECT_EQ(bar->GetRecordingOffset(), 0);
  EXPECT_TRUE(bar->GetPendingRef() == scheduled->GetObjectRef());
  bar->Show();
  bar->OnHeartbeat(100);
  EXPECT_TRUE(bar->GetPendingRef() == scheduled->GetObjectRef());

  // Now it records, from a minute before its showing.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              // The stored recording is changed through a fresh fetch and the bar is not told; it
              // has to find out by itself at the next heartbeat.
              ref<DbRecording> r;
              if (ZelStatus s = DbRecording::Fetch(scheduled->GetObjectRef(), &r)) return s;
              ref<DbRecordingPart> part;
              if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
              r->AddPart(part.get());
              r->SetState(3);
              ZelTime start;
              start.FromDaySeconds(kDay, 72000 - 60);
              r->SetStartTime(start);
              return kZelOk;
            }),
            0);
  // This heartbeat finds state 3, takes the padded length of 1980 s and drops the pending
  // reference, which ends the repeated reads.
  bar->OnHeartbeat(100);
  EXPECT_TRUE(bar->GetPendingRef() == DbNullObjId);
  EXPECT_EQ(bar->GetRecordingDuration(), 1980);

  // A reference that is gone is logged and no longer read.
  bar->SetCachedRecording(nullptr);
  // 0x7FFFFF is 8388607, the form in which the id turns up in the log line. The failure is
  // returned to the caller as well as logged.
  EXPECT_EQ(bar->UpdateDurationAndOffsetForRecordingID(DbObjId{0x7FFFFF, 1}) != kZelOk, true);
  EXPECT_TRUE(Logged("from DbRecording::Open() on 8388607/1!"));
}

}  // namespace
