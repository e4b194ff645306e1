// The media registry on a real thread group: one registry per process, its
// counted fields and the uncounted proxy target.
#include "media/clips/mediaglobals.h"

#include <gtest/gtest.h>

#include "events/evtpipe.h"
#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

// The registry, the thread and every object a test makes depend on the pool, so teardown runs in
// reverse: registry, main thread, current pool, and the pool's own destructor last.
struct RegistryTest : ::testing::Test {
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("registry", 1 << 20, nullptr, &pool), 0);
    main = ZelThread::CreateMainThread(pool, "registry_test");
    ZelThread::SetCurrentPool(pool);
  }
  void TearDown() override {
    DestroyMediaGlobals();
    ZelCore::Unref(main);
    ZelThread::SetCurrentPool(nullptr);
    pool->~ZelMempool();
  }
  ref<ZelCore> Object() { return new (pool) ZelCore(kOwnerExecutive); }
};

TEST_F(RegistryTest, WithoutARegistryEveryGetterIsNull) {
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  EXPECT_FALSE(globals);
  ASSERT_EQ(CreateMediaGlobals(), 0);
  GetMediaGlobals(&globals);
  ASSERT_TRUE(globals);
  // The reference starts non-null on purpose. A getter that left its argument alone when the slot
  // is empty would pass with a null one, but fails here.
  ref<ZelCore> player = Object();
  ASSERT_TRUE(player);
  globals->GetSoundPlayer(&player);
  EXPECT_FALSE(player);
}

TEST_F(RegistryTest, ASecondCreateKeepsTheFirstRegistryAndItsContents) {
  ASSERT_EQ(CreateMediaGlobals(), 0);
  ref<MediaGlobals> first;
  GetMediaGlobals(&first);
  ref<ZelCore> manager = Object();
  first->SetVideoManager(manager);
  ASSERT_EQ(CreateMediaGlobals(), 0);
  ref<MediaGlobals> second;
  GetMediaGlobals(&second);
  EXPECT_EQ(first.get(), second.get());
  ref<ZelCore> got;
  // Reads back through GetVideoGuts what SetVideoManager stored: both names reach the same slot.
  second->GetVideoGuts(&got);
  EXPECT_EQ(got.get(), manager.get());
  // Cleared at shutdown: the registry's reference is gone with it.
  got = nullptr;
  // The count is taken after got is cleared, so the drop of one below can only be the registry's
  // own reference.
  int32_t held = manager->RefCount();
  second->SetVideoManager(nullptr);
  EXPECT_EQ(manager->RefCount(), held - 1);
  second->GetVideoManager(&got);
  EXPECT_FALSE(got);
}

TEST_F(RegistryTest, ServicesInOrderAndFourNullsClearThem) {
  ASSERT_EQ(CreateMediaGlobals(), 0);
  ref<MediaGlobals> g;
  GetMediaGlobals(&g);
  ref<ZelCore> s[4] = {Object(), Object(), Object(), Object()};
  g->SetVideoServices(s[0], s[1], s[2], s[3]);
  ref<ZelCore> out[4];
  g->GetVideoServices(&out[0], &out[1], &out[2], &out[3]);
  for (int i = 0; i < 4; i++) EXPECT_EQ(out[i].get(), s[i].get()) << i;
  g->SetVideoServices(nullptr, nullptr, nullptr, nullptr);
  g->GetVideoServices(&out[0], &out[1], &out[2], &out[3]);
  for (int i = 0; i < 4; i++) {
    EXPECT_FALSE(out[i]) << i;
    // The second get has overwritten out with nulls, so a count of 1 means that only s still
    // refers to the object.
    EXPECT_EQ(s[i]->RefCount(), 1) << i;
  }
  ref<OnNow> none;
  g->GetOnNow(&none);
  EXPECT_FALSE(none);
}

TEST_F(RegistryTest, TheProxyTargetIsTheLastOneSetAndNotKeptAlive) {
  ASSERT_EQ(CreateMediaGlobals(), 0);
  ref<MediaGlobals> g;
  GetMediaGlobals(&g);
  ref<EvtPipeElem> a = new (pool) EvtPipeElem(nullptr, "a");
  ref<EvtPipeElem> b = new (pool) EvtPipeElem(nullptr, "b");
  g->SetProxyEventTarget(a);
  g->SetProxyEventTarget(b);
  EXPECT_EQ(g->GetProxyEventTarget(), b.get());
  // The 1 is the test's own reference b. A registry that counted its target would make it 2, as it
  // does for tags below.
  EXPECT_EQ(b->RefCount(), 1);
  ref<ZelCore> tags = Object();
  g->SetTagManager(tags);
  EXPECT_EQ(tags->RefCount(), 2);
  // Drops the process's reference only. g still holds the object, yet GetMediaGlobals already
  // answers null.
  DestroyMediaGlobals();
  ref<MediaGlobals> gone;
  GetMediaGlobals(&gone);
  EXPECT_FALSE(gone);
  g = nullptr;  // the last holder: the registry drops what it held
  EXPECT_EQ(tags->RefCount(), 1);
}

}  // namespace
