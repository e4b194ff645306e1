// Key repeat on the viewing screens: the trick-play bar and the scaling
// test's video widget switch the repeat of the process's user event source
// (FORWARD and REVERSE repeat while paused), and saving to a VCR gives the
// two keys their default repeat back when it is left.
#include <gtest/gtest.h>

#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "input/tvkeycode.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraeventsource.h"
#include "ui/framework/vismoraglobals.h"
#include "ui/watch/savetovcr.h"
#include "ui/watch/videoscalingtest.h"
#include "ui/watch/watchclips.h"
#include "ui/watch/watchlive.h"
#include "ui/watch/watchrecording.h"
#include "ui/watch/watchvideowidget.h"

namespace {

class WatchKeyRepeatTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    source = new (pool) VismoraEventSource(nullptr);
    GetUiLibGlobals()->SetInputSource(source.get());
  }
  void TearDown() override {
    GetUiLibGlobals()->SetInputSource(nullptr);
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    source = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  // The row's own screen, made and initialised as on its first visit.
  BaseContext* Made(int32_t id) {
    ContextStatus* status = manager->GetStatus(id);
    ref<BaseContext> made;
    EXPECT_EQ(status->rowM.factory(&made, pool, &status->rowM), 0);
    EXPECT_EQ(made->Initialize(), 0);
    status->screenM = made;
    status->nStateM = 1;
    return made.get();
  }

  ref<ContextManager> manager;
  ref<VismoraEventSource> source;
};

TEST_F(WatchKeyRepeatTest, TheGlobalsSourceIsTheOneTheScreensSwitch) {
  EXPECT_EQ(GetUserEventSource(), source.get());
  struct Case {
    int32_t id;
    ReplayControl* (*bar)(BaseContext*);
  } cases[] = {
      {kContextLiveTv, [](BaseContext* s) { return static_cast<WatchLiveContext*>(s)->GetReplayControl(); }},
      {121, [](BaseContext* s) { return static_cast<WatchRecordingContext*>(s)->GetReplayControl(); }},
      {113, [](BaseContext* s) { return static_cast<WatchClipsContext*>(s)->GetReplayControl(); }},
      {118, [](BaseContext* s) { return static_cast<SaveToVcrVideoContext*>(s)->GetReplayControl(); }},
  };
  for (const Case& c : cases) {
    ReplayControl* bar = c.bar(Made(c.id));
    ASSERT_NE(bar, nullptr) << c.id;
    EXPECT_EQ(bar->GetKeyRepeatSource(), source.get()) << c.id;
  }

  // The scaling test makes its widget on entry.
  manager->GetStatus(kContextLiveTv)->rowM.factory = manager->GetStatus(41)->rowM.factory;
  manager->GotoContext(120, 0, nullptr);
  ASSERT_EQ(manager->GetCurrentContextId(), 120);
  auto* scaling = static_cast<VideoScalingTestContext*>(manager->GetStatus(120)->screenM.get());
  ASSERT_NE(scaling->GetVideoWidget(), nullptr);
  EXPECT_EQ(scaling->GetVideoWidget()->GetKeyRepeatSource(), source.get());
}

TEST_F(WatchKeyRepeatTest, LeavingTheVcrSaveEndsTheTrickPlayRepeat) {
  ref<DbRecording> recording;
  ref<DbShowing> showing;
  DbRecording::NewDetached(&recording, pool, 0, 0, 0, 0, 1, 4);
  DbShowing::NewDetached(&showing, pool, 11386, 3600, 72000);
  GetVismoraGlobals()->SetCurrentRecording(recording.get(), showing.get());
  BaseContext* vcr = Made(118);
  // A pause while saving: the bar's policy makes both keys repeat.
  source->SetKeyRepeat(TVKEY_FORWARD, 500, 300);
  source->SetKeyRepeat(TVKEY_REVERSE, 500, 300);
  ContextArgs args;
  vcr->Exit(&args);
  for (TvKeyCode key : {TVKEY_FORWARD, TVKEY_REVERSE}) {
    EXPECT_EQ(source->GetRepeatDelay(key), 0) << key;
    EXPECT_EQ(source->GetRepeatRate(key), 0) << key;
  }
  // The arrows keep theirs.
  EXPECT_EQ(source->GetRepeatDelay(TVKEY_DOWN), 500);
  EXPECT_EQ(source->GetRepeatRate(TVKEY_DOWN), 150);
}

}  // namespace
