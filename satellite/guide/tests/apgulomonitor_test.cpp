// The update-list monitor: lists counted once, arrivals marked by id and
// version, completeness per network, and the check against what is stored.
#include "satellite/guide/apgulomonitor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/schema/dbprogram.h"
#include "mfs/nmpath.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgobjectformat.h"
#include "satellite/guide/tests/storefixture.h"

namespace {

// Feeds hand-built update lists and object headers to the monitor and reads back what it still
// waits for. Each entry names an object that a list expects; the fixture turns a row of them into
// a list and can store programs in the database for the monitor to find. An object stops being
// pending in two ways: its header arrives with the listed id and version, or the check against the
// cache finds it stored complete at that version. A list must be added before either can count.
struct Entry {
  uint32_t id;
  uint8_t type, version, mask;
};

struct Monitor : storetest::StoreDb {
  void SetUp() override {
    StoreDb::SetUp();
    monitor = std::make_unique<ApgULOMonitor>(pool);
  }
  void TearDown() override {
    // The monitor was made in the fixture's pool, so it goes before the database and pool beneath
    // it.
    monitor.reset();
    StoreDb::TearDown();
  }
  // Fills the list's members directly, in place of parsing one from a stream.
  ref<ApgUpdateListObject> List(uint32_t id, uint8_t version, uint16_t network, const std::vector<Entry>& entries) {
    ref<ApgUpdateListObject> l = new (pool) ApgUpdateListObject(pool, id, version);
    for (const Entry& e : entries) {
      ref<ApgUpdateListObject::ObjectState> s = new (pool) ApgUpdateListObject::ObjectState();
      s->objectId = e.id;
      s->objectType = e.type;
      s->version = e.version;
      s->carouselMask = e.mask;
      l->entriesM.Append(s.get());
    }
    // At the start every entry is pending; the count must agree with the entries appended above.
    l->pendingCountM = static_cast<uint32_t>(entries.size());
    l->networkIdM = network;
    return l;
  }
  // Id and version are what an arrival is matched by, so a header needs no type here.
  static ApgObjectHeader Header(uint32_t id, uint8_t version) {
    ApgObjectHeader h;
    h.valid = 1;
    h.object_id = id;
    h.object_version = version;
    return h;
  }
  // A program stored at version under its guide id, complete or not.
  void Store(ApgIdInfoCache* cache, uint32_t id, int32_t version, bool complete = true) {
    char server[32];
    ApgIdInfoCache::ServerIdName(server, sizeof server, id, DbProgram::kTypeCode);
    DbObjId made{0, 0};
    // The stub has to be committed before its name can be looked up under "/Server".
    ASSERT_EQ(Commit([&]() { return cache->CreateStub(server, DbProgram::kTypeCode, &made); }), 0);
    std::string stub;
    for (const std::string& n : ServerNames())
      if (n.rfind(std::string(server) + ":", 0) == 0) stub = n;
    ASSERT_FALSE(stub.empty());
    // The name holds the server id, type code, version and an incomplete flag. Version 9 stored
    // complete ends in ":9:0", version 1 stored incomplete in ":1:1".
    std::string renamed = std::string(server) + ":" + std::to_string(DbProgram::kTypeCode) + ":" +
                          std::to_string(version) + (complete ? ":0" : ":1");
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                DbTxnGuard guard;
                return guard.End(NmPath::Rename(pool, ("/Server/" + stub).c_str(), ("/Server/" + renamed).c_str()));
              }),
              0);
  }
  std::unique_ptr<ApgULOMonitor> monitor;
};

TEST_F(Monitor, ArrivalsAreMarkedByIdAndVersionAndCompletenessIsPerNetwork) {
  // Update lists (0x92) are wanted from the start, other types only once a list names them.
  EXPECT_EQ(monitor->WantsObjectType(0x92), 1);
  EXPECT_EQ(monitor->WantsObjectType(0x8E), 0) << "nothing to follow yet";
  ref<ApgUpdateListObject> l = List(0x900, 3, 7, {{10, 0x8E, 1, 0xFF}, {20, 0x8A, 2, 0}, {30, 0x8E, 5, 0xFF}});
  monitor->AddULO(l.get());
  EXPECT_EQ(monitor->WantsObjectType(0x8E), 1);

  // Run in order, as parsed is a running total. Ids 15 and 40 are not listed, and 10 at version 2
  // is the wrong version. The second arrival of 10 at version 1 does not count again, so only 30
  // at version 5 brings the total to 2.
  struct Case {
    uint32_t id;
    uint8_t version;
    uint32_t parsed;
  } cases[] = {{15, 1, 0}, {10, 2, 0}, {10, 1, 1}, {10, 1, 1}, {40, 1, 1}, {30, 5, 2}};
  for (const Case& c : cases) {
    monitor->ObjectSeen(Header(c.id, c.version));
    uint32_t entries = 0, parsed = 0;
    monitor->GetCounts(&entries, &parsed);
    EXPECT_EQ(entries, 3u);
    EXPECT_EQ(parsed, c.parsed) << c.id << "/" << int(c.version);
  }
  uint32_t ids[4];
  uint8_t versions[4];
  ASSERT_EQ(monitor->ListPending(ids, versions, 4), 1);
  EXPECT_EQ(ids[0], 20u);
  EXPECT_EQ(monitor->HasZeroCarouselMask(), monitor->GetUlo()->CheckChannelCarouselMasks() ? 1 : 0);
  EXPECT_EQ(monitor->IsCompleteFor(7), 0);
  // The last pending entry arrives, which completes the list for its own network.
  monitor->ObjectSeen(Header(20, 2));
  EXPECT_EQ(monitor->IsCompleteFor(7), 1);
  EXPECT_EQ(monitor->IsCompleteFor(8), 0) << "a complete list of another network";

  monitor->Clear();
  // Values other than 0, so that GetCounts has to write both.
  uint32_t entries = 9, parsed = 9;
  monitor->GetCounts(&entries, &parsed);
  EXPECT_EQ(entries + parsed, 0u);
  EXPECT_EQ(monitor->IsCompleteFor(7), 0);
}

// A list with the same id and version is dropped in favour of the one held, so the finished check
// still stands. A new version replaces it and must be checked again.
TEST_F(Monitor, TheSameListTwiceCountsOnceAndKeepsItsCheck) {
  ApgIdInfoCache cache(pool, 16, 131071, 1021, 16381, 2039);
  ref<ApgUpdateListObject> l = List(0x900, 3, 7, {{10, 0x8E, 1, 0xFF}});
  monitor->AddULO(l.get());
  monitor->CheckAgainstCache(pool, &cache);
  EXPECT_EQ(monitor->IsChecked(), 1);
  ref<ApgUpdateListObject> same = List(0x900, 3, 7, {{10, 0x8E, 1, 0xFF}});
  monitor->AddULO(same.get());
  EXPECT_EQ(monitor->Encountered(), 1u);
  EXPECT_EQ(monitor->IsChecked(), 1);
  EXPECT_EQ(monitor->GetUlo().get(), l.get());
  ref<ApgUpdateListObject> newer = List(0x900, 4, 7, {{10, 0x8E, 1, 0xFF}});
  monitor->AddULO(newer.get());
  EXPECT_EQ(monitor->Encountered(), 2u);
  EXPECT_EQ(monitor->IsChecked(), 0);
}

TEST_F(Monitor, ObjectsStoredAtTheListedVersionNeedNotArrive) {
  ApgIdInfoCache cache(pool, 16, 131071, 1021, 16381, 2039);
  // Only this program matches its entry in both version and completeness, so two of the three stay
  // pending.
  Store(&cache, 10, 1);
  Store(&cache, 20, 9);         // another version than listed
  Store(&cache, 30, 1, false);  // the listed version, incomplete

  ref<ApgUpdateListObject> l = List(0x900, 3, 7, {{10, 0x8E, 1, 0xFF}, {20, 0x8E, 2, 0xFF}, {30, 0x8E, 1, 0xFF}});
  monitor->AddULO(l.get());
  monitor->CheckAgainstCache(pool, &cache);
  uint32_t ids[4];
  uint8_t versions[4];
  ASSERT_EQ(monitor->ListPending(ids, versions, 4), 2);
  EXPECT_EQ(ids[0], 20u);
  EXPECT_EQ(ids[1], 30u);

  // A list whose objects are all stored is complete with nothing arriving.
  ref<ApgUpdateListObject> stored = List(0x901, 1, 7, {{10, 0x8E, 1, 0xFF}});
  // Adding does not look at the store by itself; the list becomes complete only after
  // CheckAgainstCache.
  monitor->AddULO(stored.get());
  EXPECT_EQ(monitor->IsCompleteFor(7), 0);
  monitor->CheckAgainstCache(pool, &cache);
  EXPECT_EQ(monitor->IsCompleteFor(7), 1);

  // Both lists count as encountered, while the total of 1 fits the second list alone, as the first
  // had three entries.
  monitor->DumpMetrics(monitor->Logger());
  EXPECT_TRUE(logs->Saw("Metrics For: ULOMachine"));
  EXPECT_TRUE(logs->Saw("    ULOs Encountered : 2"));
  EXPECT_TRUE(logs->Saw("    Total  : 1"));
}

}  // namespace
