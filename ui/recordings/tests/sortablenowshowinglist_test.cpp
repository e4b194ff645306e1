// The sortable now-showing list over a real database: the stored order
// clamped, the change event and the stored value, the sort dialog, the
// three lists, and fetches refused once the list changed under the rows.
#include "ui/recordings/sortablenowshowinglist.h"

#include <functional>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/config/dbvxstateutil.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "ui/recordings/tests/recfixture.h"

namespace {

using L = SortableNowShowingList;
// Every recording made here lies on this one day, so only the hour passed to Finished sets two of
// them apart.
constexpr int32_t kDay = 12000;

// Runs the list against the base fixture's database, with one station and one program that all
// recordings share. The list is built fresh for each test and starts in order 0, which several
// tests rely on.
struct SortableTest : rectest::RecBox {
  ref<L> list;
  DbObjId station = DbNullObjId, program = DbNullObjId;

  void SetUp() override {
    RecBox::SetUp();
    // The base fixture's cache manager is let go and replaced by one created with the recording
    // list and the three now-showing caches, one for each sort order the tests switch between.
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool,
                           kDbCacheRecordingList | kDbCacheNowShowingByClassic | kDbCacheNowShowingByExpiration |
                               kDbCacheNowShowingByTitle,
                           0, 0, &manager);
    list = new (pool) L();
    station = LineupStation("KABC", 4);
    program = NewProgram(0, -1);
  }
  void TearDown() override {
    // The list was allocated from pool, so its reference goes before the base fixture is torn
    // down.
    list = nullptr;
    RecBox::TearDown();
  }
  // A finished recording (state 4) of the fixture's program at hour.
  DbObjId Finished(int32_t hour) {
    // Declared outside the commit so the id can be read once the transaction is over. A step that
    // fails ends the lambda with its status, which the surrounding EXPECT reports; if no recording
    // was made, the caller gets DbNullObjId.
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbProgram> p;
                ref<DbStation> st;
                if (ZelStatus s = DbProgram::Fetch(program, &p)) return s;
                if (ZelStatus s = DbStation::Fetch(station, &st)) return s;
                if (ZelStatus s = DbRecordingBase::New(5000, kDay + 30, 0, 1, 6, 4, &r)) return s;
                ref<DbShowing> showing;
                // The showing, the behavior and the part are all created inside the recording r,
                // then attached to it by their own setters.
                if (ZelStatus s = DbShowingBase::NewIn(r.get(), kDay, 1800, p, st, hour * 3600, &showing)) return s;
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
                r->SetRecordingBehavior(b.get());
                ref<DbRecordingPart> part;
                if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
                r->AddPart(part.get());
                // The recorded span equals the showing's: hour 9 starts at second 32400 and stops
                // 1800 later, at 34200.
                ZelTime start, stop;
                start.FromDaySeconds(kDay, hour * 3600);
                stop.FromDaySeconds(kDay, hour * 3600 + 1800);
                r->SetStartTime(start);
                r->SetStopTime(stop);
                return kZelOk;
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  // One run of body in a job, as the screen's retried job runs it once.
  ZelStatus Once(const std::function<ZelStatus()>& body) {
    // The guard covers a body that leaves early; doneM is set only after DbJobEnd has run, so that
    // the job is not ended a second time.
    DbJobEndGuard guard;
    DbJobBegin(pool, 1);
    ZelStatus status = body();
    DbJobEnd();
    guard.doneM = 1;
    return status;
  }
  ZelStatus FetchData(int32_t index, ref<DbRecording>* r) {
    return Once([&] { return list->FetchDataItem(index, r); });
  }
  ZelStatus FetchCurrent(int32_t index, ref<DbRecording>* r) {
    return Once([&] { return list->FetchCurrentRecordingItem(index, r); });
  }
  // Events pile up for the whole test, so callers compare running totals.
  std::vector<EvtEvent> SortEvents() { return sink->With(L::kSortEventWord); }
};

TEST_F(SortableTest, TheStoredOrderIsClampedAndSortingOffReadsClassic) {
  // LoadSortOrder hands back the raw stored value while GetSortOrder gives the clamped one: 7
  // returns 7 but sorts as 2, and -3 sorts as 0. The last case stores 2 with sorting off and comes
  // after order 1, so its 0 is neither the stored nor a leftover order.
  const struct {
    int32_t stored, enabled, order;
  } kCases[] = {{7, 1, 2}, {-3, 1, 0}, {1, 1, 1}, {2, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stored);
    ASSERT_EQ(SetNowShowingSortOrder(pool, c.stored), 0);
    EXPECT_EQ(list->LoadSortOrder(c.enabled), c.enabled ? c.stored : 0);
    EXPECT_EQ(list->GetSortOrder(), c.order);
  }
}

TEST_F(SortableTest, AChangedOrderPostsTheEventStoresItAndCountsAsABump) {
  Finished(9);
  int32_t count = 0;
  ASSERT_EQ(list->RefreshData(&count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(list->FHasRevisionBeenBumped());
  list->SetSortOrder(0);  // the current one
  EXPECT_TRUE(SortEvents().empty());

  list->SetSortOrder(2);
  ASSERT_EQ(SortEvents().size(), 1u);
  // Word 1 carries the old order and word 2 the new one.
  EXPECT_EQ(SortEvents()[0].Word(1), 0u);
  EXPECT_EQ(SortEvents()[0].Word(2), 2u);
  EXPECT_EQ(GetNowShowingSortOrder(pool), 2);
  // Changing the order resets the kept revision to -1, which is why the list counts as bumped
  // although no recording was added.
  EXPECT_EQ(list->GetRevisionData(), -1);
  EXPECT_TRUE(list->FHasRevisionBeenBumped());
  EXPECT_TRUE(LoggedText("FHasRevisionBeenBumped nRevision -1->"));
  // The stored revision stays until the rows are filled again.
  EXPECT_TRUE(list->FHasRevisionBeenBumped());
  ASSERT_EQ(list->RefreshData(&count), 0);
  EXPECT_EQ(count, 1);
  EXPECT_FALSE(list->FHasRevisionBeenBumped());
}

TEST_F(SortableTest, TheDialogSetsTheChosenOrderAndTheCurrentOneChangesNothing) {
  // The cases run in sequence on one list, each starting from the order the previous one left: 0,
  // 1, 1, 1, 2, 0. Reordering them changes what the keys reach.
  const struct {
    std::initializer_list<int32_t> keys;
    int32_t order;
  } kCases[] = {
      {{kKeyDown, kKeySelect}, 1},
      {{kKeySelect}, 1},  // the current order is highlighted
      {{}, 1},            // a time-out keeps it
      {{kKeyDown, kKeySelect}, 2},
      {{kKeyUp, kKeyUp, kKeySelect}, 0},
  };
  size_t events = 0;
  for (const auto& c : kCases) {
    int32_t before = list->GetSortOrder();
    Keys(c.keys);
    list->RunSortOrderDialog(dialogs.get());
    EXPECT_EQ(list->GetSortOrder(), c.order);
    // Only a real change posts an event, so the five cases end with three.
    if (c.order != before) events++;
    EXPECT_EQ(SortEvents().size(), events);
  }
  ASSERT_FALSE(dialogs->shown.empty());
  EXPECT_TRUE(dialogs->shown.back().Has(Res(L::kChoiceByTitle)));
}

TEST_F(SortableTest, TheTitleFollowsTheOrder) {
  const RmId kTitles[] = {L::kTitleClassic, L::kTitleExpiration, L::kTitleByTitle};
  for (int32_t order = 0; order < 3; order++) {
    list->SetSortOrder(order);
    std::string want = Res(kTitles[order]);
    // The title holds a %s for the remote text. A title without it would make replace throw, as
    // find then returns npos.
    want.replace(want.find("%s"), 2, Res(L::kRemoteWithout));
    EXPECT_EQ(list->GetTitle(pool)->Utf8(), want);
  }
}

TEST_F(SortableTest, ARecordingAddedAfterTheRefreshFailsTheFetchWithListChanged) {
  DbObjId first = Finished(9);
  for (int32_t order : {0, 1, 2}) {
    SCOPED_TRACE(order);
    list->SetSortOrder(order);
    int32_t count = 0;
    ASSERT_EQ(list->RefreshData(&count), 0);
    // This overwrites the count from RefreshData, so count - 1 below is the last row of the
    // current-recording list. Both lists need their own refresh before a fetch.
    ASSERT_EQ(list->RefreshCurrentRecording(&count), 0);
    ref<DbRecording> r;
    ASSERT_EQ(FetchData(0, &r), 0);
    EXPECT_EQ(r->GetObjectRef(), first);
    ASSERT_EQ(FetchCurrent(count - 1, &r), 0);
  }
  // Committed without a refresh, so the rows of both lists are now out of date. The order is still
  // 2 from the last pass of the loop.
  Finished(10);
  ref<DbRecording> r;
  EXPECT_EQ(FetchData(0, &r), L::kListChanged);
  EXPECT_EQ(FetchCurrent(0, &r), L::kListChanged);
  EXPECT_FALSE(r);
  EXPECT_TRUE(list->FHasRevisionBeenBumped());
  int32_t count = 0;
  ASSERT_EQ(list->RefreshData(&count), 0);
  EXPECT_EQ(count, 2);
  // Index 1 exists only after the refresh has taken in the second recording.
  EXPECT_EQ(FetchData(1, &r), 0);
  // The list-changed answer is not logged as an error.
  for (const std::string& line : Logged()) EXPECT_EQ(line.find("snsl 0x30021"), std::string::npos) << line;
}

}  // namespace
