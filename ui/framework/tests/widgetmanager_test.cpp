// The widget manager: priority order and ties, key grants, fitting movable
// widgets inside the bounds, show/hide within one update, key dispatch and
// the heartbeat.
#include "ui/framework/widgetmanager.h"

#include <string>
#include <vector>

#include "platform/clock.h"
#include "runtime/zeldumper.h"
#include "testing/kelutest.h"
#include "ui/framework/messagecontrol.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

// Drives a WidgetManager with widgets that record what reaches them. The tests add widgets, state
// their wishes through setters and call UpdateWidgets, and only after that read shown state,
// granted keys, rectangles and pixels; dispatch, queries and heartbeats go to the manager
// directly. The recording widget notes draws, keys, heartbeats and key set changes, and answers a
// query for one chosen event only. The fixture holds its own references beside the manager's list,
// so the plain pointers given to the tests stay valid after a widget is removed from the manager.
class TestWidget : public BaseWidget {
 public:
  TestWidget(const Rect& rect, VxOsdRegion* region, int32_t priority, uint32_t colour)
      : BaseWidget(rect, region), colourM(colour) {
    SetPriority(priority);
  }
  void Draw() override {
    draws++;
    FillWithColor(colourM);
  }
  void HandleRemoteKeyEvent(int32_t key) override { keys.push_back(key); }
  void OnHeartbeat(int32_t ms) override { beats.push_back(ms); }
  void OnKeySetChanged(WidgetKeySet set) override { changes.push_back(set); }
  int32_t OnQuery(int32_t event, int32_t) override { return event == answerEvent ? answer : 0; }

  uint32_t colourM;
  int32_t draws = 0;
  int32_t answerEvent = -1, answer = 0;
  std::vector<int32_t> keys, beats;
  std::vector<WidgetKeySet> changes;
};

class WidgetManagerTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    wm = new (pool) WidgetManager(region.get(), Rect(0, 0, 720, 480));
  }
  // Widgets and manager were built on the base fixture's region and pool, so they are let go
  // before the base is taken down.
  void TearDown() override {
    widgets.clear();
    wm = nullptr;
    UiScreenFixture::TearDown();
  }
  // The returned pointer lives as long as the entry in widgets. Clearing that list or the end of
  // the test drops the reference, not RemoveWidget.
  TestWidget* Add(const Rect& rect, int32_t priority, uint32_t colour = 7) {
    ref<TestWidget> w = new (pool) TestWidget(rect, region.get(), priority, colour);
    wm->AddWidget(w.get());
    widgets.push_back(w);
    return w.get();
  }
  // Gives the manager's order as positions in the order of adding: {1, 0} means the second widget
  // added now stands first.
  std::vector<int32_t> Order() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < wm->GetWidgetCount(); i++) {
      BaseWidget* w = wm->GetWidget(i);
      for (size_t j = 0; j < widgets.size(); j++)
        if (widgets[j].get() == w) out.push_back(static_cast<int32_t>(j));
    }
    return out;
  }

  ref<WidgetManager> wm;
  std::vector<ref<TestWidget>> widgets;
};

// Key 4 is the one later sent through DispatchKey(4, ...), so grants and dispatch are checked on
// the same bit.
constexpr WidgetKeySet kSelect = WidgetKeyBit(4);

TEST_F(WidgetManagerTest, EqualPrioritiesGoHeadFirstAndRaiseOnShowWinsTies) {
  TestWidget* a = Add(Rect(0, 0, 10, 10), 150);
  TestWidget* b = Add(Rect(20, 0, 30, 10), 150);
  for (TestWidget* w : {a, b}) {
    w->SetClaimedKeys(kSelect);
    w->SetWantShown(1);
  }
  wm->UpdateWidgets();
  EXPECT_EQ(Order(), (std::vector<int32_t>{1, 0})) << "a widget added later stands at the head";
  EXPECT_EQ(b->GetGrantedKeys(), kSelect);
  EXPECT_EQ(a->GetGrantedKeys(), 0u) << "the earlier node took the key";
  EXPECT_TRUE(a->GetShown() && b->GetShown());

  // A widget that has just asked to be shown with raise-on-show moves
  // ahead of its equals; lower priorities still come after it.
  TestWidget* c = Add(Rect(40, 0, 50, 10), 150);
  // Added last of all but at priority 90, this one still ends up last, as index 3: the head-first
  // rule works only among equals.
  TestWidget* low = Add(Rect(60, 0, 70, 10), 90);
  low->SetWantShown(1);
  c->SetClaimedKeys(kSelect);
  c->SetRaiseOnShow(1);
  c->SetWantShown(1);
  wm->UpdateWidgets();
  EXPECT_EQ(Order(), (std::vector<int32_t>{2, 1, 0, 3}));
  EXPECT_EQ(c->GetGrantedKeys(), kSelect);
  EXPECT_EQ(b->GetGrantedKeys(), 0u);

  // The boost holds only on the update after the request.
  wm->MarkChanged();
  // One point more is enough: at 151 a leads, whatever the tie rule says. The two left at 150 keep
  // their order, c before b, which gives {0, 2, 1, 3}.
  a->SetPriority(151);
  wm->UpdateWidgets();
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 2, 1, 3}));
}

TEST_F(WidgetManagerTest, AWidgetWhoseRequiredKeysAreTakenStaysHidden) {
  TestWidget* high = Add(Rect(0, 0, 100, 100), 300);
  TestWidget* low = Add(Rect(400, 300, 500, 400), 100);
  high->SetClaimedKeys(kSelect);
  // Required keys are all or nothing. Key 16 is free, but with SELECT taken the widget stays
  // hidden and is granted neither.
  low->SetRequiredKeys(kSelect | WidgetKeyBit(16));
  high->SetWantShown(1);
  low->SetWantShown(1);
  wm->UpdateWidgets();
  EXPECT_TRUE(high->GetShown());
  EXPECT_FALSE(low->GetShown()) << "there is room, but SELECT is taken";
  EXPECT_EQ(low->GetGrantedKeys(), 0u);

  // Once the other lets go, the required keys are granted with the claimed.
  high->SetWantShown(0);
  wm->UpdateWidgets();
  EXPECT_FALSE(high->GetShown());
  EXPECT_TRUE(low->GetShown());
  EXPECT_EQ(low->GetGrantedKeys(), kSelect | WidgetKeyBit(16));
  EXPECT_EQ(low->GetEffectiveKeys(), kSelect | WidgetKeyBit(16));
  // The widget is told of its new key set through OnKeySetChanged, so the last recorded change
  // must equal what the getters report.
  EXPECT_EQ(low->changes.back(), kSelect | WidgetKeyBit(16));
}

// Left is tried first, then right, down and up, each time just far enough to touch the fixed
// widget. In the first case the 100 wide request ends at the fixed left edge, 300, and so starts
// at 200. In the second, left would start at 50 - 100 = -50, outside the bounds, so it goes to the
// fixed right edge, 400.
TEST_F(WidgetManagerTest, MovableWidgetsMoveLeftRightThenDownOrUpInsideTheBounds) {
  struct Case {
    const char* name;
    Rect fixed;      // higher priority, not movable
    Rect requested;  // movable
    bool shown;
    // The vertical cases keep the horizontal position and the height of 60. Down from a fixed
    // bottom of 200 gives 200 to 260; below 470 it would reach 530, past the bound of 480, so the
    // fourth case goes up and ends at 300.
    Rect placed;
  } cases[] = {
      {"left", Rect(300, 100, 400, 200), Rect(350, 120, 450, 180), true, Rect(200, 120, 300, 180)},
      {"right when left leaves the bounds", Rect(50, 100, 400, 200), Rect(60, 120, 160, 180), true,
       Rect(400, 120, 500, 180)},
      {"down when the fixed one spans the width", Rect(0, 100, 720, 200), Rect(300, 150, 400, 210), true,
       Rect(300, 200, 400, 260)},
      {"up when down leaves the bounds", Rect(0, 300, 720, 470), Rect(300, 400, 400, 460), true,
       Rect(300, 240, 400, 300)},
      {"hidden when nothing fits", Rect(0, 0, 720, 480), Rect(300, 150, 400, 210), false, Rect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    widgets.clear();
    // A new manager for each case, since the old one would still hold the widgets of the case
    // before and place the new ones around them.
    wm = new (pool) WidgetManager(region.get(), Rect(0, 0, 720, 480));
    TestWidget* fixed = Add(c.fixed, 300);
    TestWidget* movable = Add(c.requested, 100);
    movable->SetMovable(1);
    fixed->SetWantShown(1);
    movable->SetWantShown(1);
    wm->UpdateWidgets();
    EXPECT_TRUE(fixed->GetShown());
    EXPECT_EQ(fixed->GetRect(), c.fixed);
    ASSERT_EQ(movable->GetShown() != 0, c.shown);
    if (c.shown) {
      EXPECT_EQ(movable->GetRect(), c.placed);
      EXPECT_EQ(movable->GetRequestedRect(), c.requested) << "the request stays";
    }
  }
}

TEST_F(WidgetManagerTest, AMovableLowerWidgetMakesRoomForAFixedOne) {
  // The movable one is earlier in priority; the fixed one later moves it.
  TestWidget* movable = Add(Rect(300, 100, 400, 200), 300);
  TestWidget* fixed = Add(Rect(350, 100, 450, 200), 100);
  movable->SetMovable(1);
  movable->SetWantShown(1);
  fixed->SetWantShown(1);
  wm->UpdateWidgets();
  EXPECT_TRUE(movable->GetShown());
  EXPECT_TRUE(fixed->GetShown());
  // Priority decides who is placed first, not who gives way: the widget at 300 moves because it is
  // the movable one. Its right edge goes to the fixed left edge, 350, and 350 - 100 gives 250.
  EXPECT_EQ(movable->GetRect(), Rect(250, 100, 350, 200));
}

TEST_F(WidgetManagerTest, AWidgetCoveredByOneHiddenInTheSameUpdateIsShownThen) {
  TestWidget* banner = Add(Rect(100, 100, 300, 200), 150, 9);
  banner->SetWantShown(1);
  wm->UpdateWidgets();
  ASSERT_TRUE(banner->GetShown());
  EXPECT_EQ(Pixel(150, 150), 9u);

  TestWidget* message = Add(Rect(150, 150, 250, 250), 100, 12);
  // Both wishes are made before a single update, so the manager has to free the banner's area
  // before it judges whether the message has room.
  banner->SetWantShown(0);
  message->SetWantShown(1);
  wm->UpdateWidgets();
  EXPECT_FALSE(banner->GetShown());
  EXPECT_TRUE(message->GetShown()) << "shown after the banner was hidden";
  // (150, 150) lies in both rectangles and must show the message's colour. (120, 120) lies in the
  // banner's alone, so 0 there proves the erasing and not an overdraw.
  EXPECT_EQ(Pixel(150, 150), 12u);
  EXPECT_EQ(Pixel(120, 120), 0u) << "the banner was erased";
  EXPECT_EQ(message->draws, 1);

  // Only dirty widgets draw again.
  wm->UpdateWidgets();
  EXPECT_EQ(message->draws, 1);
  // Marking the shown widgets dirty forces one more draw, although nothing about the message has
  // changed.
  wm->MarkShownDirty(1);
  wm->UpdateWidgets();
  EXPECT_EQ(message->draws, 2);
}

TEST_F(WidgetManagerTest, KeysGoToTheOwnerThenTheSharersThenTheBackgroundAndClearIsAlwaysHandled) {
  TestWidget* owner = Add(Rect(0, 0, 10, 10), 300);
  TestWidget* sharer = Add(Rect(20, 0, 30, 10), 200);
  TestWidget* listener = Add(Rect(40, 0, 50, 10), 100);
  // SELECT is claimed by one widget and so kept from the sharer, while CLEAR is shared by two and
  // granted to both. The listener's background keys take no part in the grants.
  owner->SetClaimedKeys(kSelect);
  sharer->SetSharedKeys(kSelect | WidgetKeyBit(5) | WidgetKeyBit(kWidgetKeyClear));
  owner->SetSharedKeys(WidgetKeyBit(kWidgetKeyClear));
  listener->SetBackgroundKeys(WidgetKeyBit(6) | kSelect);
  for (TestWidget* w : {owner, sharer, listener}) w->SetWantShown(1);
  wm->UpdateWidgets();

  EXPECT_EQ(sharer->GetGrantedSharedKeys() & kSelect, 0u) << "SELECT is owned";
  EXPECT_NE(sharer->GetGrantedSharedKeys() & WidgetKeyBit(kWidgetKeyClear), 0u) << "CLEAR is kept for every sharer";
  EXPECT_NE(owner->GetGrantedSharedKeys() & WidgetKeyBit(kWidgetKeyClear), 0u);

  // DispatchKey returns 1 when the key was handled and 0 when no widget took it.
  EXPECT_EQ(wm->DispatchKey(4, 0, 0), 1);
  EXPECT_EQ(owner->keys, (std::vector<int32_t>{4}));
  EXPECT_TRUE(sharer->keys.empty());
  EXPECT_EQ(listener->keys, (std::vector<int32_t>{4})) << "the background set hears it too";

  EXPECT_EQ(wm->DispatchKey(5, 0, 0), 1);
  EXPECT_EQ(sharer->keys, (std::vector<int32_t>{5}));
  EXPECT_EQ(wm->DispatchKey(27, 0, 0), 1);
  EXPECT_EQ(owner->keys.back(), 27);
  EXPECT_EQ(sharer->keys.back(), 27);
  // Key 6 is in a background set only, and that alone is enough for the key to count as handled.
  EXPECT_EQ(wm->DispatchKey(6, 0, 0), 1);
  EXPECT_EQ(listener->keys.back(), 6);
  EXPECT_EQ(wm->DispatchKey(9, 0, 0), 0) << "nobody takes CHANNEL UP";

  wm->HideAll();
  for (TestWidget* w : {owner, sharer, listener}) EXPECT_FALSE(w->GetShown());
  wm->RemoveWidget(owner);
  wm->RemoveWidget(sharer);
  wm->RemoveWidget(listener);
  EXPECT_EQ(wm->GetWidgetCount(), 0);
  EXPECT_EQ(wm->DispatchKey(27, 0, 1), 1) << "CLEAR with no widget at all";
  EXPECT_EQ(wm->DispatchKey(4, 0, 1), 0);
  // Removal also clears the widget's link back to the manager. The widget itself can still be read
  // because the fixture's list holds a reference.
  EXPECT_EQ(owner->GetManager(), nullptr);
}

TEST_F(WidgetManagerTest, QueriesAnswerTheFirstNonZeroAndRemovalOfAStrangerIsHarmless) {
  TestWidget* a = Add(Rect(0, 0, 10, 10), 100);
  // This widget has the higher priority and answers 0, which counts as no answer, so the query
  // must go on to the other one and bring back 7.
  TestWidget* b = Add(Rect(0, 0, 10, 10), 200);
  a->answerEvent = 3;
  a->answer = 7;
  b->answerEvent = 3;
  b->answer = 0;
  EXPECT_EQ(wm->Query(3, 0), 7);
  EXPECT_EQ(wm->Query(4, 0), 0);
  ref<TestWidget> stranger = new (pool) TestWidget(Rect(0, 0, 1, 1), region.get(), 1, 1);
  wm->RemoveWidget(stranger.get());
  EXPECT_EQ(wm->GetWidgetCount(), 2);
  EXPECT_EQ(wm->Contains(a), 1);
  EXPECT_EQ(wm->Contains(stranger.get()), 0);
}

TEST_F(WidgetManagerTest, HeartbeatsAreElapsedMillisecondsOrAHundredWhenLate) {
  TestWidget* w = Add(Rect(0, 0, 10, 10), 100);
  int64_t base = KeluClockOffset();
  // A gap of five seconds is reported as 100 and not 5000, so a late heartbeat does not make
  // widgets jump ahead.
  ASSERT_TRUE(KeluClockSetOffset(base + 5 * ZelTime::kNsPerSec));
  wm->TickWidgets();
  // The real time between the two ticks comes on top of the 200 ms set here, hence a range and not
  // an exact value.
  ASSERT_TRUE(KeluClockSetOffset(base + 5 * ZelTime::kNsPerSec + 200 * 1000000LL));
  wm->TickWidgets();
  // Elapsed time would be about a minute below zero here; widgets must get 0 and no negative beat.
  ASSERT_TRUE(KeluClockSetOffset(base - 60 * ZelTime::kNsPerSec));
  wm->TickWidgets();
  KeluClockSetOffset(base);
  ASSERT_EQ(w->beats.size(), 3u);
  EXPECT_EQ(w->beats[0], 100) << "five seconds late";
  EXPECT_GE(w->beats[1], 200);
  EXPECT_LE(w->beats[1], 1000);
  EXPECT_EQ(w->beats[2], 0) << "the clock went back";
}

TEST(WidgetNames, PrioritiesAndTasks) {
  // One value goes to both functions, though the two numberings are unrelated: 0 names a task but
  // no priority. Only exact values have names, so 151 is unknown although 150 is the banner.
  struct {
    int32_t value;
    const char* priority;
    const char* task;
  } cases[] = {{150, "WIDGET_PRI_BANNER", "???"},  {151, "???", "???"},        {90, "WIDGET_PRI_VCRSAVING", "???"},
               {400, "WIDGET_PRI_CAM", "???"},     {0, "???", "NULL_TASK"},    {10, "???", "GLIMRA_JUMP_TO_SHOWCASE_TASK"},
               {11, "???", "???"},                 {-1, "???", "???"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(WidgetPriorityToString(c.value), c.priority) << c.value;
    EXPECT_STREQ(WidgetTaskToString(c.value), c.task) << c.value;
  }
}

// A message box's text is in the dump only while the manager shows it: a
// box that waits hidden (the lost-signal help over a good picture) has
// nothing on screen to describe.
TEST_F(WidgetManagerTest, AMessageBoxDumpsItsTextOnlyWhileShown) {
  ref<MessageControl> box =
      new (pool) MessageControl(region.get(), Rect(79, 369, 629, 451), 0, Rect(0, 0, 550, 82), 100, 0, nullptr);
  box->SetText(new (pool) ZelString("No signal"));
  wm->AddWidget(box.get());
  const std::string path = kelutest::Root() + "/box.txt";
  auto dump = [&] {
    {
      // The dumper has a block of its own so that it is destroyed, and its file complete, before
      // the file is read back.
      ZelDumper d(path.c_str());
      wm->DumpState(&d);
    }
    return kelutest::ReadFile(path);
  };
  struct Case {
    int32_t want;
    bool dumped;
  };
  // The last step hides the box again with its text still set, so the text must leave the dump
  // because of the shown state and not because it is empty.
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{0, false}}) {
    box->SetWantShown(c.want);
    wm->UpdateWidgets();
    ASSERT_EQ(box->GetShown(), c.want);
    EXPECT_EQ(dump().find("pTextM {No signal}") != std::string::npos, c.dumped) << "wanted " << c.want;
  }
}

}  // namespace
