// STEADY_STATE on the guide manager: the report of networks not loaded, the
// time window by the share of the volume in use, program-guide notices 6
// hours apart, and the reboot reasons of the 12-hour watch and of a deletion
// naming the boot object.
#include "satellite/guide/apgsteadystate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "runtime/zellog.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgmanager.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/objclasses.h"
#include "satellite/guide/objboot.h"
#include "satellite/guide/objsmall.h"
#include "satellite/guide/tests/managerfixture.h"

namespace {

struct Steady : apgtest::ManagerFixture<ApgSteadyState> {};

TEST_F(Steady, EnteringReportsTheNetworksNotLoaded) {
  AddNetwork(0, 2, 1);
  manager->Networks().FindNetworkInfo(0)->nStatusM = ApgNetworkInfo::kLoaded;
  Enter();
  ASSERT_EQ(Count(0), 1) << "every network loaded";
  EXPECT_EQ(Count(6), 0);

  for (uint16_t id = 1; id <= 7; id++) {
    AddNetwork(id, 2, 1);
    // Odd ids are timed out and even ones have status 6. Neither is kLoaded, so all seven count as
    // not loaded, while network 0 stays loaded.
    manager->Networks().FindNetworkInfo(id)->nStatusM = id % 2 ? ApgNetworkInfo::kTimedOut : 6;
  }
  Enter();
  ASSERT_EQ(Count(6), 1);
  const EvtEvent& e = Last(6);
  std::vector<uint16_t> listed;
  for (int i = 0; i < 6; i++) {
    // The event has six slots: big-endian ids in bytes 6 to 17 and one byte for each of them in 18
    // to 23. Slot 5, for example, uses bytes 16, 17 and 23. With seven networks missing, one finds
    // no room.
    uint16_t id = static_cast<uint16_t>(e.Bytes()[6 + 2 * i] << 8 | e.Bytes()[7 + 2 * i]);
    listed.push_back(id);
    EXPECT_EQ(e.Bytes()[18 + i], 4);
    // Network 0 is loaded and must not be listed; an unfilled slot would read as 0 too.
    EXPECT_GE(id, 1);
  }
  EXPECT_EQ(e.Bytes()[24], kApgStateSteady);
  EXPECT_EQ(e.Bytes()[25], 2);
  EXPECT_EQ(std::set<uint16_t>(listed.begin(), listed.end()).size(), 6u) << "six of the seven, each once";
}

TEST_F(Steady, TheTimeWindowFollowsTheShareInUse) {
  // The rows sit on both sides of each limit: above 95 percent the window is zero, from 91 to 95
  // it is three days, from 86 to 90 seven days, and up to 85 the longest the time type allows.
  struct Case {
    int32_t used;
    int64_t secs;
  } cases[] = {{100, 0}, {96, 0}, {95, 259200}, {91, 259200}, {90, 604800}, {86, 604800}, {85, ZelTime::kMaxDaySeconds}, {0, ZelTime::kMaxDaySeconds}};
  for (const Case& c : cases)
    EXPECT_EQ(ApgSteadyState::WindowForUsedShare(c.used).Value(), c.secs * ZelTime::kNsPerSec) << c.used;
}

TEST_F(Steady, NoticesWaitSixHoursAndTheWatchAndADeletionReboot) {
  AddNetwork(0, 2, 1);
  manager->Networks().FindNetworkInfo(0)->nStatusM = ApgNetworkInfo::kLoaded;
  Enter();
  auto notices = [&]() {
    int32_t n = 0;
    // Word 0 holds the subtype in its upper half; the notices counted here are type 23, subtype 5.
    for (const EvtEvent& e : seen) n += e.Type() == 23 && (e.Word(0) >> 16) == 5;
    return n;
  };
  state->SendPgdChanged();
  EXPECT_EQ(notices(), 0) << "within six hours of entering";
  // The last notice is moved back by six hours and one second instead of waiting. The first call
  // below then sends and starts a new period, so the second stays silent.
  state->tLastPgdEventM = state->tLastPgdEventM - ZelTime((6 * 3600 + 1) * ZelTime::kNsPerSec);
  state->SendPgdChanged();
  state->SendPgdChanged();
  EXPECT_EQ(notices(), 1);
  EXPECT_EQ(state->nPgdEventsM, 1);

  EXPECT_EQ(manager->StateMachine()->fBootRequestM, 0);
  // The count fits ticks of two seconds: 21602 of them make 43204 s, just over the 43200 s in
  // twelve hours. The last update list is then placed at tick 1, the start of that span.
  for (int i = 0; i < 21602; i++) manager->TimerTick();
  manager->nTickLastUloM = 1;
  state->PeriodicCheck();
  EXPECT_EQ(manager->StateMachine()->fBootRequestM, 1) << "no update list for twelve hours";
  EXPECT_EQ(Count(5), 1);

  // The flag is cleared so that the next reason can be seen on its own. The recorded events are
  // kept, so the count at the end is 2.
  manager->StateMachine()->fBootRequestM = 0;
  manager->StateMachine()->idBootObjectM = 4242;
  ref<ApgDeletionObject> other = new (pool) ApgDeletionObject(1, 1);
  other->isRangeM = 1;
  other->firstIdM = 10;
  other->lastIdM = 20;
  state->HandleObject(other.get());
  EXPECT_EQ(manager->StateMachine()->fBootRequestM, 0);
  // The range 10 to 20 missed the boot object's id, 4242; 10 to 5000 covers it without naming it
  // singly.
  other->lastIdM = 5000;
  state->HandleObject(other.get());
  EXPECT_EQ(manager->StateMachine()->fBootRequestM, 1) << "the deletion names the boot object";
  EXPECT_EQ(Count(5), 2);
}

TEST_F(Steady, CoverageTimesAndTheCarouselFollowTheStationsMaps) {
  AddNetwork(0, 2, 1);
  manager->Networks().FindNetworkInfo(0)->nStatusM = ApgNetworkInfo::kLoaded;
  manager->Networks().FindNetworkInfo(0)->nSecondScidM = 0x222;
  manager->nCarouselsM = 3;
  const uint16_t hours[3] = {2, 6, 12};
  for (int i = 0; i < 3; i++) manager->aCarouselHoursM[i] = hours[i];
  Enter();
  ApgSteadyState::SteadyStateNetwork* n = state->FindNetwork(0);
  ASSERT_TRUE(n);
  ZelTime now;
  now.SetNow();
  const int64_t t = now.Value() / ZelTime::kNsPerSec;
  auto at = [&](int64_t secs) { return ZelTime((t + secs) * ZelTime::kNsPerSec); };
  EXPECT_EQ(n->CompleteThrough(now).Value(), now.Value()) << "no station: now";
  state->TrackStation(n, 77, 501, 50);
  state->TrackStation(n, 78, 502, 51);
  n->pCompleteMapM->AddInterval(77, at(-600), at(3600));
  n->pIncompleteMapM->AddInterval(77, at(3600), at(3 * 3600));
  n->pCompleteMapM->AddInterval(78, at(-600), at(5 * 3600));
  // The network is complete only as far as its worst station: 77 reaches one hour and 78 five, so
  // the result is one hour. The latest end takes the maximum instead, which is 78's.
  EXPECT_EQ(n->CompleteThrough(now).Value() / ZelTime::kNsPerSec, t + 3600) << "77's first incomplete start";
  EXPECT_EQ(n->LatestEnd().Value() / ZelTime::kNsPerSec, t + 5 * 3600);
  // 77: the midpoint of its two last ends (+1 h and +3 h); 78: +5 h.
  int64_t h77 = (t + 3600 + t + 3 * 3600) / 2 / 3600, h78 = (t + 5 * 3600) / 3600;
  // Each station's end is cut to whole hours, and so is the mean. If t falls on hour H, 77 gives H
  // + 2 and 78 gives H + 5, so the result is H + 3.
  EXPECT_EQ(n->AverageEnd(now).Value() / ZelTime::kNsPerSec, (h77 + h78) / 2 * 3600);
  ZelTime times[3];
  ASSERT_EQ(state->CoverageOfNetworkZero(times), 1);
  EXPECT_EQ(times[1].Value(), n->LatestEnd().Value());

  // Complete through one hour: the first carousel (2 h) is still needed.
  state->CarouselTransition(n);
  EXPECT_EQ(n->nCarouselM, 0);
  // The mask has the seven lower carousel bits set. The pending update list below adds 0x80 and
  // makes it 0xFF.
  EXPECT_EQ(n->nCarouselMaskM, 0x7F);
  n->fUloPendingM = 1;
  state->CarouselTransition(n);
  EXPECT_EQ(n->nCarouselMaskM, 0xFF) << "an update list pending reads every carousel";
  EXPECT_EQ(iter->UpdateFilter(0x222, 0, 0xFF), 0) << "the filter holds the mask already";
}

TEST_F(Steady, ANewBootObjectExtendsTheTableAndANewSatelliteNetworkReboots) {
  AddNetwork(0, 2, 1);
  manager->Networks().FindNetworkInfo(0)->nStatusM = ApgNetworkInfo::kLoaded;
  AddNetwork(9, 2, 1);  // not in the next boot object: dropped
  Enter();
  auto boot = [&](std::vector<uint16_t> ids) {
    ref<ApgBootObject> b = new (pool) ApgBootObject(pool, 4242, 3);
    for (uint16_t id : ids) {
      ref<ApgBootNetwork> n = new (pool) ApgBootNetwork();
      n->networkId = id;
      // The SCID is derived from the id, so each network has its own and network 0 is expected to
      // change to 0x300.
      n->secondScid = static_cast<uint16_t>(0x300 + id);
      b->networksM.Append(n.get());
    }
    return b;
  };
  state->HandleObject(boot({0, 5}).get());
  EXPECT_EQ(manager->StateMachine()->fBootRequestM, 0) << "network 5 only extends the table";
  EXPECT_TRUE(manager->Networks().FindNetworkInfo(5));
  EXPECT_FALSE(manager->Networks().FindNetworkInfo(9));
  EXPECT_EQ(manager->StateMachine()->idBootObjectM, 4242u);
  EXPECT_EQ(manager->StateMachine()->nBootVersionM, 3);
  ASSERT_TRUE(state->FindNetwork(0));
  EXPECT_EQ(state->FindNetwork(0)->nScidM, 0x300) << "the followed network takes the new second SCID";
  // This object has the same id and version as the one before, so the reboot follows from the
  // added network 2 and not from a change of version.
  state->HandleObject(boot({0, 5, 2}).get());
  EXPECT_EQ(manager->StateMachine()->fBootRequestM, 1) << "a new satellite network";
  EXPECT_EQ(Count(5), 1);
}

}  // namespace
