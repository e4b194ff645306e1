// The to-do list over recordings stored under "/Recording/Active".
#include <gtest/gtest.h>

#include <vector>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/core/dbstatus.h"
#include "db/query/dbtodolistquery.h"
#include "db/query/tests/queryfixture.h"
#include "db/schema/dbrecording.h"

namespace {

using reclisttest::RecordingShape;

// Keeps recordings whose showing starts at an odd hour; answers 2 for a
// keep, which must count like 1.
int32_t OddHours(DbRecording* recording, DbRecordingBehavior*, void* calls) {
  // The datum must point to an int32_t, since it is written through without a null check.
  ++*static_cast<int32_t*>(calls);
  ref<DbShowing> showing;
  // A failed read of the showing rejects the recording instead of failing the query.
  if (recording->GetShowingObject(&showing)) return 0;
  return (showing->GetTime() / 3600) % 2 ? 2 : 0;
}
// Rejects whatever it is given and ignores its datum, so it can be passed with a null one.
int32_t Nothing(DbRecording*, DbRecordingBehavior*, void*) { return 0; }

struct ToDoListTest : reclisttest::RecListVolume {
  void SetUp() override {
    reclisttest::RecListVolume::SetUp();
    // The base fixture's manager is let go and destroyed first, so that the one created here, with
    // the poll task and the recording list, takes its place.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCachePollTask | kDbCacheRecordingList, 0, 1, &manager);
  }
  // Scheduled recordings (class '4') at hours 1 .. n, in name order.
  std::vector<DbObjId> Scheduled(int32_t n) {
    std::vector<DbObjId> ids;
    // ids[h - 1] starts at hour h, so even positions in the vector hold the odd hours.
    for (int32_t h = 1; h <= n; h++) ids.push_back(NewRecording({.state = 6, .second = h * 3600}));
    return ids;
  }
  // Without a listener the query is not started; the test drives it through Walk.
  ref<DbToDoListQueryImpl> Make(DbToDoListFilter filter, void* datum, EvtPipeElem* listener = nullptr) {
    return DbToDoListQueryImpl::Create(pool, listener, 5, 1, 0, 1, 0, filter, datum);
  }
  // Every item from FetchFirst on in direction, then back again.
  static ZelStatus Walk(DbToDoListQueryImpl* q, std::vector<DbObjId>* down, std::vector<DbObjId>* up) {
    return Job([&]() -> ZelStatus {
      // Cleared inside the job, so a repeated run of the body does not append to the results of an
      // earlier one.
      down->clear();
      up->clear();
      ref<DbQueryItem> item;
      if (ZelStatus s = q->FetchFirst(&item)) return s;
      ref<DbQueryItem> last = item;
      while (item) {
        down->push_back(static_cast<DbToDoListQueryItem*>(item.get())->recordingM);
        last = item;
        // A fresh reference for each step: at the end of the list errDbNotFound leaves it null,
        // which ends the loop. Other errors are returned to the test.
        ref<DbQueryItem> next;
        ZelStatus s = q->FetchNext(item.get(), 1, &next);
        if (s && s != errDbNotFound) return s;
        item = next;
      }
      // The way back starts from the last item itself, so that one appears in both lists: A, B, C
      // down gives C, B, A up.
      for (item = last; item;) {
        up->push_back(static_cast<DbToDoListQueryItem*>(item.get())->recordingM);
        ref<DbQueryItem> prev;
        ZelStatus s = q->FetchNext(item.get(), -1, &prev);
        if (s && s != errDbNotFound) return s;
        item = prev;
      }
      return kZelOk;
    });
  }
};

TEST_F(ToDoListTest, MissingOrEmptyDirectoryAndARejectingFilterGiveNothing) {
  std::vector<DbObjId> down, up;
  // The temporary query lives until the end of the full expression, so the raw pointer stays valid
  // throughout Walk.
  EXPECT_EQ(Walk(Make(nullptr, nullptr).get(), &down, &up), errDbNotFound);
  NewRecording({.state = 4, .second = 100});  // class '1' only
  EXPECT_EQ(Walk(Make(nullptr, nullptr).get(), &down, &up), errDbNotFound);
  Scheduled(2);
  EXPECT_EQ(Walk(Make(Nothing, nullptr).get(), &down, &up), errDbNotFound);
}

// States 4 and 5 share class '1' and never appear; the others come in
// class order ('2' state 7, '3' state 3, '4' state 6).
TEST_F(ToDoListTest, LeavesOutClassOneAndKeepsNameOrderBothWays) {
  // Start times run against the class order: the earliest recording, at 100, must come last and
  // the one at 500 first, so sorting by time would fail.
  DbObjId scheduled = NewRecording({.state = 6, .second = 100});
  NewRecording({.state = 4, .second = 200});
  DbObjId running = NewRecording({.state = 3, .second = 300});
  NewRecording({.state = 5, .second = 400});
  DbObjId seven = NewRecording({.state = 7, .second = 500});
  std::vector<DbObjId> down, up;
  ASSERT_EQ(Walk(Make(nullptr, nullptr).get(), &down, &up), 0);
  EXPECT_EQ(down, (std::vector<DbObjId>{seven, running, scheduled}));
  EXPECT_EQ(up, (std::vector<DbObjId>{scheduled, running, seven}));
}

// A filter's non-zero result keeps a recording in FetchNext as it does in
// FetchFirst, in both directions.
TEST_F(ToDoListTest, FilterSkipsRejectedRecordingsInBothDirections) {
  // Hours 1 to 6 leave 1, 3 and 5. The rejected hour 6 at the end makes the forward walk skip a
  // recording and then find nothing more.
  std::vector<DbObjId> ids = Scheduled(6);
  int32_t calls = 0;
  std::vector<DbObjId> down, up;
  ASSERT_EQ(Walk(Make(OddHours, &calls).get(), &down, &up), 0);
  EXPECT_EQ(down, (std::vector<DbObjId>{ids[0], ids[2], ids[4]}));
  EXPECT_EQ(up, (std::vector<DbObjId>{ids[4], ids[2], ids[0]}));
  EXPECT_GT(calls, 0);
}

TEST_F(ToDoListTest, RunsOnTheTaskManagerAndHandsOutRecordingsByIndex) {
  std::vector<DbObjId> ids = Scheduled(3);
  ref<EvtPipeControl> control = new (pool) EvtPipeControl();
  ref<querytest::Listener> listener = new (pool) querytest::Listener(control.get());
  // Subscribed before the query exists, so that no event it sends can be missed.
  listener->Subscribe(kDbQueryEventType);
  ref<DbToDoListQueryImpl> q = Make(nullptr, nullptr, listener.get());
  q->SetActive(0, 3);
  // Rows are filled on the task manager, so reading them by index has to wait until the query has
  // settled.
  ASSERT_TRUE(listener->UntilSettled());
  for (int32_t i = 0; i < 3; i++) {
    ref<DbRecording> r = q->GetRecording(i);
    ASSERT_TRUE(r) << i;
    EXPECT_EQ(r->GetObjectRef(), ids[i]);
  }
  // An index just past the rows or below zero gives a null reference.
  EXPECT_FALSE(q->GetRecording(3));
  EXPECT_FALSE(q->GetRecording(-1));
  // Three rows hold the whole list, so the window touches both ends at once.
  EXPECT_TRUE(q->FAtStart());
  EXPECT_TRUE(q->FAtEnd());
  q->Stop();
}

}  // namespace
