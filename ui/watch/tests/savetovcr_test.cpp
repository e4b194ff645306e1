// Saving to a VCR: the first leaving key warns, a second within 15 s asks
// with the VCR paused; each answer's IR commands, save state and bookmark;
// no IR without VCR control; PAUSE and CATCHUP ignored; argument 2 plays
// from the start; the picture's countdown; the resource format used only when it fits.
#include "ui/watch/savetovcr.h"

#include <vector>

#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"
#include "video/outputstate.h"

namespace {

// Recording positions are in nanoseconds and the probe's clock is in microseconds, so each
// constant is one second in its own unit: 900 * kSec is a position 15 minutes in, 20 * kUs moves
// the clock on by 20 s.
constexpr int64_t kSec = 1000000000LL;
constexpr int64_t kUs = 1000000;

// Replaces the screen's calls to the outside with recorders and preset answers. Commands, speeds,
// starts and saved bookmarks are appended in call order, so a test can compare whole sequences;
// vcr, choice, handler and decision are what the screen is told when it asks. The probe resets
// nothing by itself, so a test clears what it is about to check.
class ProbeVcr : public SaveToVcrVideoContext {
 public:
  explicit ProbeVcr(const ContextRow* row) : SaveToVcrVideoContext(row) {}
  void OnPause() override { pauses++; }
  void OnCatchup() override { catchups++; }
  int32_t FStandbyEnabled() override { return 1; }

  std::vector<int32_t> commands, speeds;
  std::vector<int64_t> starts, saved;
  int64_t nowUs = 0, bookmark = 0;
  int32_t vcr = 1, choice = -1, dialogs = 0, clears = 0, bonks = 0, pauses = 0, catchups = 0;
  int32_t handler = 0, decision = -1;
  DbRecording* barRecording = nullptr;

 protected:
  void CreateSession() override {}
  void StartPlayback(DbRecording*, int64_t startNs) override { starts.push_back(startNs); }
  int64_t BookmarkNs(DbRecording*) override { return bookmark; }
  int32_t SetupVcrControl() override { return vcr; }
  void VcrCommand(int32_t command) override { commands.push_back(command); }
  void SetPlaySpeed(int32_t speed) override { speeds.push_back(speed); }
  int32_t RunLeaveDialog() override {
    dialogs++;
    return choice;
  }
  void ShowPlayError(ZelStatus) override {}
  int32_t FHasConflictHandler() override { return handler; }
  int32_t ConflictDecision(const EvtEvent&) override { return decision; }
  void WaitForPicture() override {}
  void GiveBarRecording(DbRecording* r) override { barRecording = r; }
  int32_t SessionId() override { return 3; }
  int64_t NowUs() override { return nowUs; }
  void PlayBonk() override { bonks++; }
  ZelStatus ReadPlayPosition(TvOutputPosition* out) override {
    *out = TvOutputPosition{};
    out->end = 3600 * kSec;
    out->position = 600 * kSec;
    return 0;
  }
  int32_t FRecordingActive() override { return 0; }
  ZelStatus SaveBookmark(const DbObjId&, int64_t ms) override {
    saved.push_back(ms);
    return 0;
  }
  ZelStatus ClearAllBookmarks(const DbObjId&) override {
    clears++;
    return 0;
  }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeVcr(row);
  return 0;
}

class SaveToVcrTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    // Only the manager's row is changed, so FindContextRow(118) still gives the real factory, as
    // the first test checks. This must come before the first visit to 118, because that visit
    // makes the screen.
    manager->GetStatus(118)->rowM.factory = MakeProbe;
    // Stand-ins where the real screens read a database these tests have not.
    for (int32_t id : {kContextLiveTv, 121, 86}) manager->GetStatus(id)->rowM.factory = manager->GetStatus(41)->rowM.factory;
    DbRecording::NewDetached(&recording, pool, 0, 0, 0, 0, 1, 4);
    DbShowing::NewDetached(&showing, pool, 11386, 3600, 72000);
    GetVismoraGlobals()->SetCurrentRecording(recording.get(), showing.get());
  }
  void TearDown() override {
    // The global pointer is cleared before the manager is released, so nothing can reach it
    // afterwards. The references go before the base TearDown because their objects were made in
    // the fixture's pool.
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    recording = nullptr;
    showing = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  ProbeVcr* Probe() { return static_cast<ProbeVcr*>(manager->GetStatus(118)->screenM.get()); }
  // Enters from the save-to-VCR menu at nowUs (the first visit makes the
  // screen, whose Initialize stamps the warning clock at 0).
  ProbeVcr* Enter(int64_t nowUs, int32_t argument = 0, int32_t vcr = 1) {
    manager->GotoContext(81, 0, nullptr);
    // The first visit runs on the probe's defaults, clock 0 and vcr 1, as there is no object to
    // set up before it. The second entry below then sees the caller's nowUs and vcr.
    if (!Probe()) {
      manager->GotoContext(118, 0, nullptr);
      manager->GotoContext(81, 0, nullptr);
    }
    ProbeVcr* probe = Probe();
    probe->nowUs = nowUs;
    probe->vcr = vcr;
    manager->GotoContext(118, argument, nullptr);
    return probe;
  }
  void Press(ProbeVcr* probe, int32_t key) { probe->OnRemoteEvent(0, key, nullptr); }

  ref<ContextManager> manager;
  ref<DbRecording> recording;
  ref<DbShowing> showing;
};

TEST_F(SaveToVcrTest, FirstLeavingKeyWarnsTheSecondAsksAndEachAnswerDoesItsPart) {
  EXPECT_EQ(FindContextRow(118)->factory, MakeSaveToVcrVideoContext);
  // In the expected commands, 20 with speed 0 pauses before the dialog, a second 20 with speed 100
  // resumes, and 21, 14 stop the VCR on the way out. left is 1 when the answer leaves the screen;
  // saves and clears count the bookmark calls that come from the answer itself.
  struct Case {
    int32_t choice;
    std::vector<int32_t> commands, speeds;
    int32_t state, left, saves, clears;
  } cases[] = {
      {0, {20, 20}, {0, 100}, 1, 0, 0, 0},
      {1, {20, 21, 14}, {0}, 3, 1, 1, 0},
      {2, {20, 21, 14}, {0}, 2, 1, 0, 1},
      {-1, {20}, {0}, 1, 0, 0, 0},  // the dialog timed out: still paused
  };
  // The clock runs on through the cases. The first enters at 100 s, warns at 120 and asks at 134;
  // the second enters at 134 and warns at 154, which is 34 s after the last warning and so outside
  // the 15 s.
  int64_t now = 100 * kUs;
  for (const Case& c : cases) {
    ProbeVcr* probe = Enter(now);
    ASSERT_EQ(manager->GetCurrentContextId(), 118);
    // Entry sets the state to 1 again, even after an earlier case ended at 3 or 2.
    EXPECT_EQ(probe->GetSaveState(), 1);
    probe->commands.clear();
    probe->speeds.clear();
    probe->saved.clear();
    probe->clears = probe->bonks = probe->dialogs = 0;
    probe->choice = c.choice;
    // 15 s or more since the last warning: warn only.
    now += 20 * kUs;
    probe->nowUs = now;
    Press(probe, kKeyLeft);
    EXPECT_EQ(probe->bonks, 1);
    EXPECT_EQ(probe->dialogs, 0);
    EXPECT_EQ(probe->GetWarningMs(), 15000);
    ASSERT_NE(probe->GetSavingWidget(), nullptr);
    EXPECT_TRUE(probe->GetSavingWidget()->GetWantShown());
    EXPECT_EQ(probe->GetSavingWidget()->GetRequestedRect().left, 65);
    EXPECT_EQ(probe->GetSavingWidget()->GetRequestedRect().top, 385);
    EXPECT_EQ(manager->GetCurrentContextId(), 118);
    // Within 15 s: ask.
    now += 14 * kUs;
    probe->nowUs = now;
    // This is a different key from the first: the 15 s window is shared by the leaving keys, and
    // the key pressed last decides where leaving goes.
    Press(probe, kKeyLiveTv);
    EXPECT_EQ(probe->dialogs, 1);
    EXPECT_EQ(probe->commands, c.commands) << c.choice;
    EXPECT_EQ(probe->speeds, c.speeds) << c.choice;
    EXPECT_EQ(probe->GetSaveState(), c.state) << c.choice;
    // A remainder of 1 rather than 0 leaves the next heartbeat something to run out, and that
    // heartbeat hides the picture, as the countdown test shows after OnClear.
    EXPECT_EQ(probe->GetWarningMs(), 1) << c.choice;
    EXPECT_EQ(manager->GetCurrentContextId(), c.left ? kContextLiveTv : 118) << c.choice;
    if (!c.left) manager->GotoContext(7, 0, nullptr);  // leave by another way
    // Leaving for 7 saves one bookmark by itself, so the cases that stayed expect one more than
    // their saves column: choice 0 gives 0 + 1. Choice 2 leaves with the bookmarks cleared and
    // saves none.
    EXPECT_EQ(static_cast<int32_t>(probe->saved.size()), c.saves + (c.left ? 0 : 1)) << c.choice;
    EXPECT_EQ(probe->clears, c.clears) << c.choice;
  }
}

TEST_F(SaveToVcrTest, TheFirstKeySoonAfterTheFirstInitialisationAsksAtOnceAndNoVcrControlFiresNothing) {
  // The first visit stamped the warning clock at 0, and 3 s is inside the 15 s window, so this key
  // is treated as the second one.
  ProbeVcr* probe = Enter(3 * kUs, 0, 0);
  EXPECT_FALSE(probe->FVcrControl());
  probe->choice = 2;
  probe->commands.clear();
  Press(probe, kKeyGuide);
  EXPECT_EQ(probe->bonks, 0);
  EXPECT_EQ(probe->dialogs, 1);
  // With VCR control, choice 2 sends 20, 21, 14; without it the answer still leaves the screen but
  // sends nothing.
  EXPECT_TRUE(probe->commands.empty());
  EXPECT_EQ(manager->GetCurrentContextId(), kContextGuide);
}

TEST_F(SaveToVcrTest, StandbyAsksLikeAnyLeavingKey) {
  ProbeVcr* probe = Enter(100 * kUs);
  probe->nowUs = 120 * kUs;
  probe->choice = 1;
  Press(probe, kKeyStandby);
  EXPECT_EQ(probe->bonks, 1);
  EXPECT_EQ(manager->GetCurrentContextId(), 118);
  probe->nowUs = 125 * kUs;
  Press(probe, kKeyStandby);
  EXPECT_EQ(probe->dialogs, 1);
  EXPECT_EQ(manager->GetCurrentContextId(), kContextStandby);
}

TEST_F(SaveToVcrTest, PauseAndCatchupDoNothingAndArgumentTwoPlaysFromTheStart) {
  ProbeVcr* probe = Enter(100 * kUs);
  // Enter has already started playback by now, so the screen has to be left and entered again
  // before it uses this bookmark.
  probe->bookmark = 900 * kSec;
  manager->GotoContext(81, 0, nullptr);
  manager->GotoContext(118, 0, nullptr);
  EXPECT_EQ(probe->starts.back(), 900 * kSec);
  manager->GotoContext(81, 0, nullptr);
  manager->GotoContext(118, SaveToVcrVideoContext::kEntryFromStart, nullptr);
  EXPECT_EQ(probe->starts.back(), 0);
  Press(probe, kKeyPause);
  Press(probe, kKeyCatchup);
  EXPECT_EQ(probe->pauses, 0);
  EXPECT_EQ(probe->catchups, 0);

  // The end of the recording stops the VCR and shows the list.
  probe->commands.clear();
  probe->OnPlayEvent(2);
  // No 20 comes first, because the end of the recording opens no dialog and so needs no pause.
  EXPECT_EQ(probe->commands, (std::vector<int32_t>{21, 14}));
  EXPECT_EQ(probe->GetSaveState(), 0);
  EXPECT_EQ(manager->GetCurrentContextId(), 7);
}

TEST_F(SaveToVcrTest, PlayingGivesTheBarTheRecordingOnlyForThisSession) {
  ProbeVcr* probe = Enter(100 * kUs);
  EvtEvent playing{};
  playing.SetSubCode(18);
  playing.SetWord(1, 4);  // another session's start
  probe->HandleVideoSessionEvent(playing);
  EXPECT_EQ(probe->barRecording, nullptr);
  // Word 1 has to match SessionId(), which the probe fixes at 3.
  playing.SetWord(1, 3);
  probe->HandleVideoSessionEvent(playing);
  // Without it the bar has no length to draw its range against.
  EXPECT_EQ(probe->barRecording, recording.get());
}

TEST_F(SaveToVcrTest, WarningCountsDownWithTheHeartbeatAndClearEndsIt) {
  ProbeVcr* probe = Enter(100 * kUs);
  probe->nowUs = 200 * kUs;
  // The press sets 15000 but does not stamp the heartbeat's clock, so the next heartbeat takes off
  // all the time since Enter: 100000 ms against 15000 stops at 0.
  Press(probe, kKeyNowShowing);
  ASSERT_EQ(probe->GetWarningMs(), 15000);
  probe->OnHeartbeat();  // 100 s since Enter's stamp
  EXPECT_EQ(probe->GetWarningMs(), 0);
  probe->nowUs = 300 * kUs;
  // Brings the heartbeat's clock up to 300 s before the key, so the new warning starts from a full
  // 15000.
  probe->OnHeartbeat();
  Press(probe, kKeyNowShowing);
  probe->OnHeartbeat();  // the clock did not advance
  EXPECT_EQ(probe->GetWarningMs(), 15000);
  probe->nowUs += 2500000;
  probe->OnHeartbeat();
  EXPECT_EQ(probe->GetWarningMs(), 12500);
  probe->nowUs -= 1000000;  // the clock went back: 0.1 s
  probe->OnHeartbeat();
  EXPECT_EQ(probe->GetWarningMs(), 12400);
  probe->OnClear();
  EXPECT_EQ(probe->GetWarningMs(), 1);
  probe->nowUs += 100000;
  probe->OnHeartbeat();
  EXPECT_EQ(probe->GetWarningMs(), 0);
  EXPECT_FALSE(probe->GetSavingWidget()->GetWantShown());
}

TEST_F(SaveToVcrTest, ConflictAnswers) {
  // Without a handler the event changes nothing. Answer 0 pauses, sets the speed back to 100,
  // stops the VCR and goes to Live TV; answer 1 stays paused and goes to 86; answer 2 resumes and
  // stays on 118.
  struct Case {
    int32_t handler, decision;
    std::vector<int32_t> commands, speeds;
    int32_t landed, state;
  } cases[] = {
      {0, 0, {}, {}, 118, 1},
      {1, 0, {20, 21, 14}, {0, 100}, kContextLiveTv, 0},
      {1, 1, {20}, {0}, 86, 1},
      {1, 2, {20, 20}, {0, 100}, 118, 1},
  };
  for (const Case& c : cases) {
    ProbeVcr* probe = Enter(100 * kUs);
    probe->handler = c.handler;
    probe->decision = c.decision;
    probe->commands.clear();
    probe->speeds.clear();
    EvtEvent conflict{};
    conflict.SetSubCode(11);
    probe->OnEvent73(conflict);
    EXPECT_EQ(probe->commands, c.commands) << c.decision;
    EXPECT_EQ(probe->speeds, c.speeds) << c.decision;
    EXPECT_EQ(manager->GetCurrentContextId(), c.landed) << c.decision;
    if (c.landed == 118) {
      EXPECT_EQ(probe->GetSaveState(), c.state);
    }
  }
}

TEST_F(SaveToVcrTest, SavingWidgetKeysCountdownAndPlace) {
  ref<VCRSavingWidget> widget = new (pool) VCRSavingWidget(region.get());
  EXPECT_FALSE(widget->GetWantShown());
  EXPECT_EQ(widget->GetPriority(), 90);
  EXPECT_EQ(widget->HandleKey(kKeyUp), 1);
  EXPECT_TRUE(widget->GetWantShown());
  EXPECT_EQ(widget->HandleKey(kKeyClear), 0);
  EXPECT_FALSE(widget->GetWantShown());
  widget->Show();
  widget->SetCountdown(300);
  widget->OnHeartbeat(200);
  EXPECT_TRUE(widget->GetWantShown());
  widget->OnHeartbeat(100);
  EXPECT_FALSE(widget->GetWantShown());
  widget->OnHeartbeat(100);  // inactive: the countdown rests
  EXPECT_EQ(widget->GetCountdown(), 0);
  // The box is 75 by 61 and is kept inside 720 by 480: 700 becomes 720 - 75 = 645, 500 becomes 480
  // - 61 = 419, and negative values become 0.
  struct Case {
    int32_t x, y, left, top;
  } cases[] = {{65, 385, 65, 385}, {-5, 500, 0, 419}, {700, -1, 645, 0}};
  for (const Case& c : cases) {
    widget->MoveTo(c.x, c.y);
    EXPECT_EQ(widget->GetRequestedRect().left, c.left);
    EXPECT_EQ(widget->GetRequestedRect().top, c.top);
    EXPECT_EQ(widget->GetRequestedRect().right - widget->GetRequestedRect().left, 75);
    EXPECT_EQ(widget->GetRequestedRect().bottom - widget->GetRequestedRect().top, 61);
  }
}

// A format is used when it holds two plain %s and no other conversion but %%. Anything else, even
// a precision as in %.900s, falls back to the title, a newline and the time left, with a null text
// taken as empty. The title "%s%n" comes out unchanged, so the texts put in are not themselves
// read as formats.
TEST(SaveToVcrText, TheResourceFormatIsUsedOnlyWithExactlyTwoTexts) {
  struct Case {
    const char* format;
    const char* title;
    const char* left;
    const char* out;
  } cases[] = {
      {"Stop saving %s? %s left.", "News", "1 hour", "Stop saving News? 1 hour left."},
      {"100%% of %s, %s", "News", "1 hour", "100% of News, 1 hour"},
      {"%s %s %s", "a", "b", "a\nb"},  // a third text the call does not give
      {"%s %n", "a", "b", "a\nb"},
      {"%d left of %s", "a", "b", "a\nb"},
      {"%s", "%s%n", "b", "%s%n\nb"},
      {"%.900s %s", "a", "b", "a\nb"},
      {nullptr, "a", nullptr, "a\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LeaveDialogText(c.format, c.title, c.left), c.out) << (c.format ? c.format : "null");
}

}  // namespace
