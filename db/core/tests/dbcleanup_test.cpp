// Clean-up: what the location, the signal sources and the phone settings
// keep, what they leave marked as rubbish, and the removal of a subtree.
#include "db/core/dbcleanup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/core/dbschema.h"
#include "db/core/dbstatus.h"
#include "db/core/dbunloader.h"
#include "db/core/tests/dbfixture.h"
#include "platform/clock.h"
#include "runtime/zeltime.h"

namespace {

using dbtest::DbVolume;

DbAttrId Id(uint16_t type, const char* name) { return DbAttrIdByName(type, name); }

// Keeps the phase of each report whose current and total are -1 and whose cookie is the 77 given
// to the base. Other reports are dropped, so a wrong cookie shows up as a list that is too short.
class CountingProgress : public DbCleanupProgress {
 public:
  CountingProgress() : DbCleanupProgress(77) {}
  void Progress(int32_t phase, int32_t current, int32_t total, int32_t cookie) override {
    if (current == -1 && total == -1 && cookie == 77) phases.push_back(phase);
  }
  std::vector<int32_t> phases;
};

// Objects are written with the ignore-schema switch, so each sets only
// what the clean-up reads.
struct Cleanup : DbVolume {
  ref<CountingProgress> progress;
  void SetUp() override {
    DbVolume::SetUp();
    // Must follow the base SetUp, which switches ignore-schema off.
    DbSetIgnoreSchema(true);
    progress = new (pool) CountingProgress();
  }
  void TearDown() override {
    // The object lives in the fixture's pool, so the reference has to go before the base TearDown
    // destroys that pool.
    progress = nullptr;
    // The area-code test moves the clock; without this the shift would carry over into later
    // tests.
    KeluClockSetOffset(0);
    DbVolume::TearDown();
  }
  // Reads the mark in a transaction of its own, so it sees what the clean-up committed. A file
  // that cannot be opened fails the test and answers false.
  static bool FMarked(uint32_t fsid) {
    bool marked = false;
    EXPECT_EQ(Tx([&]() -> ZelStatus {
                ref<DbObject> o;
                ZelStatus err = DbActive::OpenObject(pool, fsid, kDbIdPrimary, &o);
                if (!err) marked = o->GetBit(kDbAttrBits, kDbBitRubbish);
                return err;
              }),
              0);
    return marked;
  }
  static uint32_t PostalCode(const char* code, std::vector<uint32_t> headends = {}) {
    return Make(50, [&](DbObject* o) {
      o->AddStringUtf8(Id(50, "PostalCode"), code);
      for (uint32_t h : headends) AddRef(o, Id(50, "Headend"), h);
    });
  }
  // Opens the target in the current transaction, so it is called from inside a fill function given
  // to Make. A failed assertion returns from this helper alone; the caller's fill goes on.
  static void AddRef(DbObject* o, DbAttrId id, uint32_t fsid) {
    ref<DbObject> target;
    ASSERT_EQ(DbDatabase::OpenPrimaryObject(pool, fsid, &target), 0);
    o->AddObject(id, target);
  }
  // /Setup with one source of the signal type naming the head-ends.
  static uint32_t Setup(int32_t signalType, std::vector<uint32_t> headends) {
    return Make(43, [&](DbObject* o) {
      ref<DbObject> source;
      ASSERT_EQ(DbDatabase::CreateSubobject(pool, 42, o, &source), 0);
      source->AddInt(Id(42, "SignalType"), signalType);
      for (uint32_t h : headends) AddRef(source, Id(42, "Headend"), h);
      o->AddObject(Id(43, "Source"), source);
    });
  }
  // A head-end whose one lineup carries the stations.
  static uint32_t Headend(std::vector<uint32_t> stations = {}) {
    // The lineup is attached before its channels are added, which works because both go through
    // the same object. Channels are created as subobjects of the head-end, and the lineup only
    // refers to them.
    return Make(23, [&](DbObject* o) {
      ref<DbObject> lineup;
      ASSERT_EQ(DbDatabase::CreateSubobject(pool, 45, o, &lineup), 0);
      o->AddObject(Id(23, "Lineup"), lineup);
      for (uint32_t s : stations) {
        ref<DbObject> channel;
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, 24, o, &channel), 0);
        AddRef(channel, Id(24, "Station"), s);
        lineup->AddObject(Id(45, "Channel"), channel);
      }
    });
  }
};

// The location is 12345 and the source has signal type 3. Besides the exact code, plain DBS and
// DBS~12, which carries the first two digits of the code, must stay. DBS~1 shares only the first
// digit and must be marked, so a bare prefix match would fail here.
TEST_F(Cleanup, PostalCodesKeepTheLocationAndSatelliteNames) {
  Make(136, [](DbObject* o) { o->AddStringUtf8(Id(136, "PostalCode"), "12345"); });
  Setup(3, {});
  std::vector<uint32_t> kept = {PostalCode("12345"), PostalCode("DBS"), PostalCode("DBS~12")};
  std::vector<uint32_t> gone = {PostalCode("12346"), PostalCode("DBS~99"), PostalCode("DBS~1")};
  EXPECT_EQ(DbCleanupPostalCodes(progress.get()), 0);
  for (uint32_t fsid : kept) EXPECT_FALSE(FMarked(fsid)) << fsid;
  for (uint32_t fsid : gone) EXPECT_TRUE(FMarked(fsid)) << fsid;
  // Six reports for the six postal codes, kept and marked alike.
  EXPECT_EQ(progress->phases, std::vector<int32_t>(6, DbCleanupProgress::kPostalCodes));
}

// The same location with signal type 1 instead of 3: DBS, kept in the test above, is now marked.
TEST_F(Cleanup, PostalCodesWithoutASatelliteSourceKeepOnlyTheCode) {
  Make(136, [](DbObject* o) { o->AddStringUtf8(Id(136, "PostalCode"), "12345"); });
  Setup(1, {});
  uint32_t code = PostalCode("12345"), dbs = PostalCode("DBS");
  EXPECT_EQ(DbCleanupPostalCodes(progress.get()), 0);
  EXPECT_FALSE(FMarked(code));
  EXPECT_TRUE(FMarked(dbs));
}

// Each of the first two head-ends has a single reason to stay, one through the source in /Setup
// and one through a postal code, so losing either way of collecting them shows.
TEST_F(Cleanup, HeadendsNamedByNeitherSetupNorAPostalCodeAreMarked) {
  uint32_t bySetup = Headend(), byCode = Headend(), neither = Headend();
  PostalCode("12345", {byCode});
  // Without /Setup the collection fails: nothing is marked.
  EXPECT_EQ(DbCleanupHeadends(progress.get()), errDbNotFound);
  EXPECT_FALSE(FMarked(neither));
  EXPECT_TRUE(progress->phases.empty());

  Setup(1, {bySetup});
  EXPECT_EQ(DbCleanupHeadends(progress.get()), 0);
  EXPECT_FALSE(FMarked(bySetup));
  EXPECT_FALSE(FMarked(byCode));
  EXPECT_TRUE(FMarked(neither));
  // Exactly three, one per head-end: the failed call before /Setup existed added none.
  EXPECT_EQ(progress->phases, std::vector<int32_t>(3, DbCleanupProgress::kHeadends));
}

TEST_F(Cleanup, SchedulesOfGoneStationsAndBeforeYesterdayAreMarked) {
  uint32_t received = Make(5, [](DbObject*) {}), dropped = Make(5, [](DbObject*) {});
  // Only this station can be reached from /Setup, by way of head-end, lineup and channel; the
  // dropped one is in no lineup.
  Setup(1, {Headend({received})});
  ZelTime now;
  now.SetNow();
  int32_t today = 0, second = 0;
  now.ToDaySeconds(&today, &second);
  auto day = [&](uint32_t station, int32_t d) {
    return Make(6, [&](DbObject* o) {
      AddRef(o, Id(6, "Station"), station);
      o->AddInt(Id(6, "Day"), d);
    });
  };
  uint32_t current = day(received, today), yesterday = day(received, today - 1);
  // Each of these two breaks one rule only: the first has a received station but is two days old,
  // the second is for today but its station is gone.
  uint32_t older = day(received, today - 2), other = day(dropped, today);
  // A name that does not parse is left alone.
  ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, "/Schedule/junk", current); }), 0);

  EXPECT_EQ(DbCleanupSchedules(progress.get()), 0);
  EXPECT_FALSE(FMarked(current));
  EXPECT_FALSE(FMarked(yesterday));
  EXPECT_TRUE(FMarked(older));
  EXPECT_TRUE(FMarked(other));
  // Four reports for the four days made, although the directory also holds the junk name.
  EXPECT_EQ(progress->phases, std::vector<int32_t>(4, DbCleanupProgress::kSchedules));
}

TEST_F(Cleanup, AreaCodesOtherThanTheLocalOneAgeOut) {
  uint32_t local = Make(66, [](DbObject* o) { o->AddStringUtf8(Id(66, "DBAreaCode"), "408"); });
  uint32_t other = Make(66, [](DbObject* o) { o->AddStringUtf8(Id(66, "DBAreaCode"), "650"); });
  // No PhoneConfig: nothing is marked.
  EXPECT_EQ(DbCleanupAreaCodes(progress.get(), 60), errDbNotFound);
  Make(135, [](DbObject* o) { o->AddStringUtf8(Id(135, "LocalAreaCode"), "408"); });
  // Both objects were made moments ago, so with a limit of 3600 seconds even the foreign code is
  // too young to be marked.
  EXPECT_EQ(DbCleanupAreaCodes(progress.get(), 3600), 0);
  EXPECT_FALSE(FMarked(other));
  // 7200 seconds in nanoseconds: both area codes are now about two hours old, past the limit of
  // 3600 seconds. The local one is just as old, so only its match with LocalAreaCode keeps it.
  ASSERT_TRUE(KeluClockSetOffset(int64_t{7200} * 1000000000));
  EXPECT_EQ(DbCleanupAreaCodes(progress.get(), 3600), 0);
  EXPECT_FALSE(FMarked(local));
  EXPECT_TRUE(FMarked(other));
}

TEST_F(Cleanup, RemoveTreeUnlinksFilesAndMarksObjects) {
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              TmTransaction* t = TmTransaction::Current();
              static const uint8_t kByte = 1;
              for (const char* path : {"/Prefs/a", "/Prefs/sub/b", "/Prefs/sub/deeper/c"}) {
                uint32_t fsid = 0;
                ZelStatus err = FsFile::Put(t, &kByte, 1, &fsid);
                if (!err) err = NmPath::LinkMakingDirectories(pool, path, fsid);
                if (err) return err;
              }
              // A directory without files, which the removal has to take as well. With /Prefs, sub
              // and deeper it makes the four directories counted below.
              return NmPath::MakeDirectories(pool, "/Prefs/empty/");
            }),
            0);
  EXPECT_EQ(DbRemoveTree(progress.get(), "/Prefs"), 0);
  EXPECT_EQ(Named("/Prefs"), 0u);
  EXPECT_EQ(progress->phases.size(), 4u);  // one per directory

  uint32_t object = Make(40, [](DbObject* o) {
    o->SetStringUtf8(Id(40, "Name"), "pref");
    o->SetInt(Id(40, "Index"), 1);
  });
  ASSERT_EQ(Tx([&]() { return NmPath::LinkMakingDirectories(pool, "/Tree/dir/obj", object); }), 0);
  // The object is marked but its name stays, so /Tree/dir cannot be emptied and the removal
  // reports that. The mark must have been committed all the same, as the next check reads it in a
  // new transaction.
  EXPECT_EQ(DbRemoveTree(progress.get(), "/Tree"), errNmDirectoryNotEmpty);
  EXPECT_TRUE(FMarked(object));
  EXPECT_EQ(DbRemoveTree(progress.get(), "/Missing"), errNmNameNotFound);
}

}  // namespace
