// Leaving a dish set-up screen or the guide progress screen: the transition
// record carries what the screen's loopset answers for the segments that
// follow segment 0 and none it held before; without a video manager it is
// empty.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ui/recordings/tests/loopsetfixture.h"
#include "ui/satellite/apgprogresscontext.h"
#include "ui/satellite/setupdishdirection.h"
#include "ui/satellite/setupdishtype.h"
#include "ui/satellite/setupsignalstrength.h"
#include "ui/satellite/tests/dishfixture.h"

namespace {

// Leaves each listed screen by two routes and expects the same segment list from both. Visit goes
// through the arrival screen first, so the screen under test is entered anew each time. A real
// context switch hands the record to the arrival screen, while a direct Exit call fills a record
// the test made itself.
struct Case {
  const char* name;
  int32_t id;
  ContextFactory factory;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"DishDirection", SetupDishDirection::kContextId, MakeSetupDishDirection},
    {"SignalStrength", SetupSignalStrength::kContextId, MakeSetupSignalStrength},
    {"DishType", SetupDishType::kContextId, MakeSetupDishType},
    {"GuideProgress", ApgProgressContext::kContextId, MakeApgProgressContext},
};

struct ExitSegments : dishtest::DishBox, ::testing::WithParamInterface<Case> {
  static constexpr int32_t kArrival = 86;
  DbObjId loops = DbNullObjId;
  uint32_t out = 0;

  void SetUp() override {
    DishBox::SetUp();
    // Both factories must be replaced before the first GotoContext. Arrival's static_cast is valid
    // because this row makes an ArrivalScreen.
    contexts->FindContextStatus(kArrival)->rowM.factory = looptest::MakeArrival;
    contexts->FindContextStatus(GetParam().id)->rowM.factory = GetParam().factory;
    loops = looptest::LeavingLoops(&out);
  }
  BaseContext* Visit() {
    contexts->GotoContext(kArrival, 0, nullptr);
    contexts->GotoContext(GetParam().id, 0, nullptr);
    EXPECT_EQ(contexts->GetCurrentContextId(), GetParam().id);
    return contexts->GetCurrentContext();
  }
  looptest::ArrivalScreen* Arrival() {
    return static_cast<looptest::ArrivalScreen*>(contexts->FindContextStatus(kArrival)->screenM.get());
  }
};

TEST_P(ExitSegments, TheRecordCarriesTheLoopsetsFollowOnAndNothingStale) {
  BaseContext* page = Visit();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->GetLoopsetProxy(), nullptr);
  ContextArgs stale;
  // Filled on purpose: without a proxy, Exit has to empty the list, not just leave it untouched.
  stale.segments = {out, out};
  page->Exit(&stale);
  EXPECT_TRUE(stale.segments.empty());

  Tuners(1);
  page = Visit();
  ref<TvVideoLoopsetProxy> proxy = looptest::Playing(page, loops);  // kept past its close
  ASSERT_NE(proxy, nullptr);
  // Taken before leaving, because the exit closes the proxy this list is read from.
  const std::vector<uint32_t> expected = looptest::FollowOn(proxy.get());
  contexts->GotoContext(kArrival, 0, nullptr);
  EXPECT_EQ(Arrival()->segments, expected);
  EXPECT_EQ(proxy->FClosed(), 1);

  page = Visit();
  proxy = looptest::Playing(page, loops);
  ASSERT_NE(proxy, nullptr);
  // Three old entries: equality with the expected list shows that Exit replaces the contents and
  // does not append to them.
  stale.segments = {out, out, out};
  page->Exit(&stale);
  EXPECT_EQ(stale.segments, expected);
  EXPECT_EQ(proxy->FClosed(), 1);
}

INSTANTIATE_TEST_SUITE_P(Screens, ExitSegments, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& each) { return std::string(each.param.name); });

}  // namespace
