// FAST_LOAD on the guide manager: network 0 first, each network by its
// tuning mode (skipped for 0 and 3, and by a poke), the time-out without a
// new object from the boot cycle time, logged once, and the hand-over when
// no network is left.
#include "satellite/guide/apgfastloadstate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <vector>

#include "runtime/zellog.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/objclasses.h"
#include "satellite/guide/objsmall.h"
#include "satellite/guide/tests/managerfixture.h"

namespace {

struct FastLoad : apgtest::ManagerFixture<ApgFastLoadState> {};

TEST_F(FastLoad, TheLimitIsTwentyBootCyclesAtLeastEleven) {
  // The limit is 20 times the boot cycle time but not under 11 seconds: 3 gives 60 and 1 gives 20,
  // while 0 would give 0 and is raised to 11.
  struct Case {
    uint16_t cycle;
    int64_t secs;
  } cases[] = {{0, 11}, {3, 60}, {4, 80}, {1, 20}};
  for (const Case& c : cases) {
    ref<ApgNetworkInfo> n = new (pool) ApgNetworkInfo(1);
    n->nBootCycleTimeM = c.cycle;
    EXPECT_EQ(ApgFastLoadState::TimeoutSecs(n.get()), c.secs) << c.cycle;
  }
  // Without a network the lower bound applies, as it does for a cycle time of 0.
  EXPECT_EQ(ApgFastLoadState::TimeoutSecs(nullptr), 11);
}

TEST_F(FastLoad, NetworkZeroFirstThenTheOthersByTuningMode) {
  // The arguments are the id, the tuning mode and the transponder. Network 0 is added last, so
  // finding it first below cannot come from the order of adding.
  AddNetwork(5, 1, 0x15);
  AddNetwork(7, 0, 0x17);
  AddNetwork(9, 3, 0x19);
  AddNetwork(0, 2, 0x10);
  Enter();
  ASSERT_TRUE(state->pCurrentNetworkM);
  EXPECT_EQ(state->pCurrentNetworkM->nNetworkIdM, 0);
  EXPECT_EQ(iter->networkM, 0);
  EXPECT_EQ(iter->transponderM, 0x10);
  EXPECT_TRUE(iter->IsInterested(0x84));
  EXPECT_FALSE(iter->IsInterested(0x81));
  EXPECT_EQ(Count(1), 1);

  // Pokes skip the tuned networks; 7 (mode 0) and 9 (mode 3) post and are
  // passed over untuned, in whatever order the table holds them; 5 (mode 1)
  // is tuned on its own network.
  int32_t pokes = 0;
  // The bound of 10 ends the loop if the state never runs out of networks; the check on pokes
  // afterwards then fails instead of the test hanging.
  for (; state->pCurrentNetworkM && pokes < 10; pokes++) {
    EXPECT_EQ(state->GetNextState().get(), state.get()) << "a network still loading";
    state->OnPoke();
  }
  // One poke leaves network 0 and one leaves network 5. Networks 7 and 9 need none, since picking
  // the next network passes over them at once.
  EXPECT_EQ(pokes, 2);
  // Still the tuning of network 5: neither a skipped network nor running out of networks moves the
  // iterator.
  EXPECT_EQ(iter->networkM, 5);
  EXPECT_EQ(iter->transponderM, 0x15);
  EXPECT_EQ(Status(0), ApgFastLoadState::kSkippedByPoke);
  EXPECT_EQ(Status(5), ApgFastLoadState::kSkippedByPoke);
  EXPECT_EQ(Status(7), ApgFastLoadState::kSkippedMode0);
  EXPECT_EQ(Status(9), ApgFastLoadState::kSkippedMode3);
  EXPECT_EQ(Count(1), 4) << "a progress record per network picked";
  EXPECT_EQ(state->nNetworksStartedM, 4);
  EXPECT_EQ(state->fNoMoreNetworksM, 1);
  // With no network left the state has taken back both its filters and its interest in type 0x84.
  EXPECT_FALSE(iter->HasFilters());
  EXPECT_FALSE(iter->IsInterested(0x84));
}

TEST_F(FastLoad, ANetworkTimesOutWithoutNewObjectsAndOnlyTheFirstIsLogged) {
  // The fourth argument is the boot cycle time: 20 times 3 gives the 60 seconds, and 0 falls to
  // the lower bound.
  AddNetwork(0, 2, 1, 3);  // 60 seconds
  AddNetwork(4, 2, 2, 0);  // 11 seconds
  Enter();
  // Moves the heartbeat far enough on that the subtractions of 30 and 31 ticks below stay above
  // zero.
  for (int i = 0; i < 40; i++) manager->TimerTick();
  // A tick counts as two seconds: 30 ticks are exactly 60 seconds and do not yet time out, while
  // 31 ticks are 62 and do. The limit itself is still allowed.
  manager->nTickLastNewObjectM = manager->HeartbeatTicks() - 30;
  state->OnTimer();
  EXPECT_EQ(Status(0), ApgNetworkInfo::kInterested) << "sixty seconds are within the limit";
  manager->nTickLastNewObjectM = manager->HeartbeatTicks() - 31;
  state->OnTimer();
  EXPECT_EQ(Status(0), ApgNetworkInfo::kTimedOut);
  ASSERT_TRUE(state->pCurrentNetworkM);
  EXPECT_EQ(state->pCurrentNetworkM->nNetworkIdM, 4);
  // Moving on restarts the clock. Otherwise network 4 would inherit the 62 silent seconds and time
  // out at once against its limit of 11.
  EXPECT_EQ(manager->SecondsWithoutNews(), 0);
  // Six ticks are 12 seconds, just over the 11 of network 4.
  manager->nTickLastNewObjectM = manager->HeartbeatTicks() - 6;
  state->OnTimer();
  EXPECT_EQ(Status(4), ApgNetworkInfo::kTimedOut);
  EXPECT_TRUE(logs->Saw("Timed out fast-loading network 0, SCID 100, Freq 1"));
  // Network 4 has timed out too, so the single line counted below shows that its message was held
  // back. The marker makes sure the log has caught up first.
  ZelLog(0, priinfo, "test", "after the time-outs");
  ASSERT_TRUE(logs->Saw("after the time-outs"));
  EXPECT_EQ(logs->Count("Timed out fast-loading", 0, 0), 1);
  EXPECT_EQ(state->fNoMoreNetworksM, 1);
  // One for each of the three OnTimer calls; the 40 manager ticks before them add nothing.
  EXPECT_EQ(Count(2), 3) << "the stream counters on every tick";
}

TEST_F(FastLoad, AnUpdateListNamingAnotherBootVersionAsksForAReboot) {
  struct Case {
    uint16_t listed;
    int32_t reboot;
  } cases[] = {{3, 0}, {4, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    // The cases share one fixture, so the records seen and the boot request of the case before
    // must go, or the second case could pass on leftovers.
    seen.clear();
    manager->StateMachine()->fBootRequestM = 0;
    manager->StateMachine()->idBootObjectM = 777;
    // The boot object is held complete at version 3. A list value of 3 therefore agrees with the
    // cache, and 4 names a version the cache does not have.
    manager->IdCache()->NoteComplete(777, 3);
    AddNetwork(0, 2, 1);
    Enter();
    ref<ApgUpdateListObject> ulo = new (pool) ApgUpdateListObject(pool, 900, 1);
    ulo->networkIdM = 0;
    ulo->listValueM = c.listed;
    state->HandleObject(ulo.get());
    // Receiving the list only raises this flag, even when the versions agree; the request for a
    // reboot is checked after GetNextState.
    EXPECT_EQ(state->fNewUloSeenM, 1);
    ref<ApgManagerState> next = state->GetNextState();
    ASSERT_TRUE(next);
    // Every network done: PREP_SETUP, unless the reboot replaces this state.
    EXPECT_EQ(next->Kind(), c.reboot ? kApgStateFastLoad : kApgStatePrepSetup);
    EXPECT_EQ(manager->StateMachine()->fBootRequestM, c.reboot);
    EXPECT_EQ(Count(7), c.reboot);
    EXPECT_EQ(state->fNewUloSeenM, c.reboot) << "kept only while the reboot is pending";
  }
}

}  // namespace
