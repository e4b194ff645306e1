// The marker and boot states on the guide manager: the marker search over
// the 32 transponders from the stored one, the trouble record after a full
// round, MarkerTransponder written only when it changed, and BOOT's tuning,
// interests and its stay until the boot-level update list is complete.
#include "satellite/guide/apgbootstates.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/schema/dbapgstate.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/objboot.h"
#include "satellite/guide/objclasses.h"
#include "satellite/guide/objsmall.h"
#include "satellite/guide/tests/managerfixture.h"

namespace {

struct BootStates : apgtest::ManagerFixture<ApgAcquireMarkerState> {
  ref<ApgAcquireMarkerState>& marker = state;
  void StoreTransponder(int32_t value) {
    ASSERT_EQ(0, Commit([&]() -> ZelStatus {
      ref<DbApgState> apg;
      ZelStatus s = DbApgState::FetchByPath("/State/Apg", &apg);
      if (s == errDbNotFound) s = DbApgState::New(&apg);
      if (s == kZelOk) apg->SetMarkerTransponder(value);
      return s;
    }));
  }
  int32_t StoredTransponder() {
    int32_t value = -1;
    InJob([&]() -> ZelStatus {
      ref<DbApgState> apg;
      ZelStatus s = DbApgState::FetchByPath("/State/Apg", &apg);
      if (s == kZelOk && apg->HasMarkerTransponder()) value = apg->GetMarkerTransponder();
      return kZelOk;
    });
    return value;
  }
  // The timer after more than ten seconds on one transponder.
  void LateTimer() {
    marker->tEntryM = marker->tEntryM - ZelTime(11 * ZelTime::kNsPerSec);
    marker->OnTimer();
  }
  void Enter() {
    marker = new (pool) ApgAcquireMarkerState(manager->StateMachine(), manager.get());
    marker->Enter();
  }
};

TEST_F(BootStates, TheMarkerSearchStartsAtTheStoredTransponderAndComplainsAfterAFullRound) {
  struct Case {
    int32_t stored;  // -1: no "/State/Apg"
    uint16_t first;
  } cases[] = {{-1, 0}, {7, 7}, {40, 0}, {31, 31}};  // in this order: the first has none
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    if (c.stored >= 0) StoreTransponder(c.stored);
    seen.clear();
    Enter();
    EXPECT_EQ(iter->transponderM, c.first);
    EXPECT_EQ(iter->networkM, 0);
    EXPECT_TRUE(iter->IsInterested(0x89));
    EXPECT_FALSE(iter->IsInterested(0x81));
    marker->OnTimer();  // not ten seconds yet
    EXPECT_EQ(iter->transponderM, c.first);
    for (int32_t step = 1; step <= 32; step++) {
      LateTimer();
      ASSERT_EQ(iter->transponderM, (c.first + step) % 32) << step;
      ASSERT_EQ(Count(6), step == 32 ? 1 : 0) << step;
    }
    EXPECT_EQ(Count(1), 1 + 32) << "a progress record per tuning";
    EXPECT_EQ(marker->GetNextState().get(), marker.get()) << "no marker: stay";
  }
}

TEST_F(BootStates, AMarkerChoosesBootAndItsTransponderIsStoredOnlyWhenItChanged) {
  StoreTransponder(5);
  Enter();
  ref<ApgMarkerObject> found = new (pool) ApgMarkerObject(1, 1);
  found->markerByte2M = 9;
  marker->HandleObject(found.get());
  ref<ApgManagerState> next = marker->GetNextState();
  ASSERT_EQ(next->Kind(), kApgStateBoot);
  EXPECT_EQ(static_cast<ApgBootState*>(next.get())->nBootTransponderM, 9);
  EXPECT_EQ(StoredTransponder(), 5) << "found on the stored transponder: not written";

  Enter();
  LateTimer();
  LateTimer();
  marker->HandleObject(found.get());
  next = marker->GetNextState();
  ASSERT_EQ(next->Kind(), kApgStateBoot);
  EXPECT_EQ(StoredTransponder(), 7);

  // A poke before any marker: BOOT on transponder 0.
  Enter();
  marker->OnPoke();
  next = marker->GetNextState();
  ASSERT_EQ(next->Kind(), kApgStateBoot);
  EXPECT_EQ(static_cast<ApgBootState*>(next.get())->nBootTransponderM, 0);
}

TEST_F(BootStates, BootTunesToTheBootTransponderAndStaysWithoutACompleteList) {
  ref<ApgBootState> boot = new (pool) ApgBootState(manager->StateMachine(), manager.get(), 12);
  boot->Enter();
  EXPECT_EQ(iter->transponderM, 12);
  // Name and rating systems have no class, so the source keeps only these.
  for (uint32_t type : {0x81, 0x83, 0x85, 0x86, 0x89, 0x92}) EXPECT_TRUE(iter->IsInterested(type)) << type;
  EXPECT_FALSE(iter->IsInterested(0x8E));
  EXPECT_TRUE(boot->WantsObjectType(0x81));
  EXPECT_TRUE(boot->WantsObjectType(0x92));
  EXPECT_FALSE(boot->WantsObjectType(0x8E)) << "before the first update list";
  ASSERT_EQ(Count(1), 1);
  const EvtEvent& progress = Last(1);
  EXPECT_EQ(progress.Bytes()[22], kApgStateBoot);
  EXPECT_EQ(progress.Bytes()[25], 4);
  EXPECT_EQ(progress.Bytes()[16] << 8 | progress.Bytes()[17], 0x800);
  EXPECT_EQ(boot->GetNextState().get(), boot.get()) << "no update list, no networks";
  // A minute without a new object: the trouble record and a retune, once a
  // minute, BOOT stays.
  boot->OnTimer();
  EXPECT_EQ(Count(6), 0);
  EXPECT_EQ(Count(2), 1);
  for (int i = 0; i < 40; i++) manager->TimerTick();
  manager->nTickLastNewObjectM = manager->HeartbeatTicks() - 30;
  boot->OnTimer();
  EXPECT_EQ(Count(6), 0) << "sixty seconds are not more than sixty";
  manager->nTickLastNewObjectM = manager->HeartbeatTicks() - 31;
  boot->OnTimer();
  EXPECT_EQ(Count(6), 1);
  EXPECT_EQ(manager->SecondsWithoutNews(), 0) << "the base moved";
  EXPECT_EQ(boot->GetNextState().get(), boot.get());
}

TEST_F(BootStates, TheBootObjectGivesTheNetworksTheCarouselSumsAndTheVersionToCheck) {
  ref<ApgBootState> boot = new (pool) ApgBootState(manager->StateMachine(), manager.get(), 3);
  boot->Enter();
  manager->Networks().AddUserNetwork(5);
  ref<ApgBootObject> b = new (pool) ApgBootObject(pool, 777, 9);
  b->gpsUtcOffsetM = 18;
  b->carouselCountM = 3;
  const uint16_t hours[8] = {2, 4, 6};
  for (int i = 0; i < 8; i++) b->carouselHoursM[i] = hours[i];
  for (uint16_t id : {0, 5, 6}) {
    ref<ApgBootNetwork> n = new (pool) ApgBootNetwork();
    n->networkId = id;
    n->scid = static_cast<uint16_t>(0x100 + id);
    n->bootCycleTime = 4;
    n->status = 1;
    b->networksM.Append(n.get());
  }
  ASSERT_TRUE(boot->WantsObjectType(0x81));
  boot->HandleObject(b.get());
  EXPECT_EQ(manager->StateMachine()->idBootObjectM, 777u);
  EXPECT_EQ(manager->StateMachine()->nBootVersionM, 9);
  EXPECT_EQ(manager->nCarouselsM, 3);
  const uint16_t sums[8] = {2, 6, 12, 12, 12, 12, 12, 12};
  for (int i = 0; i < 8; i++) EXPECT_EQ(manager->aCarouselHoursM[i], sums[i]) << i;
  ASSERT_TRUE(manager->Networks().FindNetworkInfo(6));
  EXPECT_EQ(manager->Networks().FindNetworkInfo(6)->nStatusM, 1) << "not a user network";
  EXPECT_EQ(manager->Networks().FindNetworkInfo(5)->nStatusM, ApgNetworkInfo::kInterested);
  EXPECT_EQ(manager->Networks().FindNetworkInfo(0)->nStatusM, ApgNetworkInfo::kInterested) << "0 is always a user network";
  EXPECT_EQ(manager->Networks().FindNetworkInfo(5)->nScidM, 0x105);
  EXPECT_EQ(boot->GetNextState().get(), boot.get()) << "networks, but no complete boot-level list";
}

}  // namespace
