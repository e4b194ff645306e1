// Showings by station and time over StationDays named in "/Schedule" as
// the guide loader names them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

#include "db/core/dbidlist.h"
#include "db/core/dbstatus.h"
#include "db/core/dbunloader.h"
#include "db/query/dbsimplequery.h"
#include "db/query/tests/queryfixture.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "db/schema/tests/guidefixture.h"
#include "runtime/zelarray.h"

namespace {

constexpr int32_t kDay = 200;
constexpr int32_t kHour = 3600;

struct Slot {
  int32_t time, duration;  // seconds into kDay
};

struct SimpleQueryTest : schematest::GuideVolume {
  uint32_t Station() const { return stationM.idFile; }
  // A StationDay on kDay with the showings; its save names it in
  // "/Schedule" from its first start to its last end.
  DbObjId MakeDay(const std::vector<Slot>& slots) {
    ref<DbStationDay> day;
    std::unique_ptr<Vouch> vouch;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbStation> station;
                if (ZelStatus s = DbStationBase::Fetch(stationM, &station)) return s;
                if (ZelStatus s = DbStationDayBase::New(kDay, station, &day)) return s;
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(static_cast<int32_t>(slots.size()));
                for (const Slot& slot : slots) {
                  ref<DbShowing> showing;
                  if (ZelStatus s = NewShowingIn(day, kDay, slot.duration, slot.time, &showing)) return s;
                  if (ZelStatus s = day->AddShowing(showing->GetObjectRef(), slot.time)) return s;
                }
                return kZelOk;
              }),
              0);
    DbObjId id = day->GetObjectRef();
    manager->Flush();
    return id;
  }
  static ZelTime At(int32_t seconds) {
    ZelTime t;
    t.FromDaySeconds(kDay, seconds);
    return t;
  }
  static int InOtherProcess(const std::function<ZelStatus()>& body) { return querytest::InOtherProcess(body); }
  static std::vector<int32_t> Times(const ZelCoreArray& a) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < a.Count(); i++) out.push_back(static_cast<DbShowing*>(a.Get(i).get())->GetTime());
    return out;
  }
};

TEST_F(SimpleQueryTest, ShowingAtTimeAndItsReasonsForNothing) {
  // Day one 1-3h: 1-2h, 2-3h; day two 3-4h.
  MakeDay({{kHour, kHour}, {2 * kHour, kHour}});
  DbObjId second = MakeDay({{3 * kHour, kHour}});
  struct Case {
    int32_t at;
    ZelStatus status;
    int32_t flags;
    int32_t time;  // of the answer
  } cases[] = {
      {kHour + 10, 0, 0, kHour},
      {2 * kHour, 0, 0, 2 * kHour},
      {30, errDbNotFound, 2, 0},            // in the guide, nothing on
      {3 * kHour, 0, 0, 3 * kHour},         // a day's end belongs to the next
      {4 * kHour, errDbNotFound, 3, 0},     // after the guide
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    ref<DbStationDay> day;
    ref<DbShowing> showing;
    int32_t index = -1, flags = -1;
    EXPECT_EQ(Job([&] { return DbFindShowingAtTimeFlags(stationM, At(c.at), &day, &index, &showing, &flags); }),
              c.status);
    EXPECT_EQ(flags, c.flags);
    ASSERT_EQ(bool(showing), c.status == 0);
    if (showing) {
      EXPECT_EQ(showing->GetTime(), c.time);
    }
  }
  ref<DbStationDay> day;
  int32_t afterGuide = -1;
  ASSERT_EQ(Job([&] { return DbFindStationDayAtTime(Station(), At(3 * kHour), &day, &afterGuide); }), 0);
  EXPECT_EQ(day->GetObjectRef().idFile, second.idFile);
  EXPECT_EQ(afterGuide, 0);
}

TEST_F(SimpleQueryTest, SupersededShowingsAreSkippedByEveryWalk) {
  // The current day, 1-10h, sorts first; an older one, 2-12h, has 2h and
  // 6h, where the current day rules, and 11h, after it.
  MakeDay({{kHour, kHour}, {5 * kHour, kHour}, {9 * kHour, kHour}});
  MakeDay({{2 * kHour, kHour}, {6 * kHour, kHour}, {11 * kHour, kHour}});
  const std::vector<int32_t> want{kHour, 5 * kHour, 9 * kHour, 11 * kHour};
  ZelCoreArray forward(pool, 3), backward(pool, 3), range(pool, 3);
  ASSERT_EQ(Job([&] { return DbFindShowingsOfStation(Station(), At(0), 1, 10, &forward); }), 0);
  EXPECT_EQ(Times(forward), want);
  ASSERT_EQ(Job([&] { return DbFindShowingsOfStation(Station(), At(11 * kHour + 5), 0, 10, &backward); }), 0);
  EXPECT_EQ(Times(backward), want);
  ASSERT_EQ(Job([&] { return DbGetShowingsInRange(stationM, At(0), At(20 * kHour), &range, 1); }), 0);
  EXPECT_EQ(Times(range), want);
  ref<DbShowing> older;
  ASSERT_EQ(Job([&] { return DbFindNextShowing(Station(), At(kHour + 1), &older); }), 0);
  EXPECT_EQ(older->GetTime(), 5 * kHour);
}

TEST_F(SimpleQueryTest, WalksFromATime) {
  MakeDay({{kHour, kHour}, {2 * kHour, kHour}, {3 * kHour, kHour}});
  MakeDay({{12 * kHour, kHour}, {14 * kHour, kHour}});
  auto walk = [&](int32_t at, int32_t forward, int32_t max) {
    ZelCoreArray a(pool, 3);
    EXPECT_EQ(Job([&] { return DbFindShowingsOfStation(Station(), At(at), forward, max, &a); }), 0);
    return Times(a);
  };
  using V = std::vector<int32_t>;
  EXPECT_EQ(walk(2 * kHour + 10, 1, 3), (V{2 * kHour, 3 * kHour, 12 * kHour}));  // on the air counts
  EXPECT_EQ(walk(2 * kHour + 10, 0, 2), (V{kHour, 2 * kHour}));                   // ends with the one on
  EXPECT_EQ(walk(13 * kHour, 0, 10), (V{kHour, 2 * kHour, 3 * kHour, 12 * kHour}));
  EXPECT_EQ(walk(kHour, 1, 0), V{});
  EXPECT_EQ(walk(30 * kHour, 1, 5), V{});
  ref<DbShowing> next;
  ASSERT_EQ(Job([&] { return DbFindNextShowing(Station(), At(2 * kHour), &next); }), 0);
  EXPECT_EQ(next->GetTime(), 3 * kHour);
  EXPECT_EQ(Job([&] { return DbFindNextShowing(Station(), At(14 * kHour), &next); }), errDbNotFound);

  ZelCoreArray inside(pool, 3);
  ASSERT_EQ(Job([&] { return DbGetShowingsInRange(stationM, At(kHour + 60), At(14 * kHour), &inside, 0); }), 0);
  EXPECT_EQ(Times(inside), (V{2 * kHour, 3 * kHour, 12 * kHour}));
  DbIdList ids(pool);
  int runs = 0;
  ASSERT_EQ(Job([&] { return DbGetShowingIdsInRange(stationM, At(kHour + 60), At(14 * kHour + 1), &ids, 1); }, &runs), 0);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ids.Count(), 5);  // from the one on the air at the start to the one on at the end
}

// The station's schedule entries are kept for the process between the
// lookups of the day on the air; a day another process adds or deletes
// shows in the next lookup.
TEST_F(SimpleQueryTest, DayAtTimeFollowsDaysAnotherProcessAddsAndDeletes) {
  DbObjId first = MakeDay({{kHour, kHour}});
  struct Found {
    ZelStatus status;
    int32_t afterGuide;
    int32_t firstTime;  // of the day's first showing, -1 for no day
  };
  auto dayAt = [&](int32_t at) {
    Found f{0, -1, -1};
    f.status = Job([&]() -> ZelStatus {
      ref<DbStationDay> day;
      ZelStatus s = DbFindStationDayAtTime(Station(), At(at), &day, &f.afterGuide);
      if (s == kZelOk) {
        ref<DbShowing> showing;
        if (ZelStatus g = day->GetShowing(0, &showing)) return g;
        f.firstTime = showing->GetTime();
      }
      return s;
    });
    return f;
  };
  auto expect = [&](int32_t at, ZelStatus status, int32_t afterGuide, int32_t firstTime) {
    SCOPED_TRACE(at);
    Found f = dayAt(at);
    EXPECT_EQ(f.status, status);
    EXPECT_EQ(f.afterGuide, afterGuide);
    EXPECT_EQ(f.firstTime, firstTime);
  };
  expect(kHour + 1800, 0, 0, kHour);
  expect(3 * kHour + 1800, errDbNotFound, 1, -1);

  ASSERT_EQ(InOtherProcess([&] {
              MakeDay({{3 * kHour, kHour}});
              return HasFailure() ? static_cast<ZelStatus>(errDbNotFound) : static_cast<ZelStatus>(kZelOk);
            }),
            0);
  expect(3 * kHour + 1800, 0, 0, 3 * kHour);
  expect(kHour + 1800, 0, 0, kHour);

  ASSERT_EQ(InOtherProcess([&] {
              ref<DbUnloader> unloader = new (pool) DbUnloader();
              uint16_t type = 0;
              return DbDeleteObject(unloader.get(), first.idFile, &type);
            }),
            0);
  expect(kHour + 1800, errDbNotFound, 0, -1);
  expect(3 * kHour + 1800, 0, 0, 3 * kHour);
}

}  // namespace
