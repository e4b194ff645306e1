// Station days through real jobs: the showing table built from the stored
// showings and sorted, the look-ups by index and time, the writer's reserve
// and add, its own save of the Showing list, and copies that keep the table.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

#include "db/cache/dbwatchtable.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "db/schema/tests/guidefixture.h"
#include "runtime/zelassert.h"

namespace schematest {
namespace {

using Day = DbStationDayBaseData;
constexpr int32_t kDay = 100;
constexpr int32_t kHour = 3600;
constexpr DbAttrId kShowingList = 0x60012;  // StationDay.Showing: no field, kept in the table

struct Slot {
  int32_t date, time, duration;
};

// What the guide loader has while it writes: an exempt owner of this
// process whose watch on key 0 vouches for every reference.
struct Vouch {
  Vouch() : owner(DbWatchTable()->NewOwnerId()) {
    EXPECT_EQ(DbWatchTable()->Watch(owner, 0), 0);
    FsDibs::PushExempt(owner);
  }
  ~Vouch() {
    FsDibs::PopExempt();
    DbWatchTable()->FreeOwnerId(owner);
  }
  uint32_t owner;
};

struct StationDayTest : GuideVolume {
  // A stored station day on kDay whose showings are stored, and listed, in
  // the order given (as the guide writer adds them).
  DbObjId MakeDay(const std::vector<Slot>& slots, std::vector<DbObjId>* showings = nullptr) {
    ref<DbStationDay> day;
    std::unique_ptr<Vouch> vouch;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (showings) showings->clear();
                ref<DbStation> station;
                if (ZelStatus s = DbStationBase::Fetch(stationM, &station)) return s;
                if (ZelStatus s = DbStationDayBase::New(kDay, station, &day)) return s;
                vouch.reset();
                vouch = std::make_unique<Vouch>();
                day->ReserveShowings(static_cast<int32_t>(slots.size()));
                for (const Slot& slot : slots) {
                  ref<DbShowing> showing;
                  if (ZelStatus s = NewShowingIn(day, slot.date, slot.duration, slot.time, &showing)) return s;
                  if (ZelStatus s = day->AddShowing(showing->GetObjectRef(), slot.time)) return s;
                  if (showings) showings->push_back(showing->GetObjectRef());
                }
                return kZelOk;
              }),
              0);
    return day ? day->GetObjectRef() : DbNullObjId;
  }
  // From the stored object: the record the creating job made has no table.
  ref<DbStationDay> Load(DbObjId id) {
    manager->Flush();
    ref<DbStationDay> day;
    EXPECT_EQ(Job([&] { return DbStationDay::Fetch(id, &day); }), 0);
    return day;
  }
  static ZelTime At(int32_t day, int32_t seconds) {
    ZelTime t;
    t.FromDaySeconds(day, seconds);
    return t;
  }
  static int32_t TimeOf(const ref<DbShowing>& s) { return s->GetTime(); }
};

TEST_F(StationDayTest, TheTableIsBuiltFromTheStoredShowingsInStartOrder) {
  // Stored as 10:00, 08:00, 09:00, a showing of the next day at 00:30, one
  // of the day before at 00:10, and one so far ahead that its start does
  // not fit 32 bits (it must still sort last, after the next day's), and a
  // damaged one before the day's start (a difference of the two would
  // overflow against the far one).
  std::vector<DbObjId> stored;
  DbObjId id = MakeDay({{kDay, 10 * kHour, kHour},
                        {kDay, 8 * kHour, 3 * kHour},
                        {kDay, 9 * kHour, kHour / 2},
                        {kDay + 1, 1800, 600},
                        {kDay - 1, 600, 600},
                        {kDay, -100, 50},
                        {kDay + 30000, 0, 60}},
                       &stored);
  ref<DbStationDay> day = Load(id);
  ASSERT_EQ(day->GetShowingCount(), 7);
  const int32_t wantOrder[] = {5, 4, 1, 2, 0, 3, 6};
  const int32_t wantStart[] = {-100, 600, 8 * kHour, 9 * kHour, 10 * kHour, 86400 + 1800, INT32_MAX};
  const DbStationDayData* table = day->Data();
  for (int32_t i = 0; i < 7; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(day->GetShowingId(i), stored[wantOrder[i]]);
    EXPECT_EQ(table->pTableM[i].startSeconds, wantStart[i]);
  }
  ref<DbShowing> first;
  ASSERT_EQ(Job([&] { return day->GetShowing(2, &first); }), 0);
  EXPECT_EQ(TimeOf(first), 8 * kHour);
  ZelTime t;
  ASSERT_EQ(day->GetFirstStartTime(&t), 0);
  EXPECT_EQ(t.Value(), At(kDay, -100).Value());
  ASSERT_EQ(Job([&] { return day->GetLastEndTime(&t); }), 0);
  // The end is the showing's start (held to the clock's range) plus 60 s.
  EXPECT_EQ(t.Value(), At(kDay + 30000, 0).Value() + 60 * ZelTime::kNsPerSec);
}

TEST_F(StationDayTest, TheShowingOnTheAirIsTheLatestToStart) {
  // 08:00-11:00, 09:00-09:30, 10:00-11:00.
  DbObjId id = MakeDay({{kDay, 10 * kHour, kHour}, {kDay, 8 * kHour, 3 * kHour}, {kDay, 9 * kHour, kHour / 2}});
  ref<DbStationDay> day = Load(id);
  struct Case {
    int32_t second;
    ZelStatus status;
    int32_t index;
  };
  const Case cases[] = {
      {8 * kHour - 1, errDbNotFound, -1},  {8 * kHour, kZelOk, 0},           {9 * kHour, kZelOk, 1},
      {9 * kHour + 1799, kZelOk, 1},        {9 * kHour + 1800, errDbNotFound, -1},  // a gap: 08:00 not examined
      {10 * kHour, kZelOk, 2},             {11 * kHour, errDbNotFound, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    int32_t index = -1;
    ref<DbShowing> showing;
    ASSERT_EQ(Job([&] {
                DbShowingBase::Fetch(day->GetShowingId(0), &showing);  // something to release
                return ZelStatus{kZelOk};
              }),
              0);
    ZelStatus status = kZelOk;
    ASSERT_EQ(Job([&] {
                status = day->GetShowingAt(At(kDay, c.second), &index, &showing);
                return ZelStatus{kZelOk};
              }),
              0);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(showing.get() != nullptr, c.status == kZelOk);
  }
}

TEST_F(StationDayTest, AnEmptyDayHasNoTimes) {
  ref<DbStationDay> day = Load(MakeDay({}));
  EXPECT_EQ(day->GetShowingCount(), 0);
  ZelTime t(5);
  EXPECT_EQ(day->GetFirstStartTime(&t), errDbNotFound);
  EXPECT_EQ(day->GetLastEndTime(&t), errDbNotFound);
  EXPECT_EQ(t.Value(), 5);
  int32_t index = -1;
  ref<DbShowing> showing;
  EXPECT_EQ(day->GetShowingAt(At(kDay, 0), &index, &showing), errDbNotFound);
}

TEST_F(StationDayTest, StartSecondsAreComputedIn64BitsAndHeldTo32) {
  struct Case {
    int32_t day, date, time, want;
  };
  const Case cases[] = {{kDay, kDay, 1800, 1800},          {kDay, kDay + 1, 1800, 88200},
                        {kDay, kDay - 1, 500, 500},          {0, 24855, 0, 2147472000},
                        {0, 24856, 0, INT32_MAX},            {0, INT32_MAX, INT32_MAX, INT32_MAX},
                        {INT32_MIN, INT32_MAX, 0, INT32_MAX}, {kDay, kDay, INT32_MIN, INT32_MIN}};
  for (const Case& c : cases)
    EXPECT_EQ(DbStationDayShowingTimeExtractor::StartSeconds(c.day, c.date, c.time), c.want)
        << c.day << " " << c.date << " " << c.time;
}

// The guide writer's path: a detached day, room reserved, showings added.
TEST_F(StationDayTest, TheWriterAddsOnlyIntoReservedRoom) {
  ref<DbStationDay> day;
  DbStationDayBase::NewDetached(&day, pool, kDay);
  DbStationDayData* t = day->Data();
  EXPECT_EQ(day->GetStation(), DbNullObjId);
  day->ReserveShowings(0);
  day->ReserveShowings(-1);
  EXPECT_EQ(t->capacityM, 0);
  EXPECT_EQ(t->pTableM, nullptr);
  EXPECT_EQ(day->AddShowing(DbObjId{0, 1}, 60), errDbCorruptObject);

  day->ReserveShowings(3);
  ASSERT_EQ(t->capacityM, 3);
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(t->pTableM[i].idSubobject, 0);
    EXPECT_EQ(t->pTableM[i].startSeconds, DbStationDayData::kFillerStart);
  }
  t->flagsM &= ~(DbDirtyBit(4) | kDbCachedResolve);
  EXPECT_EQ(day->AddShowing(DbObjId{0, 7}, 300), 0);
  EXPECT_EQ(t->flagsM & (DbDirtyBit(4) | kDbCachedResolve), DbDirtyBit(4) | kDbCachedResolve);
  EXPECT_EQ(day->AddShowing(DbObjId{0, 8}, 100), 0);
  EXPECT_EQ(day->AddShowing(DbObjId{0, 9}, 200), 0);
  // Full: a fourth entry would be written past the table.
  EXPECT_EQ(day->AddShowing(DbObjId{0, 10}, 400), errDbCorruptObject);
  EXPECT_EQ(day->GetShowingCount(), 3);
  EXPECT_EQ(t->pTableM[1].startSeconds, 100);  // in the order of the calls

  uint32_t flags = t->flagsM;
  EXPECT_EQ(day->SetShowingId(1, DbObjId{0, 42}), 0);
  EXPECT_EQ(day->GetShowingId(1).idSubobject, 42);
  EXPECT_EQ(t->flagsM, flags);
  EXPECT_EQ(day->SetShowingId(3, DbObjId{0, 43}), errDbCorruptObject);
  EXPECT_EQ(day->SetShowingId(-1, DbObjId{0, 43}), errDbCorruptObject);

  // More room keeps what is there.
  day->ReserveShowings(2);
  EXPECT_EQ(t->capacityM, 5);
  EXPECT_EQ(t->pTableM[0].idSubobject, 7);
  EXPECT_EQ(t->pTableM[4].startSeconds, DbStationDayData::kFillerStart);
}

TEST_F(StationDayTest, CopiesGetATableOfTheSameCapacity) {
  ref<DbStationDay> detached;
  DbStationDayBase::NewDetached(&detached, pool, kDay);
  detached->ReserveShowings(5);
  ASSERT_EQ(detached->AddShowing(DbObjId{0, 3}, 10), 0);
  ASSERT_EQ(detached->AddShowing(DbObjId{0, 4}, 20), 0);
  ref<DbCachedData> copy;
  detached->Data()->Clone(&copy);
  for (int32_t round = 0; round < 3; round++) {
    ref<DbCachedData> next;
    copy->Clone(&next);
    copy = next;
  }
  const DbStationDayData* c = static_cast<const DbStationDayData*>(copy.get());
  EXPECT_EQ(c->countM, 2);
  EXPECT_EQ(c->capacityM, 5);
  EXPECT_NE(c->pTableM, detached->Data()->pTableM);
  EXPECT_EQ(c->pTableM[1].idSubobject, 4);
  EXPECT_EQ(c->pTableM[2].startSeconds, DbStationDayData::kFillerStart);
  EXPECT_EQ(c->pTableM[4].startSeconds, DbStationDayData::kFillerStart);

  // Copy-on-write of a loaded day: the writer's copy has a table of its own.
  DbObjId id = MakeDay({{kDay, 9 * kHour, 60}, {kDay, 8 * kHour, 60}});
  ref<DbStationDay> day = Load(id);
  const DbStationDayData* shared = day->Data();
  ASSERT_EQ(Job([&]() -> ZelStatus {
              day->SetStartTime(5);
              return kZelOk;
            }),
            0);
  const DbStationDayData* own = day->Data();
  ASSERT_NE(own, shared);
  EXPECT_EQ(own->capacityM, 2);
  EXPECT_EQ(own->countM, 2);
  EXPECT_NE(own->pTableM, shared->pTableM);
  EXPECT_EQ(own->pTableM[0].startSeconds, 8 * kHour);
}

TEST_F(StationDayTest, TheShowingListIsWrittenOnlyWithTheDayBit) {
  std::vector<DbObjId> stored;
  DbObjId id = MakeDay({{kDay, 10 * kHour, 60}, {kDay, 8 * kHour, 60}}, &stored);
  // Listed in the order they were added; the loaded table is sorted.
  const std::vector<int64_t> added = {Ref(stored[0]), Ref(stored[1])};
  EXPECT_EQ(StoredOwn(id, Day::kTypeCode)[kShowingList], added);
  manager->Flush();
  auto change = [&](auto edit) {
    return Commit([&]() -> ZelStatus {
      ref<DbStationDay> day;
      if (ZelStatus s = DbStationDay::Fetch(id, &day)) return s;
      edit(day.get());
      return kZelOk;
    });
  };
  ASSERT_EQ(change([](DbStationDay* d) { d->SetStartTime(3600); }), 0);
  EXPECT_EQ(StoredOwn(id, Day::kTypeCode)[kShowingList], added);
  ASSERT_EQ(change([](DbStationDay* d) { d->SetDay(kDay); }), 0);
  EXPECT_EQ(StoredOwn(id, Day::kTypeCode)[kShowingList], (std::vector<int64_t>{Ref(stored[1]), Ref(stored[0])}));
  EXPECT_EQ(StoredOwn(id, Day::kTypeCode)[Day::kAttrStartTime], std::vector<int64_t>{3600});
}

TEST_F(StationDayTest, ResolvingChecksTheRowsThenEveryShowing) {
  DbObjId id = MakeDay({{kDay, 8 * kHour, 60}});
  ASSERT_EQ(Job([&]() -> ZelStatus {
              Vouch vouch;
              ref<DbStationDay> loaded;
              if (ZelStatus s = DbStationDay::Fetch(id, &loaded)) return s;
              EXPECT_EQ(loaded->ResolveReferences(), 0);
              // A detached day's showings have no file yet: the showing
              // check refuses them once the station row has passed.
              ref<DbStation> station;
              if (ZelStatus s = DbStationBase::Fetch(stationM, &station)) return s;
              ref<DbStationDay> day;
              DbStationDayBase::NewDetached(&day, pool, kDay);
              day->SetStation(station);
              EXPECT_EQ(day->ResolveReferences(), 0);
              day->ReserveShowings(1);
              EXPECT_EQ(day->AddShowing(DbObjId{0, 7}, 0), 0);
              EXPECT_EQ(day->ResolveReferences(), errDbCorruptObject);
              return kZelOk;
            }),
            0);
}

}  // namespace
}  // namespace schematest
