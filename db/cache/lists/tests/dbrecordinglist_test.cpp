// The recording list on an image: reload from the directory's names, lazy
// fill, key order, the bisections and the range iterators.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/core/dbstatus.h"
#include "mfs/fsinit.h"

namespace reclisttest {
namespace {

struct RecordingListTest : RecListVolume {
  std::vector<int32_t> States() {
    std::vector<int32_t> v;
    for (int32_t i = 0; i < listM->GetEntryCount(); i++) v.push_back(listM->EntryAt(i).state);
    return v;
  }
};

TEST_F(RecordingListTest, ManagerHandsOutAnEmptyListThatAnswersNotFound) {
  logtest::BoundSocket sink("/dev/log");
  DbRecordingList* list = List();
  ASSERT_TRUE(list);
  EXPECT_STREQ(list->GetName(), "DbRecordingList");
  EXPECT_EQ(list->GetEntryCount(), 0);
  EXPECT_EQ(list->GetCapacity(), 20);
  ref<DbRecordingListItem> item;
  EXPECT_EQ(list->GetFirstScheduled(&item), errDbNotFound);
  ref<DbRecordingList::Iterator> it = list->GetRecordingsOnTunerInRange(At(kDay, 0), At(kDay + 1, 0));
  EXPECT_FALSE(it->FValid());
  EXPECT_EQ(it->GetError(), errDbNotFound);
  EXPECT_EQ(list->GetRecordingById(5, &item), errDbNotFound);
  std::vector<std::string> logged = Records(sink);
  EXPECT_TRUE(Has(logged, "Db", "RecList:GetFirstScheduled:DbNotFound"));
  EXPECT_TRUE(Has(logged, "Db", "RecList:GetRecordingsOnTunerInRange:DbNotFound"));
  EXPECT_TRUE(Has(logged, "Db", "RecList:GetRecordingById:DbNotFound"));
}

// Names alone: the state read back from the rank digit, day and second
// from the name, the id from the directory entry, nothing else filled. A
// rank-5 name reads back as a state of rank 5, so its key keeps its place.
TEST_F(RecordingListTest, ReloadReadsNamesAndKeysAgreeWithTheirPlace) {
  uint32_t a = MakeSubRec(1).idFile, b = MakeSubRec(2).idFile;
  LinkActive("1:12000:03600:77", a);
  LinkActive("5:12001:00010:78", b);
  logtest::BoundSocket sink("/dev/log");
  DbRecordingList* list = List();
  ASSERT_EQ(list->GetEntryCount(), 2);
  const DbRecordingListEntry& first = list->EntryAt(0);
  EXPECT_EQ(first.state, 4);
  EXPECT_EQ(first.showingDay, 12000);
  EXPECT_EQ(first.showingSeconds, 3600);
  EXPECT_EQ(first.recordingId, a);
  EXPECT_EQ(first.duration, -1);
  EXPECT_EQ(first.startPadding, 0);
  for (int32_t i = 0; i < 2; i++) {
    std::string key = list->GetEntryKey(list->EntryAt(i))->Utf8();
    EXPECT_EQ(key[0], i == 0 ? '1' : '5') << key;
  }
  EXPECT_LT(DbRecordingListCompareEntries(list->EntryAt(0), list->EntryAt(1)), 0);
  // The search meets the rank-5 entry: not a state it expects.
  ref<DbRecordingListItem> item;
  EXPECT_EQ(list->GetFirstScheduled(&item), errDbNotFound);
  EXPECT_TRUE(Has(Records(sink), "RecordingList", "Err errDbNotFound at line 639"));
}

TEST_F(RecordingListTest, CapacityLeavesAFifthOrAtLeastTwentyFree) {
  uint32_t fsid = MakeSubRec(1).idFile;
  struct Case {
    int names;
    int capacity;
  };
  int linked = 0;
  for (Case c : {Case{10, 30}, Case{100, 120}}) {
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                for (; linked < c.names; linked++) {
                  char path[64];
                  snprintf(path, sizeof path, "/Recording/Active/4:12000:%05d:%d", linked, linked);
                  if (ZelStatus s = NmPath::LinkMakingDirectories(pool, path, fsid)) return s;
                }
                return kZelOk;
              }),
              0);
    ASSERT_EQ(manager->recordingListM->MarkChanged(), 0);
    DbRecordingList* list = List();
    EXPECT_EQ(list->GetEntryCount(), c.names);
    EXPECT_EQ(list->GetCapacity(), c.capacity);
  }
}

TEST_F(RecordingListTest, KeysSortByRankThenTimeThenIdText) {
  auto entry = [](int32_t state, int32_t second, uint32_t id) {
    DbRecordingListEntry e{};
    e.state = static_cast<uint8_t>(state);
    e.showingDay = kDay;
    e.showingSeconds = second;
    e.recordingId = id;
    return e;
  };
  struct Case {
    DbRecordingListEntry a, b;
    int sign;
  };
  const Case cases[] = {
      {entry(6, 100, 100), entry(6, 100, 99), -1},  // "100" before "99"
      {entry(5, 100, 1), entry(4, 900, 1), -1},     // 4 and 5 share rank 1
      {entry(7, 900, 1), entry(3, 100, 1), -1},     // rank 2 before rank 3
      {entry(6, 100, 1), entry(3, 900, 1), 1},      // scheduled after running
      {entry(6, 100, 1), entry(6, 100, 1), 0},
  };
  for (const Case& c : cases) {
    int got = DbRecordingListCompareEntries(c.a, c.b);
    EXPECT_EQ(got < 0 ? -1 : (got > 0 ? 1 : 0), c.sign);
  }
}

// Started recordings key on their actual start, the others on the padded
// showing start; the first scheduled one is found by state and each
// recording at its own index through its key.
TEST_F(RecordingListTest, FindsFirstScheduledAndEachRecordingByKey) {
  std::vector<DbObjId> ids = {
      NewRecording({.state = 4, .second = 100}),  NewRecording({.state = 5, .second = 200}),
      NewRecording({.state = 7, .second = 50}),   NewRecording({.state = 3, .second = 10, .startLate = 5}),
      NewRecording({.state = 6, .second = 4000}), NewRecording({.state = 6, .second = 7000, .startPadding = 120}),
  };
  DbRecordingList* list = List();
  EXPECT_EQ(States(), (std::vector<int32_t>{4, 4, 7, 3, 6, 6}));
  ref<DbRecordingListItem> item;
  ASSERT_EQ(Job([&] { return list->GetFirstScheduled(&item); }), 0);
  EXPECT_EQ(item->GetIndex(), 4);
  EXPECT_EQ(item->GetRecordingRef(), ids[4]);
  for (size_t i = 0; i < ids.size(); i++) {
    ASSERT_EQ(Job([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::Fetch(ids[i], &r)) return s;
                return list->GetItemForRecording(r.get(), &item);
              }),
              0);
    EXPECT_EQ(item->GetIndex(), static_cast<int32_t>(i));
    EXPECT_EQ(item->GetRecordingRef(), ids[i]);
  }
  // Filling the second one told its real state; its place stays.
  EXPECT_EQ(States(), (std::vector<int32_t>{4, 5, 7, 3, 6, 6}));
  EXPECT_EQ(list->GetEntryKey(list->EntryAt(3))->Utf8(), "3:12000:00015:" + std::to_string(ids[3].idFile));
  EXPECT_EQ(list->GetEntryKey(list->EntryAt(5))->Utf8(), "4:12000:06880:" + std::to_string(ids[5].idFile));
}

TEST_F(RecordingListTest, AnEntryIsFilledOnFirstReadFromItsObjects) {
  DbObjId done = NewRecording({.state = 5, .second = 3600, .startLate = 30, .stopLate = 90});
  DbObjId later = NewRecording({.state = 6, .second = 9000});
  DbRecordingList* list = List();
  ASSERT_EQ(list->EntryAt(0).duration, -1);
  ref<DbRecordingListItem> item;
  ASSERT_EQ(Job([&] { return list->GetRecordingById(done.idFile, &item); }), 0);
  EXPECT_EQ(item->GetState(), 5);
  EXPECT_EQ(item->GetIndex(), 0);
  EXPECT_EQ(item->GetDiskBehavior(), 1);
  EXPECT_EQ(item->GetUsedBy(), 1);
  EXPECT_EQ(item->GetRecordQuality(), 100);
  EXPECT_EQ(item->GetStationRef(), stationM);
  EXPECT_EQ(item->GetProgramRef(), programM);
  EXPECT_EQ(item->GetProgramSourceRef(), DbNullObjId);
  // The paddings hold the actual lead and overrun.
  EXPECT_EQ(item->GetStartPadding(), -30);
  EXPECT_EQ(item->GetEndPadding(), 90);
  EXPECT_EQ(item->GetPaddedStartTime(), At(kDay, 3630));
  EXPECT_EQ(item->GetPaddedEndTime(), At(kDay, 3600 + 1800 + 90));
  EXPECT_EQ(item->GetExpirationTime(), At(kDay + 30, 0));
  EXPECT_EQ(list->EntryAt(1).duration, -1);  // the other waits for its reader
  EXPECT_EQ(later.idFile, list->EntryAt(1).recordingId);
}

// A complete recording that began before the range and ran through it
// stands before the scheduled ones: the tuner question must still see it.
TEST_F(RecordingListTest, TunerRangeSeesEveryOverlappingEntry) {
  DbObjId longOne = NewRecording({.state = 4, .second = 0, .duration = 4 * 3600});
  NewRecording({.state = 7, .second = 3600, .duration = 1800});
  DbObjId scheduled = NewRecording({.state = 6, .second = 3 * 3600});
  DbRecordingList* list = List();
  std::vector<DbObjId> seen;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              seen.clear();
              ref<DbRecordingList::Iterator> it = list->GetRecordingsOnTunerInRange(At(kDay, 7200), At(kDay, 9000));
              for (; it->FValid(); it->Next()) seen.push_back(it->GetItem()->GetRecordingRef());
              return it->GetError();
            }),
            0);
  EXPECT_EQ(seen, (std::vector<DbObjId>{longOne}));
  // Without a filter every entry, in list order.
  int n = 0;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              n = 0;
              ref<DbRecordingList::Iterator> it = list->CreateIterator();
              for (; it->FValid(); it->Next()) n++;
              return it->GetError();
            }),
            0);
  EXPECT_EQ(n, 3);
  // A range that reaches the scheduled one too.
  ASSERT_EQ(Job([&]() -> ZelStatus {
              seen.clear();
              ref<DbRecordingList::Iterator> it = list->GetRecordingsOnTunerInRange(At(kDay, 10000), At(kDay, 20000));
              for (; it->FValid(); it->Next()) seen.push_back(it->GetItem()->GetRecordingRef());
              return it->GetError();
            }),
            0);
  EXPECT_EQ(seen, (std::vector<DbObjId>{longOne, scheduled}));
}

TEST_F(RecordingListTest, DetachedItemsKeepTheirSettersToTheirKind) {
  DbRecordingListItem::Values v{};
  v.state = 6;
  v.subPriority = 3;
  v.showingStart = At(kDay, 100);
  v.showingEnd = At(kDay, 1900);
  v.expiration = At(kDay, 50);
  v.deletion = At(kDay + 2, 7);
  ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
  EXPECT_TRUE(item->FDetached());
  EXPECT_EQ(item->GetDuration(), ZelTime(1800 * ZelTime::kNsPerSec));
  EXPECT_EQ(item->GetDeletionTime(), At(kDay + 2, 7));
  item->SetSize(5);  // no recording: unchanged
  EXPECT_EQ(item->GetSize(), 0);
  item->SetSubPriority(9);
  EXPECT_EQ(item->GetSubPriority(), 9);
  item->SetExpirationTime(At(kDay, 10));  // before the start
  EXPECT_EQ(item->GetExpirationTime(), At(kDay, 100));
  item->SetRecordingRef(DbObjId{42, -1});
  item->SetSubPriority(1);
  EXPECT_EQ(item->GetSubPriority(), 9);
  item->SetSize(5);
  EXPECT_EQ(item->GetSize(), 5);
}

// A policy with fixed answers; failing makes the size question fail.
struct FixedPolicy : RecordingListPolicy {
  ZelStatus failing = kZelOk;
  int32_t asked = 0;
  ZelStatus GetProgramSourceRef(DbRecording*, DbObjId* out) override {
    asked++;
    *out = DbObjId{77, -1};
    return kZelOk;
  }
  ZelStatus GetActualSize(DbRecording*, int32_t* out) override {
    *out = 4321;
    return failing;
  }
  ZelStatus GetProgramIdCode(DbRecording*, DbShowing* showing, DbProgramIdCode* out) override {
    *out = showing ? DbProgramIdCode{'A', 0x2B} : DbProgramIdCode{};
    return kZelOk;
  }
};

// The policy the manager's creation was handed fills the list's entries;
// its failure leaves the entry unfilled and logged; a manager made outside
// the scope has a list that knows no policy.
TEST_F(RecordingListTest, ThePolicyHandedToTheManagerFillsItsFields) {
  DbObjId id = NewRecording({.state = 4, .second = 3600});
  ref<FixedPolicy> policy = new (pool) FixedPolicy();
  manager = nullptr;
  DbCacheManager::Destroy();
  {
    DbRecordingListPolicyScope scope(policy.get());
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
  }
  DbRecordingList* list = List();
  EXPECT_EQ(list->policyM.get(), policy.get());
  ref<DbRecordingListItem> item;
  ASSERT_EQ(Job([&] { return list->GetRecordingById(id.idFile, &item); }), 0);
  EXPECT_EQ(item->GetProgramSourceRef(), (DbObjId{77, -1}));
  EXPECT_EQ(item->GetSize(), 4321);
  EXPECT_EQ(item->GetProgramIdCode().kind, 'A');
  EXPECT_EQ(item->GetProgramIdCode().number, 0x2Bu);
  // Filled once: a second read does not ask again.
  ASSERT_EQ(Job([&] { return list->GetRecordingById(id.idFile, &item); }), 0);
  EXPECT_EQ(policy->asked, 1);

  DbObjId other = NewRecording({.state = 6, .second = 9000});
  policy->failing = errDbNotFound;
  logtest::BoundSocket sink("/dev/log");
  list = List();  // reloaded after the write: every entry unfilled again
  EXPECT_EQ(Job([&] { return list->GetRecordingById(other.idFile, &item); }), errDbNotFound);
  EXPECT_TRUE(Has(Records(sink), "RecordingList", "Err errDbNotFound at line 1317"));
  int32_t index = -1;
  for (int32_t i = 0; i < list->GetEntryCount(); i++)
    if (list->EntryAt(i).recordingId == other.idFile) index = i;
  ASSERT_NE(index, -1);
  EXPECT_EQ(list->EntryAt(index).duration, -1);

  manager = nullptr;
  listM = nullptr;
  DbCacheManager::Destroy();
  DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
  list = List();
  EXPECT_FALSE(list->policyM);
  ASSERT_EQ(Job([&] { return list->GetRecordingById(id.idFile, &item); }), 0);
  EXPECT_EQ(item->GetProgramSourceRef(), DbNullObjId);
  EXPECT_EQ(item->GetSize(), 0);
  EXPECT_EQ(item->GetProgramIdCode().kind, 0);
}

}  // namespace
}  // namespace reclisttest
