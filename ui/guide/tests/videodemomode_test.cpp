// The demonstration menu over the real demonstration list: its seven rows
// and marks, playing an entry through the UI globals, the marks kept
// across a video and cleared after the screensaver, the remote's picture
// for unused keys with its own time-out, the attract time-out, and the
// way out of demonstration mode.
#include "ui/watch/videodemomode.h"

#include <vector>

#include "ui/framework/listcontrol.h"
#include "ui/framework/listitem.h"
#include "ui/framework/showingtext.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/guide/tests/listarrows.h"
#include "ui/guide/tests/demofixture.h"
#include "ui/guide/tests/loopvideo.h"

namespace {

// Drives the demonstration menu through the context manager with a probe in place of screen 98,
// and judges it by selection, marks, sounds and the screen that is current afterwards. ProbeDemo
// records sounds and setup notices instead of performing them and lets a test set whether guided
// setup is complete. DemoMenuTest installs the probe before any navigation, and its helpers enter
// the menu, press keys and read the marks. The tests hold one probe pointer while they go to other
// screens and back, because marks and selection are expected to live on in that object.
class ProbeDemo : public VideoDemoModeContext {
 public:
  explicit ProbeDemo(const ContextRow* row) : VideoDemoModeContext(row) {}
  std::vector<int32_t> sounds, notices;
  int32_t setupIncomplete = 0;

 protected:
  void PlaySound(int32_t effect) override { sounds.push_back(effect); }
  int32_t FSetupIncomplete() override { return setupIncomplete; }
  void RunSetupNotice(int32_t seconds) override {
    notices.push_back(seconds);
    // Read inside the override, since a look after the key press could not tell what stood under
    // the notice. No proxy is stored as -2, which cannot pass for the state 0 the loop test
    // expects.
    TvVideoLoopsetProxy* proxy = GetLoopsetProxy();
    loopStates.push_back(proxy ? proxy->GetCurrentState() : -2);
  }

 public:
  std::vector<int32_t> loopStates;  // the background loop's state under each notice
};

// Has the signature of a context factory, so SetUp can put it in the row of screen 98; the ref in
// out holds the new probe.
ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeDemo(row);
  return 0;
}

struct DemoMenuTest : demotest::DemoBox {
  void SetUp() override {
    DemoBox::SetUp();
    // Plain probe screens stand in for the places the menu leads to, so the current context id
    // alone tells where a key went.
    for (int32_t id : {kContextMainMenu, kContextScreensaver, 99}) contexts->GetStatus(id)->rowM.factory = rectest::MakeProbeScreen;
    contexts->GetStatus(98)->rowM.factory = MakeProbe;
  }
  // Entered from the screen `from` at `at` seconds.
  ProbeDemo* Enter(int32_t from, int64_t at = 0) {
    // The clock is set before the navigation, so the menu's time-outs count from `at`.
    ClockAt(at);
    contexts->GotoContext(from, 0, nullptr);
    contexts->GotoContext(98, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), 98);
    // The cast holds because SetUp made MakeProbe the factory of row 98.
    return static_cast<ProbeDemo*>(contexts->GetStatus(98)->screenM.get());
  }
  static void Press(ProbeDemo* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
  // Returns the resource id of the row's mark. 0 is a real answer, the last row's, so a row
  // without an item gives 0xFFFFFFFF instead.
  static uint32_t Mark(ProbeDemo* s, int32_t row) {
    auto* item = static_cast<ImageListItem*>(s->GetWatchedList()->GetItem(row).get());
    return item ? item->GetResourceId() : 0xFFFFFFFFu;
  }
  static std::vector<uint32_t> Marks(ProbeDemo* s) {
    std::vector<uint32_t> out;
    for (int32_t row = 0; row < 7; row++) out.push_back(Mark(s, row));
    return out;
  }
  ref<DbRecording> DemoRecordingHeld() { return GetVismoraGlobals()->GetDemoRecording(); }
};

constexpr uint32_t kNo = VideoDemoModeContext::kUnwatchedMark, kYes = VideoDemoModeContext::kWatchedMark;

TEST_F(DemoMenuTest, SevenRowsAndAVideoIsMarkedOnlyAfterItWasPlayed) {
  // SetUp changed the factory in the context manager's row; this looks at the registry's row,
  // which must still name the real screen.
  EXPECT_EQ(FindContextRow(98)->factory, MakeVideoDemoModeContext);
  AllDemoRecordings();
  ProbeDemo* s = Enter(kContextScreensaver);
  EXPECT_EQ(s->GetAttractTimeout(), 240);
  EXPECT_EQ(s->GetRemoteImageTimeout(), 7);
  EXPECT_FALSE(s->FAllowLiveTvTimeout());
  EXPECT_FALSE(s->FAllowScreensaver());
  ASSERT_EQ(s->GetEntryList()->GetItemCount(), 7);
  // The name ids step by two, and the id after a name is the title of the recording: row 2 is
  // named by 0x230015 and plays the recording titled 0x230016.
  const RmId names[] = {0x230011, 0x230013, 0x230015, 0x230017, 0x230019, 0x23001B, 0x23001D};
  for (int32_t row = 0; row < 7; row++) {
    EXPECT_EQ(s->GetEntryList()->GetString(row)->Utf8(), Res(names[row])) << row;
    EXPECT_EQ(s->FindVideoDemoEntryFromSelection(row)->id, row);
  }
  // The last row is the way out and not a video, so it carries mark 0 from the start and in each
  // later comparison.
  EXPECT_EQ(Marks(s), (std::vector<uint32_t>{kNo, kNo, kNo, kNo, kNo, kNo, 0}));
  // The third video: its recording goes to the globals, then the video screen.
  Press(s, kKeyDown);
  Press(s, kKeyDown);
  ASSERT_EQ(s->GetSelection(), 2);
  Press(s, kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), 99);
  ref<DbRecording> held = DemoRecordingHeld();
  ASSERT_TRUE(held);
  ref<ZelString> title;
  RecordingTitleToString(&title, pool, held.get(), false, false);
  EXPECT_EQ(title->Utf8(), Res(0x230016));
  // Back from the video: that entry only.
  contexts->GotoContext(98, 0, nullptr);
  EXPECT_EQ(Marks(s), (std::vector<uint32_t>{kNo, kNo, kYes, kNo, kNo, kNo, 0}));
  EXPECT_EQ(s->GetSelection(), 2);
  // RIGHT and PLAY choose as SELECT does.
  Press(s, kKeyUp);
  Press(s, kKeyRight);
  EXPECT_EQ(contexts->GetCurrentContextId(), 99);
  contexts->GotoContext(98, 0, nullptr);
  // The selection stayed on row 1, so three steps down reach row 4. With rows 1 and 2 already
  // played, the marks to expect are on rows 1, 2 and 4.
  Press(s, kKeyDown);
  Press(s, kKeyDown);
  Press(s, kKeyDown);
  // Drops the sounds of the arrow keys, so the comparison below sees PLAY's sound alone.
  s->sounds.clear();
  Press(s, kKeyPlay);
  EXPECT_EQ(s->sounds, (std::vector<int32_t>{7}));
  contexts->GotoContext(98, 0, nullptr);
  EXPECT_EQ(Marks(s), (std::vector<uint32_t>{kNo, kYes, kYes, kNo, kYes, kNo, 0}));
  // After the screensaver a new viewer starts clean, at the top.
  contexts->GotoContext(kContextScreensaver, 0, nullptr);
  contexts->GotoContext(98, 0, nullptr);
  EXPECT_EQ(Marks(s), (std::vector<uint32_t>{kNo, kNo, kNo, kNo, kNo, kNo, 0}));
  EXPECT_EQ(s->GetSelection(), 0);
  // LEFT goes straight to the screensaver.
  Press(s, kKeyLeft);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextScreensaver);
}

TEST_F(DemoMenuTest, TheArrowsStepWithTheRows) {
  ProbeDemo* s = Enter(kContextScreensaver);
  ASSERT_TRUE(s);
  EXPECT_EQ(arrowtest::ArrowPitch(s->GetBehavior()), s->GetEntryList()->GetPitch());
  EXPECT_EQ(s->GetWatchedList()->GetPitch(), VideoDemoModeContext::kRowPitch);
}

TEST_F(DemoMenuTest, AnEntryWithoutItsRecordingStays) {
  // Only row 1 gets its recording. SELECT on row 0 must neither change the screen nor leave a
  // recording in the globals, while row 1 still plays.
  DemoRecording(Res(0x230014));
  ProbeDemo* s = Enter(kContextScreensaver);
  Press(s, kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), 98);
  EXPECT_FALSE(DemoRecordingHeld());
  Press(s, kKeyDown);
  Press(s, kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), 99);
}

TEST_F(DemoMenuTest, UnusedKeysShowTheRemoteForSevenSecondsUnlessShownAgain) {
  ProbeDemo* s = Enter(kContextScreensaver, 0);
  s->sounds.clear();
  Press(s, kKeyGuide);
  EXPECT_TRUE(s->FShowingRemoteImage());
  EXPECT_EQ(s->sounds.back(), 11);
  // Other keys keep coming; the picture still goes after 7 s.
  ClockAt(3);
  // DOWN and UP are keys the menu uses, so they must not prolong the picture: shown at 0, it is
  // there at 6 and gone at 7.
  Press(s, kKeyDown);
  ClockAt(6);
  Press(s, kKeyUp);
  s->OnHeartbeat();
  EXPECT_TRUE(s->FShowingRemoteImage());
  ClockAt(7);
  s->OnHeartbeat();
  EXPECT_FALSE(s->FShowingRemoteImage());
  // Shown again, it counts from then.
  ClockAt(10);
  Press(s, kKeyNum0 + 4);
  ClockAt(15);
  // PAUSE is another unused key and starts the 7 seconds anew: 15 + 7 = 22, so the picture is
  // still there at 21 although it first came back at 10.
  Press(s, kKeyPause);
  ClockAt(21);
  s->OnHeartbeat();
  EXPECT_TRUE(s->FShowingRemoteImage());
  ClockAt(22);
  s->OnHeartbeat();
  EXPECT_FALSE(s->FShowingRemoteImage());
  // KELU only sounds; VOLUME does nothing; neither shows the picture.
  s->sounds.clear();
  Press(s, kKeyKelu);
  Press(s, kKeyVolumeUp);
  EXPECT_FALSE(s->FShowingRemoteImage());
  EXPECT_EQ(contexts->GetCurrentContextId(), 98);
}

TEST_F(DemoMenuTest, TheScreensaverFollowsTheAttractTimeOutFromTheLastKey) {
  ProbeDemo* s = Enter(kContextScreensaver, 0);
  ClockAt(100);
  Press(s, kKeyVolumeDown);  // any key counts
  // The last key came at 100, and 100 + 240 = 340: one second earlier the menu must stay.
  ClockAt(339);
  s->OnHeartbeat();
  EXPECT_EQ(contexts->GetCurrentContextId(), 98);
  ClockAt(340);
  s->OnHeartbeat();
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextScreensaver);
}

TEST_F(DemoMenuTest, TheLastEntryLeavesOrShowsTheSetupNotice) {
  ProbeDemo* s = Enter(kContextScreensaver, 0);
  for (int32_t i = 0; i < 6; i++) Press(s, kKeyDown);
  ASSERT_EQ(s->GetSelection(), 6);
  // Guided setup not complete: the notice, for the attract time, and the demonstration stays.
  s->setupIncomplete = 1;
  ClockAt(50);
  Press(s, kKeySelect);
  EXPECT_EQ(s->notices, (std::vector<int32_t>{240}));
  EXPECT_EQ(contexts->GetCurrentContextId(), 98);
  // SELECT at 50 restarted the attract time, which now ends at 50 + 240 = 290, so 289 is still
  // inside it.
  ClockAt(289);
  s->OnHeartbeat();
  EXPECT_EQ(contexts->GetCurrentContextId(), 98);
  s->setupIncomplete = 0;
  Press(s, kKeySelect);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextMainMenu);
}

TEST_F(DemoMenuTest, TheSetupNoticeStandsOverTheLoopsFirstState) {
  loopvideo::LoopVideo video(pool);
  const DbObjId loops = loopvideo::TwoStates();
  ProbeDemo* s = Enter(kContextScreensaver, 0);
  TvVideoLoopsetProxy* proxy = s->GetLoopsetProxy();
  ASSERT_NE(proxy, nullptr);
  ASSERT_EQ(proxy->LoadLoopSet(loops), 0);
  // The loop is moved off state 0 first; otherwise finding 0 under the notice would prove nothing.
  proxy->GotoState(1);
  ASSERT_EQ(proxy->GetCurrentState(), 1);
  for (int32_t i = 0; i < 6; i++) Press(s, kKeyDown);
  s->setupIncomplete = 1;
  Press(s, kKeySelect);
  EXPECT_EQ(s->loopStates, (std::vector<int32_t>{0}));
  proxy->Close();
}

TEST_F(DemoMenuTest, AHeartbeatWhileAnotherScreenIsCurrentChangesNothing) {
  ProbeDemo* s = Enter(kContextScreensaver, 0);
  contexts->GotoContext(kContextMainMenu, 0, nullptr);
  // Far beyond the 240 seconds, so a menu that did not check whether it is the current screen
  // would pull the viewer from the main menu to the screensaver.
  ClockAt(1000);
  s->OnHeartbeat();
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextMainMenu);
}

TEST_F(DemoMenuTest, AHiddenSequenceIsOnlyNotedUntilTheNextEnter) {
  ProbeDemo* s = Enter(kContextScreensaver);
  EXPECT_EQ(s->OnBackDoor(3), 0);
  EXPECT_TRUE(s->FInBackDoorMode());
  contexts->GotoContext(kContextScreensaver, 0, nullptr);
  contexts->GotoContext(98, 0, nullptr);
  EXPECT_FALSE(s->FInBackDoorMode());
}

}  // namespace
