// The satellite set-up's error page through the real navigation tables:
// its texts and rows by case and set-up state, where each row leads inside
// and outside the guided set-up, the kept dish summary, and a finished
// acquisition carrying the viewer on.
#include "ui/satellite/setupsaterrorcontext.h"

#include <string>

#include "db/config/dbsetupgeneralconfig.h"
#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/vismoraglobals.h"

namespace {

std::string Utf8Of(const ZelString* s) { return s ? s->Utf8() : "<null>"; }

class SatErrorTest : public uitest::UiDrawVolume {
 protected:
  void SetUp() override {
    UiDrawVolume::SetUp();
    // Nothing here reads the log, and the screens behind the page (live TV's
    // widgets among them) log each missing resource: a bound socket nobody
    // reads would fill and stop the test.
    log.reset();
    Standard(0);
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    navigation = new (pool) NavigationMgr(manager.get());
    InstallMenuTables(navigation.get(), 0, 1);
    manager->SetNavigationMgr(navigation.get());
  }
  void TearDown() override {
    manager->SetNavigationMgr(nullptr);
    GetUiLibGlobals()->SetContextManager(nullptr);
    navigation = nullptr;
    manager = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    UiDrawVolume::TearDown();
  }
  void Guided(int32_t complete) { ASSERT_EQ(SetComplete(pool, kSetupCompleteBit1, complete), 0); }
  // The page as the given item opens it, the guided sequence's start and
  // the progress screen below it.
  SetupSatErrorContext* Open(int32_t item) {
    navigation->ResetTo(173);
    navigation->PushItem(183);
    navigation->GotoMenuItem(item, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), SetupSatErrorContext::kContextId);
    return static_cast<SetupSatErrorContext*>(manager->GetCurrentContext());
  }
  SetupSatErrorContext* Go(int32_t id, int32_t argument, ZelCore* object) {
    manager->GotoContext(id, argument, object);
    return static_cast<SetupSatErrorContext*>(manager->GetCurrentContext());
  }
  std::string Row(SetupSatErrorContext* page, int32_t i) { return Utf8Of(page->GetMenu()->GetString(i)); }
  void Choose(SetupSatErrorContext* page, int32_t row) {
    for (int32_t i = 0; i < row; i++) page->OnKey(kKeyDown);
    ASSERT_EQ(page->GetMenu()->GetSelection(), row);
    page->OnKey(kKeySelect);
  }

  ref<ContextManager> manager;
  ref<NavigationMgr> navigation;
};

TEST_F(SatErrorTest, TextsAndRowsFollowTheCaseAndTheGuidedSetup) {
  Guided(0);
  SetupSatErrorContext* page = Open(185);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Utf8Of(page->GetTitleText()), Res(0x220071));
  std::string explanation = Utf8Of(page->GetExplanationText());
  EXPECT_NE(explanation.find(Res(0x220074)), std::string::npos) << explanation;
  EXPECT_EQ(page->GetMenu()->GetItemCount(), 3);
  EXPECT_EQ(Row(page, 0), Res(0x220076));
  EXPECT_EQ(Row(page, 2), Res(0x220079));

  Guided(1);
  page = Open(209);
  explanation = Utf8Of(page->GetExplanationText());
  EXPECT_NE(explanation.find(Res(0x220073)), std::string::npos) << explanation;
  EXPECT_EQ(explanation.find("%s"), std::string::npos);
  EXPECT_EQ(Row(page, 2), Res(0x220078));
  page = Open(208);
  EXPECT_EQ(Utf8Of(page->GetExplanationText()), Res(0x220075));
  EXPECT_EQ(Row(page, 1), Res(0x220077));
  EXPECT_EQ(Row(page, 2), Res(0x22007A));
  page = Open(206);
  EXPECT_EQ(Utf8Of(page->GetTitleText()), Res(0x220057));
  EXPECT_EQ(Row(page, 0), Res(0x220077));
  EXPECT_EQ(Row(page, 1), Res(0x2200A4));
  EXPECT_EQ(Row(page, 2), Res(0x220056));

  // Any other value: an empty page on which SELECT does nothing.
  page = Go(SetupSatErrorContext::kContextId, 12, nullptr);
  EXPECT_EQ(page->GetMenu()->GetItemCount(), 0);
  EXPECT_EQ(Utf8Of(page->GetTitleText()), "");
  const int32_t before = navigation->GetCurrentItem();
  page->OnKey(kKeySelect);
  EXPECT_EQ(navigation->GetCurrentItem(), before);
}

TEST_F(SatErrorTest, EachRowLeadsOnInsideAndOutsideTheGuidedSequence) {
  struct Case {
    int32_t item, row, completeBefore, item_after, completeAfter;
  } cases[] = {
      // Retry: back to the progress screen.
      {184, 0, 0, 183, 0},
      {209, 0, 1, 183, 1},
      // Dish type: the guided sequence's own, else the one outside it,
      // with the guided set-up counted incomplete again.
      {185, 1, 0, 175, 0},
      {208, 1, 1, 198, 0},
      // Go on: the guided set-up continues, or ends at the central menu.
      {184, 2, 0, 172, 0},
      {209, 2, 0, 2, 1},
      {208, 2, 0, 9, 1},  // live TV for the failed networks
      // The dish summary page.
      {182, 0, 0, 175, 0},
      {206, 0, 1, 198, 1},
      {182, 1, 0, 180, 0},
      {206, 1, 1, 204, 1},
      {182, 2, 0, 183, 0},
      {206, 2, 1, 207, 1},
  };
  for (const Case& c : cases) {
    Guided(c.completeBefore);
    SetupSatErrorContext* page = Open(c.item);
    ASSERT_NE(page, nullptr) << c.item;
    Choose(page, c.row);
    EXPECT_EQ(navigation->GetCurrentItem(), c.item_after) << c.item << " row " << c.row;
    EXPECT_EQ(TestSetupCompleteBits(kSetupCompleteBit1, 0) != 0, c.completeAfter != 0) << c.item << " row " << c.row;
  }
}

TEST_F(SatErrorTest, RightActsAsSelectAndLeftGoesBack) {
  Guided(0);
  SetupSatErrorContext* page = Open(184);
  page->OnKey(kKeyDown);
  page->OnKey(kKeyDown);
  page->OnKey(kKeyRight);
  EXPECT_EQ(navigation->GetCurrentItem(), 172);
  page = Open(185);
  EXPECT_EQ(page->GetMenu()->GetSelection(), 0);  // the highlight starts on row 0 again
  page->OnKey(kKeyLeft);
  EXPECT_EQ(navigation->GetCurrentItem(), 183);
}

TEST_F(SatErrorTest, TheDishSummaryIsKeptForLaterVisits) {
  ref<ZelString> summary = new (pool) ZelString("No signal on port 2");
  Go(SetupSatErrorContext::kContextAutoConfig, 0, nullptr);
  SetupSatErrorContext* page = Go(SetupSatErrorContext::kContextId, 49, summary.get());
  EXPECT_EQ(Utf8Of(page->GetExplanationText()), "No signal on port 2");
  // From any other screen the stored summary shows, whatever is passed.
  ref<ZelString> other = new (pool) ZelString("ignored");
  Go(kContextMainMenu, 0, nullptr);
  page = Go(SetupSatErrorContext::kContextId, 49, other.get());
  EXPECT_EQ(Utf8Of(page->GetExplanationText()), "No signal on port 2");
  EXPECT_EQ(Utf8Of(page->GetFailureText()), "No signal on port 2");
}

TEST_F(SatErrorTest, AFinishedAcquisitionCarriesTheGuidePagesOn) {
  struct Case {
    int32_t item, subCode, itemAfter, completeAfter;
  } cases[] = {
      {184, 0, 172, 0},  // guided: the set-up goes on
      {209, 0, 2, 1},    // outside: complete, the central menu
      {208, 1, 208, 0},  // another sub-code: nothing
      {206, 0, 206, 0},  // the dish page ignores it
  };
  for (const Case& c : cases) {
    Guided(0);
    SetupSatErrorContext* page = Open(c.item);
    page->OnApgStatusFilter(EvtEvent::Make(57, static_cast<uint16_t>(c.subCode)));
    EXPECT_EQ(navigation->GetCurrentItem(), c.itemAfter) << c.item;
    EXPECT_EQ(TestSetupCompleteBits(kSetupCompleteBit1, 0) != 0, c.completeAfter != 0) << c.item;
  }
}

}  // namespace
