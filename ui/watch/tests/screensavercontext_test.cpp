// The screensaver in a process without a database: every lookup fails and
// the screen goes to Live TV, leaving nothing behind in the pool.
#include "ui/watch/screensavercontext.h"

#include "ui/framework/contextmanager.h"
#include "ui/framework/tests/uiscreen.h"
#include "ui/framework/vismoraglobals.h"

namespace {

class ScreensaverAlone : public UiScreenFixture {
 protected:
  void SetUp() override {
    UiScreenFixture::SetUp();
    ASSERT_EQ(VismoraGlobals::Init(pool), 0);
    manager = new (pool) ContextManager(nullptr);
    GetUiLibGlobals()->SetContextManager(manager.get());
    manager->GetStatus(kContextLiveTv)->rowM.factory = manager->GetStatus(41)->rowM.factory;
  }
  void TearDown() override {
    GetUiLibGlobals()->SetContextManager(nullptr);
    manager = nullptr;
    RemoveVismoraGlobals();
    UiScreenFixture::TearDown();
  }
  ref<ContextManager> manager;
};

TEST_F(ScreensaverAlone, WithoutTheDemonstrationListItGoesToLiveTv) {
  EXPECT_EQ(FindContextRow(kContextScreensaver)->factory, MakeScreensaverContext);
  for (int32_t visit = 0; visit < 2; visit++) {
    manager->GotoContext(kContextScreensaver, 0, nullptr);
    EXPECT_EQ(manager->GetCurrentContextId(), kContextLiveTv);
  }
}

}  // namespace
