// The watching screens own a conflict handler from entry to exit: the
// video manager's questions reach it through the screen, and a policy
// question keeps the viewer watching.
#include <vector>

#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/recordings/videoconflicthandler.h"
#include "ui/watch/watchlive.h"

namespace {

// A timeout of 0 and a completed setup are fixed here, so the banner does not take these two
// answers from stored settings.
class QuietBanner : public BannerControl {
 public:
  using BannerControl::BannerControl;

 protected:
  int32_t BannerTimeoutSetting() override { return 0; }
  int32_t FSetupCompleteBit2() override { return 1; }
};

// Replaces the parts of the live screen that open a session, build the banner, count inputs and
// name the session, and leaves entry, exit and event handling to the real class.
class ProbeLive : public WatchLiveContext {
 public:
  explicit ProbeLive(const ContextRow* row) : WatchLiveContext(row) {}
  std::vector<int32_t> gone;

 protected:
  void OpenSession() override {}
  ref<BannerControl> CreateBanner(VxOsdRegion* region) override { return new (Pool()) QuietBanner(region); }
  int32_t CountInputs() override { return 1; }
  int32_t SessionId() override { return 7; }
};

ZelStatus MakeProbe(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbeLive(row);
  return 0;
}

// The session word is 7 to match ProbeLive::SessionId. The seconds are cut to one byte: 30 fits,
// while 300 would arrive as 44.
EvtEvent Question(int32_t code, int32_t seconds) {
  EvtEvent event{};
  event.SetSubCode(code);
  event.SetWord(VxVideoConflictHandlerUtil::kWordSession, 7);
  event.SetByte(VxVideoConflictHandlerUtil::kByteSeconds, static_cast<uint8_t>(seconds));
  return event;
}

class WatchConflictTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    contexts = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(contexts.get());
  }
  // Undoes SetUp in reverse: the manager is unregistered before the fixture drops its reference,
  // so the UI globals do not go on naming an object that may be gone.
  void TearDown() override {
    GetUiLibGlobals()->SetContextManager(nullptr);
    contexts = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  ProbeLive* EnterLive() {
    // Another context is entered first, and the factory is swapped before live TV is entered for
    // the first time. The screen made is then a ProbeLive, which the static_cast below takes for
    // granted.
    contexts->GotoContext(40, 0, nullptr);
    ContextStatus* status = contexts->GetStatus(kContextLiveTv);
    status->rowM.factory = MakeProbe;
    contexts->GotoContext(kContextLiveTv, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), kContextLiveTv);
    return static_cast<ProbeLive*>(status->screenM.get());
  }

  ref<ContextManager> contexts;
};

TEST_F(WatchConflictTest, LiveTvHoldsItsHandlerFromEntryToExit) {
  ASSERT_NE(MakeVideoConflictHandler, nullptr);
  ProbeLive* live = EnterLive();
  ref<VideoConflictHandler> handler = live->GetConflictHandler();
  ASSERT_NE(handler, nullptr);
  auto* util = dynamic_cast<VxVideoConflictHandlerUtil*>(handler.get());
  ASSERT_NE(util, nullptr);
  EXPECT_EQ(util->GetMode(), VideoConflictHandler::kModeWatching);

  // A "soon" question is held for the heartbeat's dialog; the policy
  // question is refused on the spot and leaves the viewer here.
  live->OnEvent73(Question(9, 30));
  // The count goes from 1 to 0 over the two questions, so refusing the policy question also clears
  // the one that was on hold.
  EXPECT_TRUE(util->FHolding());
  EXPECT_EQ(util->GetEventCount(), 1);
  live->OnEvent73(Question(11, 30));
  EXPECT_EQ(util->GetEventCount(), 0);
  EXPECT_EQ(contexts->GetCurrentContextId(), kContextLiveTv);

  // Leaving has to drop the handler. The raw screen pointer is read after the exit, which relies
  // on the context manager keeping the screen object.
  contexts->GotoContext(40, 0, nullptr);
  EXPECT_EQ(live->GetConflictHandler(), nullptr);
}

TEST_F(WatchConflictTest, TheFactoryMakesAHandlerOfEachKind) {
  // The factory hands back the base type, so the cast checks the concrete class before the mode is
  // read from it.
  for (int32_t mode : {VideoConflictHandler::kModeWatching, VideoConflictHandler::kModeSignal,
                       VideoConflictHandler::kModeActions, VideoConflictHandler::kModeSetup}) {
    ref<VideoConflictHandler> handler;
    ASSERT_EQ(MakeVideoConflictHandler(&handler, pool, mode), 0);
    auto* util = dynamic_cast<VxVideoConflictHandlerUtil*>(handler.get());
    ASSERT_NE(util, nullptr);
    EXPECT_EQ(util->GetMode(), mode);
  }
}

}  // namespace
