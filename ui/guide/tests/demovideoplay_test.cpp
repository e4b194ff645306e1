// The demonstration video screen: it plays the recording the globals hold,
// does no heartbeat work before the session plays, hides the bar then,
// resumes a paused or slow video after the resume time (PLAY does not
// restart the wait), ignores the global keys, and goes back to the
// demonstration menu at the end, on a failure, on LEFT and on KELU.
#include "ui/guide/demovideoplay.h"

#include <vector>

#include "ui/framework/vismoraglobals.h"
#include "ui/guide/tests/demofixture.h"

namespace {

// The tests run the demonstration video screen without a real player: the probe records what would
// be played and which keys the bar is given, and the test sets the play speed by hand. The
// recording travels from the globals into the screen when it is entered, and session events
// carrying this id then move the screen to playing or send it back. Heartbeats compare the wall
// clock with the resume time. Context 98 stands for the demonstration menu and 99 is the video
// screen.
constexpr int32_t kSession = 9;

class ProbeVideo : public DemoVideoPlayContext {
 public:
  explicit ProbeVideo(const ContextRow* row) : DemoVideoPlayContext(row) {}
  std::vector<DbObjId> played;
  std::vector<int32_t> barKeys;
  // The test changes this directly; pressing a key does not. Speeds 0 and 50 count as paused or
  // slow and get resumed, 300 does not.
  int32_t speed = 100;

 protected:
  void CreateSession() override {}
  void PlayRecording(DbRecording* recording) override { played.push_back(recording->GetObjectRef()); }
  int32_t QueryPlaySpeed() override { return speed; }
  // A fixed id lets a test send both matching events and events of another session.
  int32_t SessionId() override { return kSession; }
  void GiveBarKey(int32_t key) override { barKeys.push_back(key); }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeVideo(row);
  return 0;
}

struct DemoVideoTest : demotest::DemoBox {
  DbObjId video = DbNullObjId;
  void SetUp() override {
    DemoBox::SetUp();
    // The global keys' targets and the menu become plain probe screens, so a key that wrongly left
    // the video would show up as a change of context.
    for (int32_t id : {kContextLiveTv, kContextGuide, kContextNowShowing, 98})
      contexts->GetStatus(id)->rowM.factory = rectest::MakeProbeScreen;
    contexts->GetStatus(99)->rowM.factory = MakeProbe;
    video = DemoRecording("Demo Pause");
    ref<DbRecording> recording;
    ASSERT_EQ(InJob([&]() { return DbRecordingBase::Fetch(video, &recording); }), 0);
    // The screen takes its recording from the globals, so this must be set before any test enters
    // context 99.
    GetVismoraGlobals()->SetDemoRecording(recording.get());
  }
  // Goes through 98 first, so that the menu is the place to go back to and 99 is entered anew even
  // if it was current.
  ProbeVideo* Enter() {
    contexts->GotoContext(98, 0, nullptr);
    contexts->GotoContext(99, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), 99);
    return static_cast<ProbeVideo*>(contexts->GetStatus(99)->screenM.get());
  }
  // Reaching the playing state gives the bar one CLEAR to hide it. That key is dropped here so the
  // tests see only what follows.
  ProbeVideo* Playing() {
    ProbeVideo* s = Enter();
    s->HandleVideoSessionEvent(SessionEvent(DemoVideoPlayContext::kSessionPlaying, kSession));
    s->barKeys.clear();
    return s;
  }
  static void Press(ProbeVideo* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
};

struct DemoAuthoredResumeTest : DemoVideoTest {
  // Adds a resume time of 10 seconds to the resources. If the group already exists the item joins
  // it, otherwise a new group is made, so no group number appears twice.
  Groups_t Groups() override {
    Groups_t groups = DemoVideoTest::Groups();
    rmtest::Item resume{static_cast<int32_t>(RmItemOf(DemoVideoPlayContext::kResumeTimeoutResource))};
    resume.text = "10";
    for (auto& [number, items] : groups)
      if (number == RmGroupOf(DemoVideoPlayContext::kResumeTimeoutResource)) {
        items.push_back(resume);
        return groups;
      }
    groups.push_back({RmGroupOf(DemoVideoPlayContext::kResumeTimeoutResource), {resume}});
    return groups;
  }
};

TEST_F(DemoVideoTest, PlaysTheGlobalsRecordingAndWaitsForTheSession) {
  // SetUp changed only the factory in the context's status. The context table still names the real
  // one, and that is what is checked here.
  EXPECT_EQ(FindContextRow(99)->factory, MakeDemoVideoPlayContext);
  ProbeVideo* s = Enter();
  ASSERT_EQ(s->played.size(), 1u);
  EXPECT_EQ(s->played[0], video);
  EXPECT_FALSE(s->FAllowLiveTvTimeout());
  EXPECT_FALSE(s->FAllowScreensaver());
  // The video counts as paused, yet the heartbeat must do nothing because no session is playing
  // yet.
  s->speed = 0;
  s->OnHeartbeat();
  EXPECT_TRUE(s->barKeys.empty());
  // An event with another session's id must not start the playing state.
  s->HandleVideoSessionEvent(SessionEvent(DemoVideoPlayContext::kSessionPlaying, kSession + 1));
  EXPECT_FALSE(s->FPlaying());
  s->HandleVideoSessionEvent(SessionEvent(DemoVideoPlayContext::kSessionPlaying, kSession));
  EXPECT_TRUE(s->FPlaying());
  EXPECT_EQ(s->barKeys, (std::vector<int32_t>{kKeyClear}));  // the bar is hidden
  // Unset resume time: a paused video resumes at the next heartbeat.
  s->barKeys.clear();
  s->OnHeartbeat();
  EXPECT_EQ(s->barKeys, (std::vector<int32_t>{kKeyPlay}));
  s->barKeys.clear();
  // A fast speed is neither paused nor slow, so the heartbeat leaves it alone.
  s->speed = 300;
  s->OnHeartbeat();
  EXPECT_TRUE(s->barKeys.empty());
}

TEST_F(DemoAuthoredResumeTest, PauseAndSlowRestartTheWaitButPlayDoesNot) {
  ClockAt(0);
  ProbeVideo* s = Playing();
  ASSERT_EQ(s->GetResumeTimeout(), 10u);
  s->speed = 0;
  // PAUSE at 100 starts the 10 second wait. If PLAY at 105 restarted it, the resume would come at
  // 115; instead nothing happens at 109 and the resume comes at 110.
  ClockAt(100);
  Press(s, kKeyPause);
  ClockAt(105);
  Press(s, kKeyPlay);
  ClockAt(109);
  s->OnHeartbeat();
  EXPECT_TRUE(s->barKeys.empty());
  ClockAt(110);
  s->OnHeartbeat();
  EXPECT_EQ(s->barKeys, (std::vector<int32_t>{kKeyPlay}));
  s->barKeys.clear();
  s->speed = 50;
  // SLOW is pressed while the clock stands at 110, so the new wait is over at 120 and not yet at
  // 119.
  Press(s, kKeySlow);
  ClockAt(119);
  s->OnHeartbeat();
  EXPECT_TRUE(s->barKeys.empty());
  ClockAt(120);
  s->OnHeartbeat();
  EXPECT_EQ(s->barKeys, (std::vector<int32_t>{kKeyPlay}));
}

TEST_F(DemoVideoTest, GlobalKeysDoNothingAndTheWaysBackLeadToTheMenu) {
  ProbeVideo* s = Playing();
  for (int32_t key : {kKeyLiveTv, kKeyGuide, kKeyNowShowing, kKeyRight, kKeyDisplay}) {
    Press(s, key);
    EXPECT_EQ(contexts->GetCurrentContextId(), 99) << key;
  }
  // Play event 1 leaves the screen where it is; event 2 ends the visit.
  s->OnPlayEvent(1);
  EXPECT_EQ(contexts->GetCurrentContextId(), 99);
  s->OnPlayEvent(2);
  EXPECT_EQ(contexts->GetCurrentContextId(), 98);
  s = Playing();
  Press(s, kKeyLeft);
  EXPECT_EQ(contexts->GetCurrentContextId(), 98);
  s = Playing();
  Press(s, kKeyKelu);
  EXPECT_EQ(contexts->GetCurrentContextId(), 98);
  // Entered without the playing event, so the failure reaches a session that never began to play.
  s = Enter();
  s->HandleVideoSessionEvent(SessionEvent(DemoVideoPlayContext::kSessionFailed, kSession));
  EXPECT_EQ(contexts->GetCurrentContextId(), 98);
  // The screen object is kept between visits, so its record adds up: three calls of Playing and
  // one of Enter make four plays.
  EXPECT_EQ(s->played.size(), 4u);  // a fresh play every visit
}

}  // namespace
