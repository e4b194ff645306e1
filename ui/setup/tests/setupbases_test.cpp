// The parental-control pages' way out (down to the parental-controls menu,
// the re-lock question, the card messages that send them back) and the
// phone base's call states and pulsing icon; the system information rows.
#include <cstdlib>
#include <string>

#include "graphics/tests/fontmodule.h"
#include "graphics/tvfontmanager.h"
#include "pvr/recorder/pvrglobals.h"
#include "satellite/card/cammsg.h"
#include "ui/framework/contextmanager.h"
#include "ui/framework/listcontrol.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/navigationmgr.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/userbroker.h"
#include "ui/setup/setupgeneralpages.h"
#include "ui/setup/setuppcbase.h"
#include "ui/setup/setupphonebase.h"

namespace {

// A page whose way out can be observed: it answers the re-lock question from the answer field,
// counts the askings, and notes which menu item was current at that moment, which shows whether
// the navigation had already been unwound.
class ProbePC : public SetupPCBase {
 public:
  explicit ProbePC(const ContextRow* row) : SetupPCBase(row) {}
  ZelStatus Initialize() override { return SetUp(nullptr); }
  int32_t answer = 0, asked = 0, itemWhenAsked = -1;

 protected:
  int32_t AskRelock() override {
    asked++;
    // Without a context manager or a navigation manager the item stays -1, which no menu item in
    // these tests uses.
    NavigationMgr* navigation = pContextsM ? pContextsM->GetNavigationMgr() : nullptr;
    itemWhenAsked = navigation ? navigation->GetCurrentItem() : -1;
    return answer;
  }
};

// Has the shape of a context row's factory, so SetUp can put it in the row of context 56 and the
// ordinary navigation then builds a ProbePC.
ZelStatus MakeProbePC(ref<BaseContext>* out, ZelMempool* pool, const ContextRow* row) {
  *out = new (pool) ProbePC(row);
  return 0;
}

class ProbePhone : public SetupPhoneBaseContext {
 public:
  explicit ProbePhone(const ContextRow* row) : SetupPhoneBaseContext(row) {}
  using SetupPhoneBaseContext::PulseWorkingStep;
  // Sets the working step directly, so that the pulsing can be watched without a call being
  // placed.
  void Work(int32_t step) { nWorkingStepM = step; }
};

class SetupBasesTest : public uitest::UiDrawVolume {
 protected:
  void SetUp() override {
    UiDrawVolume::SetUp();
    log.reset();
    Standard(0);
    PVRGlobals::Create();
    broker = new (pool) UserBroker(pool, 0);
    // The broker is started before PVRGlobals hands it out; TearDown takes it back from there
    // before dropping the last reference held here.
    ASSERT_EQ(broker->Start(), 0);
    PVRGlobals::SetUserBroker(broker.get());
    fonttest::InstallBuiltInFaces();
    ASSERT_EQ(TvFontManagerInit(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    navigation = new (pool) NavigationMgr(manager.get());
    InstallMenuTables(navigation.get(), 0, 1);
    manager->SetNavigationMgr(navigation.get());
    // The lock-state page (item 155) plays a parental-control page.
    manager->FindContextStatus(56)->rowM.factory = MakeProbePC;
    // A global that outlives the test, so a change left by one test would make the next one's page
    // ask.
    ParentalLocksChanged = 0;
  }
  void TearDown() override {
    // The two managers refer to each other: the link is cut and the globals are cleared before
    // either reference is dropped.
    manager->SetNavigationMgr(nullptr);
    GetUiLibGlobals()->SetContextManager(nullptr);
    navigation = nullptr;
    manager = nullptr;
    if (ref<UiLibGlobals> globals = GetUiLibGlobals()) globals->SetCurrentScreen(nullptr);
    TvFontManagerShutdown();
    PVRGlobals::SetUserBroker(nullptr);
    broker = nullptr;
    UiDrawVolume::TearDown();
  }
  // Goes in by way of item 35, so that the way out has an entry to come back to. Null when the
  // page shown is not a ProbePC.
  ProbePC* OpenPage() {
    navigation->ResetTo(2);
    navigation->GotoMenuItem(35, nullptr);
    navigation->GotoMenuItem(155, nullptr);
    return dynamic_cast<ProbePC*>(manager->GetCurrentContext());
  }

  ref<ContextManager> manager;
  ref<NavigationMgr> navigation;
  ref<UserBroker> broker;
};

TEST_F(SetupBasesTest, AGlobalKeyAsksToRelockOnlyAfterAChangeWithTheLocksOff) {
  struct Case {
    int32_t changed, state, answer;
    int32_t asked, stateAfter, changedAfter;
  } cases[] = {
      {1, 2, 0, 1, 1, 2},  // yes: the locks go back on
      {1, 2, 1, 1, 2, 2},  // no: they stay off for now
      {0, 2, 0, 0, 2, 0},  // nothing confirmed: no question
      {1, 1, 0, 0, 1, 1},  // locks on already: no question
  };
  // Each case opens the page anew, because the key leaves it. In the first one a change is pending
  // (1) and the locks are off (2): answer 0 asks once, sets the state to 1 and leaves the change
  // marker at 2.
  for (const Case& c : cases) {
    ProbePC* page = OpenPage();
    ASSERT_TRUE(page);
    page->answer = c.answer;
    page->asked = 0;
    ParentalLocksChanged = c.changed;
    SetLocksState(c.state);
    page->OnKey(kKeyKelu);
    EXPECT_EQ(page->asked, c.asked);
    if (c.asked) {
      EXPECT_EQ(page->itemWhenAsked, 35);  // the pages' entries are gone first
    }
    EXPECT_EQ(GetLocksState(), c.stateAfter);
    EXPECT_EQ(ParentalLocksChanged, c.changedAfter);
    // Whatever the answer was, the key is still carried out: context 2 is on the screen.
    EXPECT_EQ(manager->GetCurrentContextId(), 2);
  }
}

TEST_F(SetupBasesTest, CardInsertedRemovedOrPasswordClearedGoBackToParentalControls) {
  for (uint32_t command : {0x080Eu, 0x080Fu, 0x0C06u}) {
    ProbePC* page = OpenPage();
    ASSERT_TRUE(page);
    ref<CamMsg> message = new (pool) CamMsg(static_cast<uint16_t>(command), 32);
    page->OnCamMessage(message.get());
    EXPECT_EQ(navigation->GetCurrentItem(), 35) << std::hex << command;
    EXPECT_EQ(manager->GetCurrentContextId(), 53);
  }
  // A command outside the three leaves the page where it is, at item 155.
  ProbePC* page = OpenPage();
  ref<CamMsg> other = new (pool) CamMsg(0x0303, 32);
  page->OnCamMessage(other.get());
  EXPECT_EQ(navigation->GetCurrentItem(), 155);
}

TEST_F(SetupBasesTest, CallEventsSetTheStatusBitsAndTheIconPulses) {
  // A copy declared before the phone, so that it outlives the context that is given its address.
  ContextRow row = *FindContextRow(104);
  ref<ProbePhone> phone = new (pool) ProbePhone(&row);
  struct Case {
    int32_t subCode, status, bits;
  } cases[] = {
      {9, 0, 1}, {10, 0, 6}, {11, 0, 6}, {7, 2, 1}, {8, 3, 1}, {12, 0, 0},
  };
  for (const Case& c : cases) {
    // Entering clears the call status: StartStep brings it to 1, the second Enter back to 0. Thus
    // the status checked after the event comes from that event and not from the case before.
    phone->Enter(nullptr, 0, nullptr);
    phone->StartStep(3);
    EXPECT_EQ(phone->GetCallStatus(), 1);
    phone->Enter(nullptr, 0, nullptr);
    EXPECT_EQ(phone->GetCallStatus(), 0);
    phone->OnConnectionEvent(c.subCode, "OK|0", 4);
    EXPECT_EQ(phone->GetCallStatus(), c.status) << c.subCode;
    EXPECT_EQ(phone->GetStatusChange(), c.bits) << c.subCode;
    EXPECT_EQ(phone->FNewStatus(), 1) << c.subCode;
  }
  // Three images, five heartbeats each.
  phone->StartStep(3);
  phone->Work(3);
  // The beat is counted before the icon is read, so the first image is seen four times; beats 5 to
  // 9 show the second, 10 to 14 the third, and beat 15 comes round to the first.
  std::string seen;
  for (int32_t beat = 0; beat < 15; beat++) {
    phone->PulseWorkingStep();
    seen += std::to_string(phone->GetIconAt(3) - 0xC001A);
  }
  EXPECT_EQ(seen, "000011111222220");
}

TEST_F(SetupBasesTest, SystemInfoRowsKeepLabelsAndValuesRowForRow) {
  ref<ListControl> labels = new (pool) ListControl(region.get(), ListLayout{Rect(0, 0, 200, 400), 20, 10, 5});
  ref<ListControl> values = new (pool) ListControl(region.get(), ListLayout{Rect(200, 0, 400, 400), 20, 10, 5});
  // The serial number is read from the environment at the call, so the same function gives the
  // number first and, once the variable is gone, the text for no value.
  setenv("IrdSerialNumber", "IRD-0042", 1);
  SystemInfoRows::AddIrdSerialNumber(labels.get(), values.get());
  unsetenv("IrdSerialNumber");
  SystemInfoRows::AddIrdSerialNumber(labels.get(), values.get());
  // The box's own version: the name of the volume's active system ("S").
  SystemInfoRows::AddSoftwareVersion(labels.get(), values.get());
  SystemInfoRows::SetVersionSource([]() -> const char* { return "7.1-test"; });
  SystemInfoRows::AddSoftwareVersion(labels.get(), values.get());
  SystemInfoRows::SetVersionSource([]() -> const char* { return nullptr; });
  SystemInfoRows::AddSoftwareVersion(labels.get(), values.get());
  // The source is shared by the whole process; left set, it would reach whatever test runs next.
  SystemInfoRows::SetVersionSource(nullptr);
  ASSERT_EQ(labels->GetItemCount(), 5);
  ASSERT_EQ(values->GetItemCount(), 5);
  // Copied into a string at once, since the reference RmGetString returns is gone at the end of
  // this statement.
  const std::string none = RmGetString(0x20226)->Utf8();
  EXPECT_EQ(values->GetString(0)->Utf8(), std::string("IRD-0042"));
  EXPECT_EQ(values->GetString(1)->Utf8(), none);
  EXPECT_EQ(values->GetString(2)->Utf8(), std::string("S"));
  EXPECT_EQ(values->GetString(3)->Utf8(), std::string("7.1-test"));
  EXPECT_EQ(values->GetString(4)->Utf8(), none);
}

}  // namespace
