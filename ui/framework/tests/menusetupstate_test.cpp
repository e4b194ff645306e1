// The box's own answers to the setup row handlers, read from a mounted
// database: the sources, the hookup choices, the toll-free number and the
// satellite configuration, and a handler that follows them.
#include <string>

#include "db/config/dbsetupphoneconfig.h"
#include "db/config/dbsetuputil.h"
#include "ui/framework/menunavigation.h"
#include "ui/framework/tests/uifixture.h"
#include "ui/framework/vismoraglobals.h"

namespace {

struct MenuSetupStateTest : uitest::UiVolume {
  void TearDown() override {
    SetHookupCable(0);
    SetHookupCableBox(0);
    SetHookupAntenna(0);
    UiVolume::TearDown();
  }
};

TEST_F(MenuSetupStateTest, TheBoxStateReadsTheSetup) {
  Standard(0);
  ref<DbSetup> setup;
  GetSetup(&setup);
  ASSERT_EQ(RemoveSignalSources(pool), 0);
  ASSERT_EQ(CreateSignalSource(pool, 3, 1, -1, 4), 0);
  ASSERT_EQ(CreateSignalSource(pool, 5, 3, -1, -1), 0);
  ref<ZelString> tollFree = new (pool) ZelString("18005551212");
  ASSERT_EQ(SetTollFreeNum(pool, tollFree.get()), 0);
  SetHookupCableBox(1);

  MenuSetupState* state = GetMenuSetupState();
  EXPECT_EQ(state->TvStandard(), 0);
  EXPECT_EQ(state->SourceCount(), 2);
  EXPECT_EQ(state->SignalType(0), 3);
  EXPECT_EQ(state->RemoteMethod(0), 4);
  EXPECT_EQ(state->Connector(1), 3);
  EXPECT_EQ(state->RemoteMethod(1), 2);  // unset
  // A source that is not there reads as unset.
  EXPECT_EQ(state->SignalType(2), 0);
  EXPECT_EQ(state->Connector(7), 0);
  EXPECT_EQ(state->TollFreeNumber(), "18005551212");
  EXPECT_EQ(state->FChoiceA(), 0);
  EXPECT_EQ(state->FChoiceB(), 1);
  EXPECT_EQ(state->FChoiceC(), 0);
  EXPECT_EQ(state->FSatConfigListed(), 0);
  EXPECT_EQ(state->FSerialControl(), 0);

  // Through the handlers: two sources, the first of type 3 and the second
  // of type 5, make 45 steps; the cable box alone leads to its provider.
  ref<NavigationMgr> navigation = new (pool) NavigationMgr(nullptr);
  InstallMenuTables(navigation.get(), state->TvStandard(), state->FSatelliteTuner());
  navigation->ResetTo(212);
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(navigation->GetSavedDepth(), 45);
  EXPECT_EQ(navigation->GetCurrentItem(), 214);
  navigation->ResetTo(221);
  navigation->GoNext(0, nullptr);
  EXPECT_EQ(navigation->GetCurrentItem(), 241);
  EXPECT_EQ(GetSetupSourceIndex(navigation.get()), 0);
  navigation->ResetTo(224);
  EXPECT_EQ(GetSetupSourceIndex(navigation.get()), 1);

  // The dial-in number is the interface globals': the toll-free one goes
  // back to the dial screen, another on to the dial format.
  ASSERT_EQ(VismoraGlobals::Init(pool), 0);
  EXPECT_EQ(state->DialInNumber(), "");
  struct {
    const char* number;
    int32_t next;
  } cases[] = {{"18005551212", 49}, {"5551234", 53}};
  for (const auto& c : cases) {
    ref<ZelString> number = new (pool) ZelString(c.number);
    GetVismoraGlobals()->SetDialInNumber(number.get());
    navigation->ResetTo(49);
    navigation->PushItem(51);
    navigation->GoNext(0, nullptr);
    EXPECT_EQ(navigation->GetCurrentItem(), c.next) << c.number;
  }

  // The welcome step follows the globals' setup-path flag.
  for (int32_t path : {0, 1}) {
    GetVismoraGlobals()->SetSetupPath(path);
    EXPECT_EQ(state->FSetupPath(), path);
    navigation->ResetTo(168);
    navigation->GoNext(0, nullptr);
    EXPECT_EQ(navigation->GetCurrentItem(), path ? 210 : 211) << path;
  }
  RemoveVismoraGlobals();
  EXPECT_EQ(state->FSetupPath(), 0) << "without globals";
}

}  // namespace
