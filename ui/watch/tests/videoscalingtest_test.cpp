// The video scaling test: the transition time of a window change, each
// visit from the full screen into the test window and back before the next
// screen (also on the simulated decoder's scaler), key releases reaching
// nothing, and the speed picture's rules.
#include "ui/watch/videoscalingtest.h"

#include <fcntl.h>

#include <cstdlib>
#include <vector>

#include "db/cache/lists/dbchannellist.h"
#include "platform/avdecoder.h"
#include "platform/devshim.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"

namespace {

// Transition times are in nanoseconds; this is one millisecond.
constexpr int64_t kMs = 1000000LL;

// One call of RequestVideoRect, kept in the order in which it was made.
struct Request {
  TvVideoRect rect;
  int64_t transition;  // -1: at once
};

bool Same(const TvVideoRect& a, const TvVideoRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Replaces what the widget asks of playback and the channel list with plain fields. A key changes
// the speed when speed and next differ; both start at 100, which means no change.
class ProbeWidget : public WatchVideoWidget {
 public:
  explicit ProbeWidget(VxOsdRegion* region) : WatchVideoWidget(nullptr, region, nullptr) {}
  std::vector<int32_t> keys;
  std::vector<DbChannelListItem*> requested;
  ref<DbChannelListItem> neighbour;
  int32_t speed = 100, next = 100, recording = 0, draws = 0;

 protected:
  int32_t CurrentSpeed() override { return speed; }
  // The recorded key proves that it got as far as the speed decision; the answer is whatever the
  // test put in next.
  int32_t PolicySpeed(int32_t key) override {
    keys.push_back(key);
    return next;
  }
  int32_t FRecording() override { return recording; }
  // Ignores the direction, so both surf keys get the same neighbour; null means there is none.
  ref<DbChannelListItem> NeighbourChannel(int32_t) override { return neighbour; }
  void RequestChannel(DbChannelListItem* channel) override { requested.push_back(channel); }
  // Counts the call and still runs the real drawing.
  void DrawIndicator() override {
    draws++;
    WatchVideoWidget::DrawIndicator();
  }
};

class ProbeScaling : public VideoScalingTestContext {
 public:
  explicit ProbeScaling(const ContextRow* row) : VideoScalingTestContext(row) {}
  void OnPause() override { pauses++; }

  std::vector<Request> requests;
  int32_t lives = 0, pauses = 0;
  // Not an owning pointer: it is good only as long as the screen keeps the widget it was given.
  ProbeWidget* widget = nullptr;

 protected:
  void StartLive() override { lives++; }
  ref<WatchVideoWidget> MakeVideoWidget() override {
    ref<ProbeWidget> made = new (Pool()) ProbeWidget(GetMainRegion());
    widget = made.get();
    return made;
  }
  // A null transition is stored as -1, which keeps it apart from a transition of zero length.
  void RequestVideoRect(const TvVideoRect& rect, const ZelTime* transition) override {
    requests.push_back({rect, transition ? transition->Value() : -1});
  }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeScaling(row);
  return 0;
}

// The screen's window requests go to the simulated decoder's scaler.
int gDecoderFd = -1;

class DecoderScaling : public ProbeScaling {
 public:
  using ProbeScaling::ProbeScaling;

 protected:
  // The request is recorded as in the base and then sent to the decoder, where a missing
  // transition becomes 0. The struct is on the stack and its address goes along as an integer.
  void RequestVideoRect(const TvVideoRect& rect, const ZelTime* transition) override {
    ProbeScaling::RequestVideoRect(rect, transition);
    KeluDecoderWindow w{rect.left, rect.top, rect.right, rect.bottom, {0, 0}, transition ? transition->Value() : 0};
    answers.push_back(KeluDevIoctl(gDecoderFd, kVidWindow, reinterpret_cast<uintptr_t>(&w)));
  }

 public:
  // Results of the decoder calls in request order; the tests expect 0 for each.
  std::vector<int32_t> answers;
};

ZelStatus MakeDecoderProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) DecoderScaling(row);
  return 0;
}

class VideoScalingTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    manager->GetStatus(120)->rowM.factory = MakeProbe;
    // The live TV screen is replaced by the one from row 41, as the test only needs to see that it
    // is reached.
    manager->GetStatus(kContextLiveTv)->rowM.factory = manager->GetStatus(41)->rowM.factory;
  }
  void TearDown() override {
    // The globals were given a bare pointer, so it is cleared before the manager is let go.
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  // The cast relies on row 120 using one of the probe factories; the result is null until the
  // screen has been made.
  ProbeScaling* Probe() { return static_cast<ProbeScaling*>(manager->GetStatus(120)->screenM.get()); }

  ref<ContextManager> manager;
};

TEST(VideoScalingTransition, TimeFollowsTheWidthChange) {
  const TvVideoRect full = kFullScreenVideoRect;
  const TvVideoRect test = VideoScalingTestContext::kTestWindow;
  // Each full 12 pixels of width change make one step of 33 ms, in either direction. A change of
  // 11 gives no step, 23 gives 23 / 12 = 1 step or 33 ms, and 24 gives 2 steps or 66 ms. The 1320
  // ms between the two windows are 40 steps.
  struct Case {
    TvVideoRect from, to;
    int64_t ms;
  } cases[] = {
      {full, test, 1320},
      {test, full, 1320},
      {test, {0, 0, 240, 480}, 0},            // same width, other place and height
      {{0, 0, 100, 100}, {0, 0, 111, 100}, 0},  // under 12 pixels
      {{0, 0, 100, 100}, {0, 0, 123, 100}, 33},
      {{0, 0, 123, 100}, {0, 0, 100, 100}, 33},
      {{0, 0, 100, 100}, {0, 0, 124, 100}, 66},
  };
  for (const Case& c : cases) EXPECT_EQ(VideoRectTransitionNs(c.from, c.to), c.ms * kMs) << c.ms;
}

TEST_F(VideoScalingTest, EachVisitShrinksFromTheFullScreenAndGrowsBackBeforeTheNextScreen) {
  // Looks at the built-in table, which still names the real factory although SetUp has put the
  // probe into the manager's own row.
  EXPECT_EQ(FindContextRow(120)->factory, MakeVideoScalingTestContext);
  manager->GetStatus(120)->rowM.factory = MakeProbe;
  const TvVideoRect full = kFullScreenVideoRect;
  const TvVideoRect test = VideoScalingTestContext::kTestWindow;
  for (int32_t visit = 0; visit < 2; visit++) {
    manager->GotoContext(120, 0, nullptr);
    ProbeScaling* probe = Probe();
    // A count that goes on from the first visit shows that the second one uses the same screen
    // object.
    ASSERT_EQ(probe->lives, visit + 1);
    // The first visit leaves 2 here, so the count starts again.
    probe->pauses = 0;
    // Entering asks twice for the same window, first over 1320 ms and then at once. The exact
    // count relies on the list being cleared at the end of the previous visit.
    ASSERT_EQ(probe->requests.size(), 2u);
    EXPECT_TRUE(Same(probe->requests[0].rect, test));
    EXPECT_EQ(probe->requests[0].transition, 1320 * kMs);
    EXPECT_TRUE(Same(probe->requests[1].rect, test));
    EXPECT_EQ(probe->requests[1].transition, -1);
    EXPECT_TRUE(Same(probe->GetVideoRect(), test));
    ASSERT_NE(probe->widget, nullptr);
    EXPECT_TRUE(Same(probe->widget->GetRect(), test));
    EXPECT_TRUE(probe->FKeepsVideo());

    // A release reaches nothing; a press reaches the widget and the screen.
    probe->OnRemoteEvent(1, kKeyPause, nullptr);
    EXPECT_TRUE(probe->widget->keys.empty());
    EXPECT_EQ(probe->pauses, 0);
    // Actions 0 and 2 both count as presses, hence two keys in the widget and two pauses on the
    // screen.
    probe->OnRemoteEvent(0, kKeyPause, nullptr);
    probe->OnRemoteEvent(2, kKeyPause, nullptr);
    EXPECT_EQ(probe->widget->keys, (std::vector<int32_t>{kKeyPause, kKeyPause}));
    EXPECT_EQ(probe->pauses, 2);

    // LIVETV leaves as on any screen; the window is full again on the way.
    probe->requests.clear();
    probe->widget->keys.clear();
    probe->OnRemoteEvent(0, kKeyLiveTv, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), kContextLiveTv);
    ASSERT_EQ(probe->requests.size(), 2u);
    EXPECT_TRUE(Same(probe->requests[0].rect, full));
    EXPECT_EQ(probe->requests[0].transition, 1320 * kMs);
    EXPECT_EQ(probe->requests[1].transition, -1);
    EXPECT_TRUE(Same(probe->GetVideoRect(), full));
    probe->requests.clear();
  }
}

class ScalingDecoderTest : public VideoScalingTest {
 protected:
  void SetUp() override {
    // The decoder first: the fixture's threads must not see the fork.
    setenv("KELU_DECODER_CLOCK", "manual", 1);
    decoder = KeluStartDecoderSimulator();
    ASSERT_GT(decoder, 0);
    gDecoderFd = KeluDevOpen("/dev/mpeg0v", O_WRONLY);
    ASSERT_GE(gDecoderFd, 0);
    VideoScalingTest::SetUp();
    // Must follow the base SetUp, which puts MakeProbe into the same row.
    manager->GetStatus(120)->rowM.factory = MakeDecoderProbe;
  }
  void TearDown() override {
    // The screens go first, while the descriptor they send requests through is still open.
    VideoScalingTest::TearDown();
    if (gDecoderFd >= 0) KeluDevClose(gDecoderFd);
    gDecoderFd = -1;
    KeluStopDecoderSimulator(decoder);
    unsetenv("KELU_DECODER_CLOCK");
  }
  KeluDecoderWindowState Window() {
    KeluDecoderWindowState s{};
    EXPECT_EQ(0, KeluDevIoctl(gDecoderFd, kVidGetWindow, reinterpret_cast<uintptr_t>(&s)));
    return s;
  }
  void Advance(int64_t ms) {
    // The milliseconds are passed on multiplied by 1000, so 660 arrives as 660000.
    ASSERT_EQ(0, KeluDevIoctl(gDecoderFd, kDecSimAdvance, static_cast<uintptr_t>(ms * 1000)));
  }
  static TvVideoRect Rect(const KeluDecoderWindow& w) { return {w.left, w.top, w.right, w.bottom}; }

  pid_t decoder = -1;
};

TEST_F(ScalingDecoderTest, PictureShrinksOverTheTransitionAndIsFullAgainAfterLeaving) {
  const TvVideoRect full = kFullScreenVideoRect;
  const TvVideoRect test = VideoScalingTestContext::kTestWindow;
  for (int32_t visit = 0; visit < 2; visit++) {
    manager->GotoContext(120, 0, nullptr);
    auto* probe = static_cast<DecoderScaling*>(Probe());
    // One 0 for the request with a transition and one for the request at once.
    EXPECT_EQ(probe->answers, (std::vector<int32_t>{0, 0}));
    // Both requests taken; the picture is still full and on its way.
    KeluDecoderWindowState s = Window();
    EXPECT_TRUE(Same(Rect(s.shown), full)) << visit;
    EXPECT_TRUE(Same(Rect(s.target), test));
    EXPECT_EQ(s.steps, 40);
    // The second request, made without a transition, names the target already under way, so it
    // must not cut the 1320 ms short.
    EXPECT_EQ(s.shown.transitionNs, 1320 * kMs);
    // Half of the time: the picture must have left the full screen without having reached the test
    // window.
    Advance(660);
    s = Window();
    EXPECT_FALSE(Same(Rect(s.shown), full));
    EXPECT_FALSE(Same(Rect(s.shown), test));
    // 660 + 660 = 1320 ms, so the transition is just complete.
    Advance(660);
    EXPECT_TRUE(Same(Rect(Window().shown), test));

    // Leaving: the screen asks for the full screen before the next one.
    probe->answers.clear();
    probe->OnRemoteEvent(0, kKeyLiveTv, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), kContextLiveTv);
    EXPECT_EQ(probe->answers, (std::vector<int32_t>{0, 0}));
    s = Window();
    EXPECT_TRUE(Same(Rect(s.target), full));
    EXPECT_EQ(s.steps, 40);
    Advance(1320);
    EXPECT_TRUE(Same(Rect(Window().shown), full));
    // The next visit expects exactly two answers again, so the list has to start empty.
    probe->answers.clear();
    probe->requests.clear();
  }
}

TEST_F(VideoScalingTest, SpeedPictureRules) {
  // At speed 0 the recording flag picks between two pictures, 0xF002B and 0xF002C. Speeds without
  // a picture of their own, such as 200 and -50, give 0.
  struct Image {
    int32_t speed, recording;
    RmId image;
  } images[] = {{0, 0, 0xF002B}, {0, 1, 0xF002C}, {50, 1, 0xF002F}, {100, 0, 0xF002D}, {300, 1, 0xF0026},
                {6000, 0, 0xF0029}, {-1800, 1, 0xF0034}, {-6000, 0, 0xF0035}, {200, 0, 0}, {-50, 1, 0}};
  for (const Image& c : images) EXPECT_EQ(SpeedIndicatorImage(c.speed, c.recording), c.image) << c.speed;

  ref<ProbeWidget> widget = new (pool) ProbeWidget(region.get());
  widget->SetRect(VideoScalingTestContext::kTestWindow);
  widget->HandleKey(kKeyPause);  // 100 stays 100: no picture, nothing to draw
  EXPECT_EQ(widget->GetIndicator(), 0u);
  // Now the speed goes from 100 to 0 while recording, so the pause picture for a recording is
  // expected.
  widget->next = 0;
  widget->recording = 1;
  widget->HandleKey(kKeyPause);
  EXPECT_EQ(widget->GetIndicator(), 0xF002Cu);
  // The key has dealt with the drawing itself; nothing is left pending.
  EXPECT_FALSE(widget->FNeedsDraw());
  int32_t draws = widget->draws;
  // Brings the current speed in line with next, so the following pause changes nothing.
  widget->speed = 0;
  widget->HandleKey(kKeyPause);  // unchanged again: the picture id is cleared, no redraw
  EXPECT_EQ(widget->GetIndicator(), 0u);
  EXPECT_EQ(widget->draws, draws);

  // Channel keys erase the picture; without a neighbour nothing is tuned.
  widget->next = 300;
  widget->HandleKey(kKeyForward);
  EXPECT_NE(widget->GetIndicator(), 0u);
  // Equal to the current speed of 0, and there is no neighbour yet, so this key can only erase.
  widget->next = 0;
  widget->HandleKey(kKeySurfUp);
  EXPECT_EQ(widget->GetIndicator(), 0u);
  EXPECT_TRUE(widget->requested.empty());
  uint32_t entry[kDbEntryWords] = {};
  widget->neighbour = new (pool) DbChannelListItem(1, 0, entry, nullptr);
  widget->HandleKey(kKeySurfDown);
  ASSERT_EQ(widget->requested.size(), 1u);
  EXPECT_EQ(widget->requested[0], widget->neighbour.get());
  // Next stays 300 against a speed of 0 for both keys, so it is the clear key that removes the
  // picture and not an unchanged speed.
  widget->next = 300;
  widget->speed = 0;
  widget->HandleKey(kKeyForward);
  widget->HandleKey(kKeyClear);
  EXPECT_EQ(widget->GetIndicator(), 0u);
}

}  // namespace
