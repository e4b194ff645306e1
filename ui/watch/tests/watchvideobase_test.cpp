// The watch-video base: the task a widget posts runs once after its key and
// never after a key that left the screen, the implicit bookmark's rule, the
// guide's reboot request, the back doors, the mode line and the promotion's
// lead-in.
#include "ui/watch/watchvideobase.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/zeldumper.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/watch/tests/promotionrunner.h"
#include "video/outputstate.h"

namespace {

// Runs the common base of the watch screens inside a real context manager, with a probe that notes
// tasks, moves, sounds and bookmarks. Enter swaps the probe into whichever row a test names, so it
// comes before any key or widget. Press then sends a key down the screen's own path: the screen's
// handler first, the widgets next, and last the task a widget posted. The rules that need no
// screen, such as the bookmark's and the showing offset's, are called directly with numbers.
constexpr int64_t kSec = 1000000000LL;

class ProbeWatch : public WatchVideoBaseContext {
 public:
  explicit ProbeWatch(const ContextRow* row) : WatchVideoBaseContext(row) {}
  // Noted and then passed on, so a test sees both that the task ran and what it led to, such as
  // menu item 35 for the lock task.
  void DoWidgetTask(int32_t task) override {
    tasks.push_back(task);
    WatchVideoBaseContext::DoWidgetTask(task);
  }
  int32_t GetWatchMode() override { return mode; }
  void OnSelect() override {
    // Goes to the manager directly, because this class's own GotoContext only writes the move down
    // and would leave the screen where it is.
    if (leaveOnSelect) pContextsM->GotoContext(leaveOnSelect, 0, nullptr);
  }

  std::vector<int32_t> tasks, menuItems, sounds;
  std::vector<std::pair<int32_t, int32_t>> gotos;
  std::vector<int64_t> saved;
  TvOutputPosition position{};
  ZelStatus positionStatus = 0;
  int32_t clears = 0, active = 0, mode = kWatchLive, leaveOnSelect = 0;
  std::string inputs;  // the video manager's line of the inputs

 protected:
  ZelStatus ReadPlayPosition(TvOutputPosition* out) override {
    *out = position;
    return positionStatus;
  }
  int32_t FRecordingActive() override { return active; }
  ZelStatus SaveBookmark(const DbObjId&, int64_t ms) override {
    saved.push_back(ms);
    return 0;
  }
  ZelStatus ClearAllBookmarks(const DbObjId&) override {
    clears++;
    return 0;
  }
  void GotoMenuItem(int32_t item) override { menuItems.push_back(item); }
  void GotoContext(int32_t id, int32_t value) override { gotos.push_back({id, value}); }
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  std::string InputsStatusText() override { return inputs; }
  // Pauses as negative numbers among the sounds, to keep their order.
  void Pause(int32_t ticks) override { sounds.push_back(-ticks); }
  // Shares the list with PlaySound, so the expected order covers both calls but does not tell them
  // apart.
  void PlayEffect(int32_t effect) override { sounds.push_back(effect); }
};

// Hears SELECT while hidden and posts its task for it.
class TaskWidget : public BaseWidget {
 public:
  // The posts go out in order during a single key, which lets a test check which of several tasks
  // survives.
  TaskWidget(VxOsdRegion* region, WatchVideoBaseContext* screen, std::vector<int32_t> posts)
      : BaseWidget(Rect{100, 100, 50, 20}, region), screenM(screen), postsM(std::move(posts)) {
    SetBackgroundKeys(WidgetKeyBit(kKeySelect));
  }
  void Draw() override {}
  void HandleRemoteKeyEvent(int32_t) override {
    for (int32_t task : postsM) WatchVideoBaseContext::PostWidgetTask(task, screenM);
  }
  WatchVideoBaseContext* screenM;
  std::vector<int32_t> postsM;
};

// Answers query events of its own query id only.
class QueryWidget : public BaseWidget {
 public:
  QueryWidget(VxOsdRegion* region, int32_t id) : BaseWidget(Rect{0, 0, 10, 10}, region), idM(id) {}
  void Draw() override {}
  int32_t OnQuery(int32_t subtype, int32_t queryId) override {
    // Another query's event is turned down before it is noted, so an empty list means that no
    // event with this widget's id came in.
    if (queryId != idM) return 0;
    subtypes.push_back(subtype);
    return 1;
  }
  int32_t idM;
  std::vector<int32_t> subtypes;
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeWatch(row);
  return 0;
}

class WatchVideoBaseTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
  }
  // The global pointer to the manager is cleared before the manager itself is released, so it does
  // not outlast the object.
  void TearDown() override {
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  // The factory has to be swapped before the manager makes the screen on the first visit. Only the
  // named row is changed: a screen a test moves to without Enter, such as 40, keeps its own
  // factory.
  ProbeWatch* Enter(int32_t id) {
    ContextStatus* status = manager->GetStatus(id);
    status->rowM.factory = MakeProbe;
    manager->GotoContext(id, 0, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), id);
    return static_cast<ProbeWatch*>(status->screenM.get());
  }
  void AddWidget(ProbeWatch* probe, std::vector<int32_t> posts) {
    // A failing ASSERT leaves this helper only; the calling test goes on.
    ASSERT_NE(probe->GetWidgetManager(), nullptr);
    probe->GetWidgetManager()->AddWidget(new (pool) TaskWidget(probe->GetMainRegion(), probe, std::move(posts)));
  }
  // The leading 0 marks a press; a release passes 1.
  void Press(ProbeWatch* probe, int32_t key) { probe->OnRemoteEvent(0, key, nullptr); }

  ref<ContextManager> manager;
};

TEST_F(WatchVideoBaseTest, WidgetTaskRunsOnceAfterItsKeyTheLastNonZeroWins) {
  ProbeWatch* probe = Enter(6);
  // Three posts in one key: the second replaces the first, and the closing NULL_TASK does not wipe
  // it out.
  AddWidget(probe, {GLIMRA_RECORD_TASK, BANNER_LOCK_TASK, NULL_TASK});
  Press(probe, kKeySelect);
  EXPECT_EQ(probe->tasks, std::vector<int32_t>{BANNER_LOCK_TASK});
  EXPECT_EQ(probe->menuItems, std::vector<int32_t>{35});
  EXPECT_EQ(probe->GetPostedTask(), NULL_TASK);

  // A release is no key; a code posted outside a key is dropped unrun.
  probe->OnRemoteEvent(1, kKeySelect, nullptr);
  WatchVideoBaseContext::PostWidgetTask(BANNER_MAIL_TASK, probe);
  // The widget does not listen for UP, so the mail task could run here only as a leftover from
  // before the key. The count stays at 1 and the slot is empty afterwards.
  Press(probe, kKeyUp);
  EXPECT_EQ(probe->tasks.size(), 1u);
  EXPECT_EQ(probe->GetPostedTask(), NULL_TASK);
  // Posting without a screen must simply return; there is no result to check.
  WatchVideoBaseContext::PostWidgetTask(BANNER_MAIL_TASK, nullptr);
}

TEST_F(WatchVideoBaseTest, QueryEventsReachTheWidgetOfTheirQuery) {
  ProbeWatch* probe = Enter(6);
  ref<QueryWidget> mine = new (pool) QueryWidget(probe->GetMainRegion(), 77);
  ref<QueryWidget> other = new (pool) QueryWidget(probe->GetMainRegion(), 78);
  probe->GetWidgetManager()->AddWidget(mine.get());
  probe->GetWidgetManager()->AddWidget(other.get());
  // Word 1 carries the query id. Both widgets are on the screen, but only the one made with 77 may
  // note the two events.
  EvtEvent event = EvtEvent::Make(38, 1);
  event.SetWord(1, 77);
  probe->OnQuery(1, event);
  event.SetSubCode(0);
  probe->OnQuery(0, event);
  EXPECT_EQ(mine->subtypes, (std::vector<int32_t>{1, 0}));
  EXPECT_TRUE(other->subtypes.empty());
}

TEST_F(WatchVideoBaseTest, KeyThatLeavesTheScreenReachesNoWidget) {
  ProbeWatch* probe = Enter(6);
  AddWidget(probe, {BANNER_LOCK_TASK});
  // The screen's own OnSelect runs before the widgets get the key. Once it has moved the manager
  // to 40, the widget must not hear SELECT, although it listens for it even while hidden.
  probe->leaveOnSelect = 40;
  Press(probe, kKeySelect);
  EXPECT_EQ(manager->GetCurrentContextId(), 40);
  EXPECT_TRUE(probe->tasks.empty());
}

TEST_F(WatchVideoBaseTest, ImplicitBookmarkRule) {
  // Each row ends with the expected answer. An unforced save needs distance from both ends: 5 s
  // and 3599 s of 3600 s fail, 1800 s passes. A recording still in progress lifts the rule at the
  // end but not the one at the start, as the two rows with active set show.
  struct Case {
    int64_t position, end;
    int32_t active, force, clearOnly, saves;
  } cases[] = {
      {3599 * kSec, 3600 * kSec, 0, 0, 0, 0},  // 1 s before the end of a finished recording
      {1800 * kSec, 3600 * kSec, 0, 0, 0, 1},  // the middle
      {3599 * kSec, 3600 * kSec, 1, 0, 0, 1},  // near the end while still recording
      {5 * kSec, 3600 * kSec, 0, 0, 0, 0},     // near the start
      {5 * kSec, 3600 * kSec, 1, 0, 0, 0},
      {3599 * kSec, 3600 * kSec, 0, 1, 0, 1},  // forced
      {1800 * kSec, 3600 * kSec, 0, 1, 1, 0},  // clear only wins over force
  };
  for (const Case& c : cases) {
    TvOutputPosition position{};
    position.position = c.position, position.begin = 0, position.end = c.end;
    EXPECT_EQ(ImplicitBookmarkSaves(position, 60, 30, c.active, c.force, c.clearOnly), c.saves)
        << c.position / kSec << " active " << c.active << " force " << c.force;
  }
}

TEST_F(WatchVideoBaseTest, UpdateImplicitBookmarkSavesMillisecondsOrClearsAndLeavesItOnStalePosition) {
  ProbeWatch* probe = Enter(6);
  // 1800 s plus 250000000 ns is 1800.25 s, saved as 1800250 ms. A fraction in the input shows that
  // the conversion does not stop at whole seconds.
  probe->position.position = 1800 * kSec + 250000000, probe->position.end = 3600 * kSec;
  probe->UpdateImplicitBookmark(DbObjId{}, 0, 0);
  EXPECT_EQ(probe->saved, std::vector<int64_t>{1800250});
  // The last argument asks for clearing only, so the bookmark is removed although the middle of
  // the recording would be worth saving.
  probe->UpdateImplicitBookmark(DbObjId{}, 0, 1);
  EXPECT_EQ(probe->clears, 1);
  probe->positionStatus = errDbNotFound;
  // Even a forced update does nothing without a valid position: neither the saves nor the clears
  // grow.
  probe->UpdateImplicitBookmark(DbObjId{}, 1, 0);
  EXPECT_EQ(probe->saved.size(), 1u);
  EXPECT_EQ(probe->clears, 1);
}

TEST_F(WatchVideoBaseTest, GuideRebootRequestLeavesUnlessAFinishedRecordingPlays) {
  ProbeWatch* probe = Enter(6);
  EvtEvent event{};
  event.SetSubCode(5);
  // The finished recording comes first and adds no move; the other two modes add one each. The
  // moves are only noted, so the screen stays up for the next round.
  for (int32_t mode : {kWatchCompleted, kWatchRecording, kWatchLive}) {
    probe->mode = mode;
    probe->OnApgStatusFilter(event);
  }
  EXPECT_EQ(probe->gotos, (std::vector<std::pair<int32_t, int32_t>>{{87, 46}, {87, 46}}));
  // The mode is still live, which did leave with sub code 5, so the sub code alone makes the
  // difference.
  event.SetSubCode(4);
  probe->OnApgStatusFilter(event);
  EXPECT_EQ(probe->gotos.size(), 2u);
}

TEST_F(WatchVideoBaseTest, BackDoorModeLineTogglesAndBeepsThreeTimes) {
  ProbeWatch* probe = Enter(6);
  int32_t before = GetVismoraGlobals()->FOnScreenModeDisplay();
  std::u16string keys = WatchBackDoorKeys(kBackDoorModeLine);
  for (int32_t round = 1; round <= 2; round++) {
    // Stops one key short, so that the switch falls on the key pressed after the list is cleared.
    for (size_t i = 0; i + 1 < keys.size(); i++) Press(probe, keys[i]);
    // Earlier keys may have made sounds of their own; only those of the completing key are
    // compared.
    probe->sounds.clear();
    Press(probe, keys.back());
    EXPECT_EQ(probe->sounds, (std::vector<int32_t>{5, -25, 5, -25, 5, -25})) << round;
    // Two rounds flip the setting there and back, whatever it was at the start: from 0 it goes to
    // 1 and then to 0.
    EXPECT_EQ(GetVismoraGlobals()->FOnScreenModeDisplay(), (before + round) % 2) << round;
  }
  // The six-key sequence's five-key prefix switches nothing.
  std::u16string skip = WatchBackDoorKeys(kBackDoorSkipMode);
  // Checked first because the loop and the last press index the sequence by position up to 5.
  ASSERT_EQ(skip.size(), 6u);
  for (size_t i = 0; i < 5; i++) Press(probe, skip[i]);
  EXPECT_EQ(WatchVideoBaseContext::FSkipMode(), 0);
  Press(probe, skip[5]);
  EXPECT_EQ(WatchVideoBaseContext::FSkipMode(), 1);
}

// Whether anything but 0 was drawn in the screen's region inside box.
bool Drawn(ProbeWatch* probe, int32_t left, int32_t top, int32_t width, int32_t height) {
  OsdRegion* osd = probe->GetMainRegion()->GetOsdRegion();
  for (int32_t y = top; y < top + height; y++)
    for (int32_t x = left; x < left + width; x++)
      if (osd->GetPixel(x, y) != 0) return true;
  return false;
}

TEST_F(WatchVideoBaseTest, HiddenClockAndModeOverlaysDrawInTheirBoxes) {
  ProbeWatch* probe = Enter(6);
  struct Case {
    int32_t action, left, top, width, height;
  } cases[] = {{kBackDoorClock, 530, 442, 150, 20}, {kBackDoorModeLine, 60, 442, 640, 28}};
  for (const Case& c : cases) {
    // A heartbeat with the overlay off must leave the box empty, or the check after the keys would
    // prove nothing.
    probe->OnHeartbeat();
    ASSERT_FALSE(Drawn(probe, c.left, c.top, c.width, c.height)) << c.action;
    std::u16string keys = WatchBackDoorKeys(c.action);
    for (char16_t key : keys) Press(probe, key);
    probe->OnHeartbeat();
    EXPECT_TRUE(Drawn(probe, c.left, c.top, c.width, c.height)) << c.action;
    // Off again: the next overlay's box starts clean.
    for (char16_t key : keys) Press(probe, key);
    // The two boxes overlap: the clock's runs from x 530 to 680 and y 442 to 462, inside the mode
    // line's 60 to 700 and 442 to 470. Pixels left by the clock would fail the next row's empty
    // check.
    probe->GetMainRegion()->GetOsdRegion()->FillRect(probe->GetMainRegion()->GetOsdRegion()->GetBounds(), 0);
  }
}

TEST_F(WatchVideoBaseTest, TheModeLineLeadsWithWhatEachInputDoes) {
  ProbeWatch* probe = Enter(6);
  probe->inputs = "Input 0: LIVE* 5 FOCUS || Input 1: RECORDING 7 || ";
  for (char16_t key : WatchBackDoorKeys(kBackDoorModeLine)) Press(probe, key);
  probe->OnHeartbeat();
  char* text = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&text, &size);
  ASSERT_NE(file, nullptr);
  {
    // The inner scope ends the dumper's life before its stream is closed.
    ZelDumper dumper(file);
    probe->DumpState(&dumper);
  }
  // open_memstream brings the buffer pointer and the size up to date on flush or close, so neither
  // is read before this. The buffer belongs to the caller and is freed once copied.
  fclose(file);
  const std::string dump(text, size);
  free(text);
  // The inputs' text goes directly in front of the mode, without a separator of its own.
  EXPECT_NE(dump.find(probe->inputs + "Mode: LIVETV (none)"), std::string::npos) << dump;
  for (char16_t key : WatchBackDoorKeys(kBackDoorModeLine)) Press(probe, key);
}

TEST(WatchVideoNames, ModesAndShowingOffset) {
  EXPECT_STREQ(WatchModeName(0), "LIVETV");
  EXPECT_STREQ(WatchModeName(1), "RECORDING");
  EXPECT_STREQ(WatchModeName(2), "COMPLETED");
  // A number past the three modes still gets a text instead of a null pointer.
  EXPECT_STREQ(WatchModeName(3), "feh");
  // With type 8, a showing that begins at 1090 in a recording begun at 1000 starts 90 s in. A
  // showing that began earlier, at 990, gives 0 and not -10 s, and type 7 gives 0 even for 1090.
  EXPECT_EQ(GetShowingStartOffset(8, 1090, 1000), 90 * kSec);
  EXPECT_EQ(GetShowingStartOffset(8, 990, 1000), 0);
  EXPECT_EQ(GetShowingStartOffset(7, 1090, 1000), 0);
  char line[64];
  FormatModeLine(line, sizeof line, 2, "WATCH");
  EXPECT_STREQ(line, "Mode: COMPLETED (WATCH)");
}

TEST_F(WatchVideoBaseTest, PromotionLeadInThenItsScreenWithTheOriginExceptFromAClip) {
  ProbeWatch* probe = Enter(121);
  probe->ShowPromoTransition();
  // A pause of 30 ticks, effect 20, then a pause of 150 ticks.
  EXPECT_EQ(probe->sounds, (std::vector<int32_t>{-30, 20, -150}));

  // The last number is how many origins are expected. A null text still gives an origin, with an
  // empty text, while screen 113 runs the promotion without one although it has a text.
  struct Case {
    int32_t screen;
    const char* text;
    size_t origins;
  } cases[] = {{121, nullptr, 1}, {6, "Movies", 1}, {113, "Movies", 0}};
  for (const Case& c : cases) {
    // Cleared for each row, so that the sizes below count one promotion and not the sum of the
    // rows.
    promotest::Reset();
    // A distinctive status, so that the value returned by ExecutePromo is known to be the runner's
    // own.
    promotest::gStatus = 0x90011;
    probe = Enter(c.screen);
    const DbObjId promotion{0x1234, 2};
    ref<ZelString> text = c.text ? new (pool) ZelString(c.text) : nullptr;
    EXPECT_EQ(probe->ExecutePromo(promotion, text.get()), 0x90011) << c.screen;
    ASSERT_EQ(promotest::gRun.size(), 1u);
    EXPECT_EQ(promotest::gRun[0], promotion);
    ASSERT_EQ(promotest::gOrigins.size(), c.origins) << c.screen;
    // The row for 113 has no origin, so element 0 is read only where one is expected.
    if (c.origins) {
      EXPECT_EQ(promotest::gOrigins[0].tag, "GL");
      EXPECT_EQ(promotest::gOrigins[0].text, c.text ? c.text : "");
    }
  }
}

}  // namespace
