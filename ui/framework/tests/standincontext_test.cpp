// A stand-in screen keeps the framework's own answers: the STELVIX key asks
// the hardware whether the unit has a satellite tuner.
#include "ui/framework/standincontext.h"

#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"

namespace {

class StandInTest : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
  }
  void TearDown() override {
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    UiScreenFixture::TearDown();
  }
  ref<ContextManager> manager;
};

TEST_F(StandInTest, TheStelvixKeyOnAUnitWithoutSatelliteTunerDoesNothing) {
  manager->GotoContext(40, 0, nullptr);
  ASSERT_EQ(manager->GetCurrentContextId(), 40);
  manager->GetCurrentContext()->OnKey(kKeyStelvix);
  EXPECT_EQ(manager->GetCurrentContextId(), 40);
}

}  // namespace
