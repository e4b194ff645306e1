// The screensaver over the real demonstration list: it plays the recording
// titled by string 0x23001E, waits for the session before its heartbeat
// work, returns a paused or slow video to normal play once the resume time
// has passed (at once while the resource is unset), and leaves only on
// KELU, a play failure or a failed look-up.
#include "ui/watch/screensavercontext.h"

#include <vector>

#include "ui/guide/tests/demofixture.h"

namespace {

constexpr int32_t kSession = 7;
constexpr uint32_t kDemoDay = 12000;

class ProbeSaver : public ScreensaverContext {
 public:
  explicit ProbeSaver(const ContextRow* row) : ScreensaverContext(row) {}
  std::vector<DbObjId> played;
  std::vector<int32_t> barKeys;
  int32_t speed = 100, setupIncomplete = 0;

 protected:
  void CreateSession() override {}
  void PlayRecording(DbRecording* recording) override { played.push_back(recording->GetObjectRef()); }
  int32_t QueryPlaySpeed() override { return speed; }
  int32_t SessionId() override { return kSession; }
  int32_t FSetupIncomplete() override { return setupIncomplete; }
  void GiveBarKey(int32_t key) override { barKeys.push_back(key); }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeSaver(row);
  return 0;
}

struct ScreensaverTest : demotest::DemoBox {
  void SetUp() override {
    DemoBox::SetUp();
    for (int32_t id : {kContextLiveTv, kContextMainMenu, 30, 98}) contexts->GetStatus(id)->rowM.factory = rectest::MakeProbeScreen;
  }
  ProbeSaver* Enter(bool stays = true) {
    contexts->GetStatus(kContextScreensaver)->rowM.factory = MakeProbe;
    contexts->GotoContext(kContextScreensaver, 0, nullptr);
    if (stays) {
      EXPECT_EQ(contexts->GetCurrentContextId(), kContextScreensaver);
    }
    return static_cast<ProbeSaver*>(contexts->GetStatus(kContextScreensaver)->screenM.get());
  }
  // Entered, and the session reports that the recording plays.
  ProbeSaver* Playing() {
    ProbeSaver* s = Enter();
    s->HandleVideoSessionEvent(SessionEvent(ScreensaverContext::kSessionPlaying, kSession));
    EXPECT_TRUE(s->FPlaying());
    return s;
  }
  static void Press(ProbeSaver* s, int32_t key) { s->OnRemoteEvent(0, key, nullptr); }
};

// The resume time as the resource file authors it.
struct AuthoredResumeTest : ScreensaverTest {
  Groups_t Groups() override {
    Groups_t groups = ScreensaverTest::Groups();
    rmtest::Item resume{static_cast<int32_t>(RmItemOf(ScreensaverContext::kResumeTimeoutResource))};
    resume.text = "10";
    for (auto& [number, items] : groups)
      if (number == RmGroupOf(ScreensaverContext::kResumeTimeoutResource)) {
        items.push_back(resume);
        return groups;
      }
    groups.push_back({RmGroupOf(ScreensaverContext::kResumeTimeoutResource), {resume}});
    return groups;
  }
};

TEST(ScreensaverResume, PausedOrSlowOnlyAndTheWaitComparedUnsigned) {
  UiTime key, now;
  key.SetDaysSeconds(kDemoDay, 100);
  struct Case {
    uint32_t later, timeout;
    int32_t speed, resume;
  } cases[] = {
      {9, 10, 0, 0}, {10, 10, 0, 1}, {10, 10, 50, 1}, {10, 10, 100, 0}, {100, 10, 300, 0}, {100, 10, -300, 0},
      {0, 0, 0, 1},              // unset: at once
      {100, 0xFFFFFFF6u, 0, 0},  // a negative resource never resumes
  };
  for (const Case& c : cases) {
    now.SetDaysSeconds(kDemoDay, 100 + c.later);
    EXPECT_EQ(FResumeNormalPlay(now, key, c.timeout, c.speed), c.resume) << c.later << " " << c.speed;
  }
}

TEST_F(ScreensaverTest, PlaysTheTitledDemonstrationRecordingAndWaitsForTheSession) {
  EXPECT_EQ(FindContextRow(kContextScreensaver)->factory, MakeScreensaverContext);
  DemoRecording("Another one");
  DbObjId attract = DemoRecording(Res(ScreensaverContext::kTitleResource));
  ProbeSaver* s = Enter();
  ASSERT_EQ(s->played.size(), 1u);
  EXPECT_EQ(s->played[0], attract);
  EXPECT_FALSE(s->FAllowLiveTvTimeout());
  EXPECT_FALSE(s->FAllowScreensaver());
  // Paused before the session plays: the heartbeat does nothing at all.
  s->speed = 0;
  s->OnHeartbeat();
  EXPECT_TRUE(s->barKeys.empty());
  // Another session's news is not this screen's.
  s->HandleVideoSessionEvent(SessionEvent(ScreensaverContext::kSessionPlaying, kSession + 1));
  EXPECT_FALSE(s->FPlaying());
  s->HandleVideoSessionEvent(SessionEvent(ScreensaverContext::kSessionFailed, kSession + 1));
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextScreensaver);
  s->HandleVideoSessionEvent(SessionEvent(ScreensaverContext::kSessionPlaying, kSession));
  EXPECT_TRUE(s->FPlaying());
  // The end of the looped recording plays on through the bar.
  s->OnPlayEvent(2);
  EXPECT_EQ(s->barKeys, (std::vector<int32_t>{kKeyPlay}));
  // A new visit waits for its session again.
  contexts->GotoContext(kContextLiveTv, 0, nullptr);
  s = Enter();
  EXPECT_FALSE(s->FPlaying());
  EXPECT_EQ(s->played.size(), 2u);
}

TEST_F(ScreensaverTest, AnUnsetResumeTimeResumesAPausedVideoOnEveryHeartbeat) {
  DemoRecording(Res(ScreensaverContext::kTitleResource));
  ProbeSaver* s = Playing();
  EXPECT_EQ(s->GetResumeTimeout(), 0u);
  s->speed = 0;
  s->OnHeartbeat();
  s->OnHeartbeat();
  EXPECT_EQ(s->barKeys, (std::vector<int32_t>{kKeyPlay, kKeyPlay}));
  s->barKeys.clear();
  for (int32_t speed : {100, 300, 1800, -6000}) {
    s->speed = speed;
    s->OnHeartbeat();
  }
  EXPECT_TRUE(s->barKeys.empty());  // fast winding is never reset
}

TEST_F(AuthoredResumeTest, PauseOrSlowWaitsTheResumeTimeAndAnotherPauseRestartsIt) {
  DemoRecording(Res(ScreensaverContext::kTitleResource));
  ProbeSaver* s = Playing();
  ASSERT_EQ(s->GetResumeTimeout(), 10u);
  s->speed = 0;
  ClockAt(100);
  Press(s, kKeyPause);
  ClockAt(109);
  s->OnHeartbeat();
  EXPECT_TRUE(s->barKeys.empty());
  Press(s, kKeyPause);  // the wait starts again
  ClockAt(115);
  s->OnHeartbeat();
  EXPECT_TRUE(s->barKeys.empty());
  ClockAt(119);
  s->OnHeartbeat();
  EXPECT_EQ(s->barKeys, (std::vector<int32_t>{kKeyPlay}));
  // PLAYSLOW and the end-of-play notice 1 stamp the time too.
  s->barKeys.clear();
  s->speed = 50;
  Press(s, kKeySlow);
  ClockAt(128);
  s->OnPlayEvent(1);
  ClockAt(137);
  s->OnHeartbeat();
  EXPECT_TRUE(s->barKeys.empty());
  ClockAt(138);
  s->OnHeartbeat();
  EXPECT_EQ(s->barKeys, (std::vector<int32_t>{kKeyPlay}));
}

TEST_F(ScreensaverTest, OnlyKeluAndAPlayFailureLeaveAndTheSevenRecordingsChooseTheMenu) {
  DemoRecording(Res(ScreensaverContext::kTitleResource));
  ProbeSaver* s = Playing();
  for (int32_t key : std::initializer_list<int32_t>{kKeyLiveTv, kKeyGuide, kKeyNowShowing, kKeySelect, kKeyLeft, 21, kKeyRecord}) {
    Press(s, key);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextScreensaver) << key;
  }
  // Fewer than seven: the main menu, or the setup welcome before setup is done.
  Press(s, kKeyKelu);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextMainMenu);
  s = Enter();
  s->setupIncomplete = 1;
  s->HandleVideoSessionEvent(SessionEvent(ScreensaverContext::kSessionFailed, kSession));
  EXPECT_EQ(contexts->GetCurrentContextId(), ScreensaverContext::kSetupWelcomeContext);
  // Seven (demonstration mode off, as it is here): the demonstration menu.
  for (int32_t i = 0; i < 6; i++) DemoRecording("Feature " + std::to_string(i));
  s = Enter();
  Press(s, kKeyKelu);
  EXPECT_EQ(contexts->GetCurrentContextId(), ScreensaverContext::kDemoMenuContext);
  // Eight is not the demonstration either.
  DemoRecording("One too many");
  s = Enter();
  s->setupIncomplete = 0;
  Press(s, kKeyKelu);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextMainMenu);
}

TEST_F(ScreensaverTest, NoSuchRecordingStaysEmptyAndAMissingListGoesToLiveTv) {
  DemoRecording("Not the attract loop");
  ProbeSaver* s = Enter();
  EXPECT_TRUE(s->played.empty());
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextScreensaver);
  // A visit that played once; the next starts without the session's word.
  s->HandleVideoSessionEvent(SessionEvent(ScreensaverContext::kSessionPlaying, kSession));
  ASSERT_TRUE(s->FPlaying());
  contexts->GotoContext(kContextMainMenu, 0, nullptr);
  // A process without the demonstration list cannot look the title up.
  manager = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
  s = Enter(false);
  EXPECT_TRUE(s->played.empty());
  EXPECT_FALSE(s->FPlaying());
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextLiveTv);
}

}  // namespace
