// Leaving a screen: the transition record carries what the screen's loopset
// answers for the segments that follow segment 0, never what the record held
// before, and without a video manager (so without a loopset) it is empty.
// Screens of the guide and recording folders, own exits and shared ones.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "media/clips/mediaglobals.h"
#include "ui/guide/createthemecontext.h"
#include "ui/guide/kelucentralcontext.h"
#include "ui/guide/nowshowingcontext.h"
#include "ui/recordings/tests/loopsetfixture.h"
#include "ui/recordings/tests/themefixture.h"
#include "ui/recordings/themeactionscontext.h"
#include "ui/recordings/themelistcontext.h"
#include "ui/recordings/themenamecontext.h"
#include "ui/recordings/themetypecontext.h"
#include "video/tests/videofixture.h"
#include "video/videomanager.h"

namespace {

struct Case {
  const char* name;
  int32_t id;
  ContextFactory factory;
  bool state;  // entered with a ThemeState
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"ThemeList", ThemeListContext::kContextId, MakeThemeListContext, false},
    {"ThemeActions", ThemeActionsContext::kContextId, MakeThemeActionsContext, true},
    {"ThemeType", ThemeTypeContext::kContextId, MakeThemeTypeContext, false},
    {"ThemeName", ThemeNameContext::kContextId, MakeThemeNameContext, true},
    {"CreateTheme", CreateThemeContext::kContextId, MakeCreateThemeContext, true},
    {"NowShowing", kContextNowShowing, MakeNowShowingContext, false},
    {"MainMenu", KeluCentralContext::kContextId, MakeKeluCentralContext, false},
};

struct ExitSegments : themetest::ThemeBox, ::testing::WithParamInterface<Case> {
  static constexpr int32_t kArrival = 86;
  videotest::MediaCalls media;
  videotest::TunerCalls tuner;
  ref<TvVideoGuts> guts;
  ref<ThemeState> state;
  DbObjId loops = DbNullObjId;
  uint32_t out = 0;

  void SetUp() override {
    ThemeBox::SetUp();
    ASSERT_EQ(CreateMediaGlobals(), 0);
    Use(kArrival, looptest::MakeArrival);
    contexts->GotoContext(kArrival, 0, nullptr);
    // The box's probe may hold the id (the main menu's): made anew.
    ContextStatus* status = contexts->FindContextStatus(GetParam().id);
    status->rowM.factory = GetParam().factory;
    status->screenM = nullptr;
    status->nStateM = 0;
    if (GetParam().state) state = State(DetachedTheme({4, "Mine", {}, {}, {}, {"K"}}).get(), ThemeState::kOriginNew);
    loops = looptest::LeavingLoops(&out);
  }
  void TearDown() override {
    contexts->GotoContext(kArrival, 0, nullptr);  // the screen left closes its proxy
    if (guts) {
      ref<MediaGlobals> globals;
      GetMediaGlobals(&globals);
      if (globals) globals->SetVideoManager(nullptr);
      guts = nullptr;
    }
    DestroyMediaGlobals();
    state = nullptr;
    ThemeBox::TearDown();
  }

  void Video() {
    guts = new (pool) TvVideoGuts(pool, graph.get(), 0);
    guts->SetLinks(&media, &tuner);
    ref<MediaGlobals> globals;
    GetMediaGlobals(&globals);
    globals->SetVideoManager(guts.get());
  }
  BaseContext* Visit() {
    contexts->GotoContext(kArrival, 0, nullptr);
    contexts->GotoContext(GetParam().id, 0, state.get());
    EXPECT_EQ(contexts->GetCurrentContextId(), GetParam().id);
    return contexts->GetCurrentContext();
  }
  looptest::ArrivalScreen* Arrival() {
    return static_cast<looptest::ArrivalScreen*>(contexts->FindContextStatus(kArrival)->screenM.get());
  }
};

TEST_P(ExitSegments, TheRecordCarriesTheLoopsetsFollowOnAndNothingStale) {
  // Without a video manager there is no loopset: the record ends empty.
  BaseContext* page = Visit();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->GetLoopsetProxy(), nullptr);
  ContextArgs stale;
  stale.segments = {out, out};
  page->Exit(&stale);
  EXPECT_TRUE(stale.segments.empty());

  // Through the transition: the next screen gets what the loopset answers,
  // and the screen's proxy is closed behind it.
  Video();
  page = Visit();
  ref<TvVideoLoopsetProxy> proxy = looptest::Playing(page, loops);  // kept past its close
  ASSERT_NE(proxy, nullptr);
  const std::vector<uint32_t> expected = looptest::FollowOn(proxy.get());
  contexts->GotoContext(kArrival, 0, nullptr);
  ASSERT_NE(Arrival(), nullptr);
  EXPECT_EQ(Arrival()->segments, expected);
  EXPECT_EQ(proxy->FClosed(), 1);

  // A record that already holds segments gets the loopset's list instead.
  page = Visit();
  proxy = looptest::Playing(page, loops);
  ASSERT_NE(proxy, nullptr);
  stale.segments = {out, out, out};
  page->Exit(&stale);
  EXPECT_EQ(stale.segments, expected);
  EXPECT_EQ(proxy->FClosed(), 1);
}

INSTANTIATE_TEST_SUITE_P(Screens, ExitSegments, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

}  // namespace
