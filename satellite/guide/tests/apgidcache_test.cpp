// The id-information cache: its slots, the TMSID packing, the "/Server"
// names read from the end, stubs, rubbish marks by id and by range, the
// audit, and a watch that cannot be made again.
#include "satellite/guide/apgidcache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbstation.h"
#include "runtime/zelarray.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/tests/storefixture.h"

namespace {

using Cache = ApgIdInfoCache;

// The cache is built on the store's pool, so it is made after the store is up and destroyed before
// the store is torn down.
struct IdCache : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    cache = std::make_unique<Cache>(pool, 16, 131071, 1021, 16381, 2039);
  }
  void TearDown() override {
    cache.reset();
    StoreDb::TearDown();
  }
  // A stub of the type for guide id, committed: its fsid.
  uint32_t Stub(uint32_t id, uint16_t type) {
    // The name carries both the id and the type, and the commit lets later jobs find the stub. ref
    // starts at zero, so a caller can test the returned fsid for 0 to see that nothing was stored.
    char name[32];
    Cache::ServerIdName(name, sizeof name, id, type);
    DbObjId ref{0, 0};
    EXPECT_EQ(Commit([&]() { return cache->CreateStub(name, type, &ref); }), 0) << name;
    return ref.idFile;
  }
  std::unique_ptr<Cache> cache;
};

TEST_F(IdCache, SlotsReplaceAndKeepWhatEachOperationPromises) {
  // Looks for the smallest id above 1 that shares a slot with id 1. A slot holds one id, so noting
  // the second pushes out the first with no chaining.
  uint32_t other = 2;
  while (Cache::IdSlot(other, 131071) != Cache::IdSlot(1, 131071)) other++;
  uint8_t v = 0;
  int32_t state = -1;

  cache->NoteVersion(1, 4);
  ASSERT_EQ(cache->Lookup(1, &v, &state), 0);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(state, Cache::kStateNoted);
  cache->NoteVersion(other, 9);
  EXPECT_EQ(cache->Lookup(1, &v, &state), errApgIdNotCached) << "the slot went to " << other;

  // Remember alone leaves the version invalid; a later note keeps fsid and type.
  cache->Remember(7, DbProgram::kTypeCode, 500, Cache::kStateComplete);
  EXPECT_EQ(cache->Lookup(7, &v, &state), errApgIdNotCached);
  // This supplies the version that Remember left out, without touching the fsid 500 or the type
  // already in the entry.
  cache->NoteComplete(7, 3);
  uint32_t fsid = 0;
  // The 0 before the results goes with calls made outside a job; the later calls that pass 1 are
  // all wrapped in InJob.
  ASSERT_EQ(cache->FindFsid(7, DbProgram::kTypeCode, 0, &fsid, &state), 0);
  EXPECT_EQ(fsid, 500u);
  EXPECT_EQ(state, Cache::kStateComplete);
  EXPECT_EQ(cache->FindFsid(7, 0, 0, &fsid, &state), 0) << "type 0 takes any type";

  // Forget without remove keeps the version only.
  cache->Forget(7, 0);
  ASSERT_EQ(cache->Lookup(7, &v, &state), 0);
  EXPECT_EQ(v, 3);
  EXPECT_EQ(state, Cache::kStateNoted);
  EXPECT_EQ(cache->FindFsid(7, 0, 0, &fsid, &state), errApgIdNotCached);

  // Another type than the entry's drops the entry.
  cache->Remember(8, DbProgram::kTypeCode, 600, Cache::kStateComplete);
  // The version is noted so that the entry would answer Lookup. Without it, the last Lookup would
  // fail anyway and prove nothing about the drop.
  cache->NoteVersion(8, 1);
  EXPECT_EQ(cache->FindFsid(8, DbStation::kTypeCode, 0, &fsid, &state), errApgIdNotCached);
  EXPECT_EQ(cache->Lookup(8, &v, &state), errApgIdNotCached);

  cache->AddSourceId(12, 900);
  ASSERT_EQ(cache->FindSourceId(12, 0, &fsid), 0);
  EXPECT_EQ(fsid, 900u);
  cache->Clear();
  EXPECT_EQ(cache->FindSourceId(12, 0, &fsid), errApgIdNotCached);
}

// The number is packed above the low eight bits, which hold a code for the two letters. Only the
// first six digits count, so "SH0123456789" gives 012345, or 12345, and reading stops at a
// character that is not a digit, so "SP12x4" gives 12.
TEST_F(IdCache, TmsIdsPackSixDigitsAndOnlyShowsAndMoviesAreKept) {
  struct Case {
    const char* tms;
    ZelStatus status;
    uint32_t series;
  } cases[] = {
      {"SH0123456789", 0, (12345u << 8) | 0x20},
      {"MV000042", 0, (42u << 8) | 0x40},
      {"SP12x4", 0, (12u << 8) | 0x60},
      {"EP123", errApgBadTmsId, 0},
      {"S", errApgBadTmsId, 0},
  };
  for (const Case& c : cases) {
    // Starting from 99 shows that a refused id still writes 0 to the result.
    uint32_t series = 99;
    EXPECT_EQ(cache->ParseTmsId(c.tms, &series), c.status) << c.tms;
    EXPECT_EQ(series, c.series) << c.tms;
    if (c.status != 0) continue;
    cache->AddSeries(series, 77);
    uint32_t fsid = 0;
    bool kept = cache->FindSeries(series, &fsid) == 0;
    // An SP id parses without error, yet AddSeries does not keep it, so a caller cannot take a
    // good parse as proof that the series will be found.
    EXPECT_EQ(kept, c.tms[0] != 'S' || c.tms[1] != 'P') << c.tms;
    // For the SP row there is nothing to forget, and the call has to accept that.
    cache->ForgetSeries(series);
    EXPECT_EQ(cache->FindSeries(series, &fsid), errApgIdNotCached);
  }
  EXPECT_TRUE(logs->Saw("Unknown TMSID format: EP123"));
}

// The last three fields are type, version and an incomplete flag, and whatever stands before them
// is the id, colons included. So "odd:id:3:92:0:0" gives the 8-character id "odd:id:3", type 92
// and version 0. A version of -1 means that none is valid, while 0 is a valid one.
TEST_F(IdCache, ServerNamesAreReadFromTheirEnd) {
  struct Case {
    const char* name;
    ZelStatus status;
    size_t idLen;
    uint16_t type;
    int32_t version, valid, state;
  } cases[] = {
      {"A0000002a:87:5:1", 0, 9, 87, 5, 1, Cache::kStateIncomplete},
      {"A0000002a:87:-1:0", 0, 9, 87, -1, 0, Cache::kStateComplete},
      {"odd:id:3:92:0:0", 0, 8, 92, 0, 1, Cache::kStateComplete},
      {"A1:3:4", 1, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    size_t len = 0;
    Cache::DiskEntry e;
    ASSERT_EQ(Cache::ParseServerName(c.name, &len, &e), c.status) << c.name;
    // A refused name promises nothing about the entry, which is not initialised here, so its
    // fields are left unread.
    if (c.status) continue;
    EXPECT_EQ(len, c.idLen) << c.name;
    EXPECT_EQ(e.typeCode, c.type) << c.name;
    EXPECT_EQ(e.version, c.version) << c.name;
    EXPECT_EQ(e.versionValid, c.valid) << c.name;
    EXPECT_EQ(e.state, c.state) << c.name;
  }
}

TEST_F(IdCache, StubsAreStoredIncompleteAndFoundOnDiskByTheirExactServerId) {
  uint32_t program = Stub(0x10, DbProgram::kTypeCode);
  uint32_t station = Stub(0x12, DbStation::kTypeCode);
  ASSERT_NE(program, 0u);
  ASSERT_NE(station, 0u);
  EXPECT_TRUE(logs->Saw("!! Created Stub Station AStation18 at fsid"));
  DbObjId none{0, 0};
  // A bare id has no type, version or flag fields, and CreateStub refuses it with status 1, the
  // same status ParseServerName gives a name that is too short.
  EXPECT_EQ(Commit([&]() { return cache->CreateStub("A00000099", 92, &none); }), 1);

  Cache::DiskEntry e;
  // FindOnDisk takes the id part alone and fills the entry from the rest of the stored name.
  ASSERT_EQ(InJob([&]() { return cache->FindOnDisk("A00000010", &e); }), 0);
  EXPECT_EQ(e.objectId, program);
  EXPECT_EQ(e.typeCode, DbProgram::kTypeCode);
  EXPECT_EQ(e.state, Cache::kStateIncomplete);
  // "A0000001" is only a beginning of "A00000010".
  EXPECT_EQ(InJob([&]() { return cache->FindOnDisk("A0000001", &e); }), errNmNameNotFound);

  uint32_t fsid = 0;
  int32_t state = 0;
  ASSERT_EQ(InJob([&]() { return cache->FindFsid(0x10, DbProgram::kTypeCode, 1, &fsid, &state); }), 0);
  EXPECT_EQ(fsid, program);
  EXPECT_EQ(state, Cache::kStateIncomplete);
  ASSERT_EQ(InJob([&]() { return cache->FindSourceId(0x12, 1, &fsid); }), 0);
  EXPECT_EQ(fsid, station);

  // Asked for as another type, the stored program is rubbished.
  cache->Forget(0x10, 1);
  // The entry was just removed from memory, so the search has to go to the disk. It finds a
  // program where type 92 was asked for, marks that object by setting bit 0, and still answers as
  // if nothing were there.
  EXPECT_EQ(InJob([&]() { return cache->FindFsid(0x10, 92, 1, &fsid, &state); }), errApgIdNotCached);
  EXPECT_TRUE(Bit(program, 0));
  EXPECT_TRUE(logs->Saw("APG is Rubbishing id 16 at fsid"));
}

TEST_F(IdCache, RubbishRangeMarksEveryEntryOfTheRangeInBatches) {
  // More than two batches' worth, and one above the range.
  std::vector<uint32_t> fsids;
  // Ids run from 1 to 107, so the fsid of an id stands at index id - 1.
  for (uint32_t id = 1; id <= 2 * Cache::kRubbishBatch + 7; id++) fsids.push_back(Stub(id, DbProgram::kTypeCode));
  uint32_t above = Stub(500, DbProgram::kTypeCode);
  // A range whose start lies above its end succeeds and marks nothing.
  EXPECT_EQ(InJob([&]() { return cache->RubbishRange(9, 3); }), 0);
  for (uint32_t f : fsids) ASSERT_FALSE(Bit(f, 0));

  // Both ends belong to the range: ids 2 to 107 are 106 entries, while id 1 and id 500 have to
  // stay unmarked.
  EXPECT_EQ(InJob([&]() { return cache->RubbishRange(2, 2 * Cache::kRubbishBatch + 7); }), 0);
  EXPECT_FALSE(Bit(fsids[0], 0)) << "below the range";
  for (size_t i = 1; i < fsids.size(); i++) EXPECT_TRUE(Bit(fsids[i], 0)) << "id " << i + 1;
  EXPECT_FALSE(Bit(above, 0));
  // 106 entries: 50, 50 and 6, each batch counting its own.
  EXPECT_EQ(cache->RubbishBatches(), 3);
}

TEST_F(IdCache, RubbishByIdOfAnUnknownIdIsNothingToDo) {
  // An id with no stored object counts as success, so callers need not look it up first.
  EXPECT_EQ(InJob([&]() { return cache->RubbishById(0x4444); }), 0);
  uint32_t f = Stub(0x45, DbProgram::kTypeCode);
  EXPECT_EQ(InJob([&]() { return cache->RubbishById(0x45); }), 0);
  EXPECT_TRUE(Bit(f, 0));
}

TEST_F(IdCache, AuditExcusesAnIncompleteEntryOnlyWhileItsClumpIsQueued) {
  ZelArray queued(pool, 16);
  // AuditCache returns 1 for a pass and 0 for a failure, unlike the status calls around it, where
  // 0 is success. An empty cache passes.
  EXPECT_EQ(cache->AuditCache(&queued), 1);
  EXPECT_TRUE(logs->Saw("Beginning cache auditing"));
  EXPECT_TRUE(logs->Saw("AuditCache() passed"));

  uint32_t f = Stub(0x21, DbProgram::kTypeCode);  // stored incomplete
  // Memory and disk agree that the object is incomplete, so the audit passes although nothing is
  // queued.
  cache->Remember(0x21, DbProgram::kTypeCode, f, Cache::kStateIncomplete);
  EXPECT_EQ(cache->AuditCache(&queued), 1);
  // Only the cached state changes here, so the failure that follows comes from the disagreement
  // with the disk.
  cache->Remember(0x21, DbProgram::kTypeCode, f, Cache::kStateComplete);
  EXPECT_EQ(cache->AuditCache(&queued), 0);
  EXPECT_TRUE(logs->Saw("Completeness state on 33 is 1 in cache, 2 on disk"));
  EXPECT_TRUE(logs->Saw("AuditCache() failed"));

  // A stub of another program, its entry said complete: excused while queued.
  cache->Clear();
  // The tables were emptied first because the mismatched entry for 0x21 would go on failing every
  // later audit.
  uint32_t g = Stub(0x22, DbProgram::kTypeCode);
  cache->Remember(0x22, DbProgram::kTypeCode, g, Cache::kStateComplete);
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbProgram> p;
              ZelStatus s = DbProgram::Fetch(DbObjId{g, -1}, &p);
              if (s == 0) p->SetBitsFlag1(0);
              // Handing back a failed fetch makes the surrounding assertion stop the test before
              // the audits run on an unchanged object.
              return s;
            }),
            0);
  cache->Remember(0x22, DbProgram::kTypeCode, g, Cache::kStateIncomplete);
  EXPECT_EQ(cache->AuditCache(&queued), 0);
  // The entry itself stays as it was; adding its id to the queue is all that turns the failure
  // into a pass.
  queued.Append(0x22);
  EXPECT_EQ(cache->AuditCache(&queued), 1);
}

// The file system keeps refusing a new watch.
class NoWatchCache : public Cache {
 public:
  using Cache::Cache;
  // Both calls are refused together: a failing check reports the watch as broken, and a failing
  // Watch keeps it from being made again.
  ZelStatus Watch() override { return refuse ? 0x10014 : Cache::Watch(); }
  ZelStatus CheckWatch() override { return refuse ? 0x10014 : Cache::CheckWatch(); }
  bool refuse = false;
};

TEST_F(IdCache, ABrokenWatchEmptiesTheCacheAndGivesUpForThePassWhenNoneCanBeMade) {
  NoWatchCache c(pool, 16, 131071, 1021, 16381, 2039);
  // The first argument limits the tries in one pass, which is why three failure lines are expected
  // below.
  c.SetWatchRenewal(3, 0);
  c.NoteVersion(5, 1);
  c.refuse = true;
  EXPECT_EQ(c.CheckAndRenewWatch(), 0);  // returns instead of retrying for ever
  uint8_t v;
  int32_t state;
  EXPECT_EQ(c.Lookup(5, &v, &state), errApgIdNotCached);
  EXPECT_TRUE(logs->Saw("Watch Broken!! Clearing ApgIdInfoCache tables!!"));
  EXPECT_EQ(logs->Count("*** Could not make new watch!! ***", 3), 3);
  // The next pass makes the watch; after it the entries stay.
  c.refuse = false;
  EXPECT_EQ(c.CheckAndRenewWatch(), 0);
  // The version is noted only after the renewing pass, since a broken watch empties the tables.
  // The pass after it finds a working watch and has to leave the entry alone.
  c.NoteVersion(5, 1);
  EXPECT_EQ(c.CheckAndRenewWatch(), 0);
  EXPECT_EQ(c.Lookup(5, &v, &state), 0);
}

}  // namespace
