// The spending-limit page over the real user broker: the digits it shows,
// editing with digits, CLEAR and REVERSE, and what leaving stores.
#include "ui/satellite/setupspendinglimit.h"

#include "ui/framework/user.h"
#include "ui/framework/userbroker.h"
#include "ui/setup/setuppcbase.h"
#include "ui/satellite/tests/cardscreenbox.h"

namespace {

struct SpendingLimitTest : cardui::CardScreenBox {
  SetupSpendingLimit* Open(int32_t limit) {
    EXPECT_EQ(broker->SetSpendingLimit(limit), 0);
    navigation->ResetTo(2);
    contexts->GotoContext(SetupSpendingLimit::kContextId, 0, nullptr);
    EXPECT_EQ(CurrentId(), SetupSpendingLimit::kContextId);
    return static_cast<SetupSpendingLimit*>(Current());
  }
  static std::string Boxes(SetupSpendingLimit* page) {
    std::string out;
    for (int32_t i = 0; i < 4; i++) {
      const ZelString* s = page->GetBoxText(i);
      out += s ? s->Utf8() : "<null>";
      out += "|";
    }
    return out;
  }
  void Leave() { contexts->GotoContext(kContextMainMenu, 0, nullptr); }
  int32_t Stored() { return broker->GetUser()->nSpendingLimitM; }
};

TEST_F(SpendingLimitTest, TheLimitShowsAsDollarsWithoutLeadingZeros) {
  struct Case {
    int32_t limit;
    const char* boxes;
  } cases[] = {{0, "$| | |0|"}, {45, "$| |4|5|"}, {105, "$|1|0|5|"}, {655, "$|6|5|5|"}};
  for (const Case& c : cases) {
    SetupSpendingLimit* page = Open(c.limit);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Boxes(page), c.boxes) << c.limit;
    Leave();
    EXPECT_EQ(Stored(), c.limit);
  }
}

TEST_F(SpendingLimitTest, EditsAreStoredOnlyAfterSelectAndCappedAt655) {
  struct Case {
    int32_t limit;
    std::vector<int32_t> keys;
    const char* boxes;
    bool select;
    int32_t stored;
  } cases[] = {
      {10, {kKeyNum0 + 1, kKeyNum0 + 2, kKeyNum0 + 3, kKeyNum0 + 4}, "$|2|3|4|", true, 234},
      {10, {kKeyNum0 + 9, kKeyNum0 + 9, kKeyNum0 + 9}, "$|9|9|9|", true, 655},
      {10, {kKeyNum0 + 6, kKeyNum0 + 5, kKeyNum0 + 5}, "$|6|5|5|", true, 655},
      {120, {kKeyReverse}, "$| |1|2|", true, 120},  // REVERSE alone starts no edit
      {120, {kKeyClear}, "$| | |0|", true, 0},
      {120, {kKeyNum0 + 7}, "$| | |7|", false, 120},  // left without SELECT
      {120, {kKeyForward}, "$|1|2|0|", true, 120},
  };
  for (const Case& c : cases) {
    SetupSpendingLimit* page = Open(c.limit);
    ASSERT_NE(page, nullptr);
    for (int32_t key : c.keys) page->OnKey(key);
    EXPECT_EQ(Boxes(page), c.boxes) << c.boxes;
    if (c.select) {
      page->OnKey(kKeySelect);
    }
    Leave();
    EXPECT_EQ(Stored(), c.stored) << c.boxes;
  }
}

// A parental-control page: a confirmed edit marks the locks changed, and a
// global key with the locks off for now asks to turn them back on, after
// the pages' entries are gone.
TEST_F(SpendingLimitTest, ConfirmingMarksTheLocksChangedAndAGlobalKeyOffersToRelock) {
  SetLocksState(2);
  ParentalLocksChanged = 0;
  auto openFromMenu = [&] {
    navigation->ResetTo(2);
    navigation->GotoMenuItem(35, nullptr);
    navigation->GotoMenuItem(158, nullptr);
    EXPECT_EQ(CurrentId(), SetupSpendingLimit::kContextId);
    return static_cast<SetupSpendingLimit*>(Current());
  };
  SetupSpendingLimit* page = openFromMenu();
  ASSERT_NE(page, nullptr);
  page->OnKey(kKeyNum0 + 5);
  page->OnKey(kKeySelect);
  EXPECT_EQ(ParentalLocksChanged, 1);
  Leave();
  EXPECT_EQ(Stored(), 5);

  page = openFromMenu();
  ASSERT_NE(page, nullptr);
  dialogs->shown.clear();
  Keys({kKeySelect});  // the question's first row: locks back on
  page->OnKey(kKeyKelu);
  ASSERT_EQ(dialogs->shown.size(), 1u);
  EXPECT_NE(dialogs->shown[0].find(RmGetString(SetupPCBase::kRelockText)->Utf8()), std::string::npos);
  EXPECT_EQ(GetLocksState(), 1);
  EXPECT_EQ(ParentalLocksChanged, 2);
  EXPECT_EQ(CurrentId(), kContextMainMenu);
  EXPECT_EQ(Stored(), 5);  // left without SELECT: nothing new stored
}

TEST_F(SpendingLimitTest, LeavingHandsNoStaleSegmentsOn) {
  SetupSpendingLimit* page = Open(10);
  ASSERT_NE(page, nullptr);
  ContextArgs args;
  args.segments = {7, 8};
  page->Exit(&args);
  EXPECT_TRUE(args.segments.empty());
}

}  // namespace
