// The updater on an image: the one entry moved, removed or added in place,
// a full list reloading, a failed write leaving the list alone, a caller's
// transaction that may still abort, and another process's list reloading.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/cache/lists/tests/reclistfixture.h"
#include "db/core/dbstatus.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"

namespace reclisttest {
namespace {

// Runs a DbRecordingListUpdater against recordings stored on the image and compares the list in
// memory with what the directory then holds. A test stores recordings, calls List() to bring listM
// up to date, and changes or creates one recording through Update or Create, each in a job of its
// own. List() has to come first, because both helpers hand listM to the updater. The change count,
// the watch and the fill state of entries then tell an in-place patch from a reload.
struct UpdaterTest : RecListVolume {
  // Changes the stored recording through an updater in a job: its status.
  template <class Change>
  ZelStatus Update(DbObjId id, Change change) {
    // The error is checked before the change runs: an updater whose recording was not found has no
    // showing or behavior for the change to work on.
    return Job([&]() -> ZelStatus {
      ref<DbRecordingListUpdater> u = DbRecordingListUpdater::Create(listM.get(), id);
      if (u->GetError()) return u->GetError();
      change(u.get());
      return u->Update();
    });
  }
  // A new recording through CreateEmpty: its status; *id the stored one.
  ZelStatus Create(const RecordingShape& shape, DbObjId* id) {
    return Job([&]() -> ZelStatus {
      ref<DbRecordingListUpdater> u = DbRecordingListUpdater::CreateEmpty(listM.get());
      FillNew(u.get(), shape);
      ZelStatus s = u->Update();
      // Written on success only, so after a failure the caller's id keeps the value it had.
      if (s == kZelOk) *id = u->GetRecording()->GetObjectRef();
      return s;
    });
  }
  // Has to run inside a job, since it fetches the program and the station. The shape's disk
  // behavior matters to the list: with 12 the recording is stored but gets no entry.
  void FillNew(DbRecordingListUpdater* u, const RecordingShape& shape) {
    u->GetRecording()->SetState(shape.state);
    ref<DbShowing> s = u->GetShowing();
    s->SetDate(shape.day);
    s->SetTime(shape.second);
    s->SetDuration(shape.duration);
    // Handles, not raw references: the save validates no handle.
    ref<DbProgram> program;
    ref<DbStation> station;
    EXPECT_EQ(DbProgramBase::Fetch(programM, &program), 0);
    EXPECT_EQ(DbStationBase::Fetch(stationM, &station), 0);
    s->SetProgram(program.get());
    s->SetStation(station.get());
    u->GetRecordingBehavior()->SetDiskBehavior(shape.diskBehavior);
  }
  // The entries' keys, and what a reload of the directory reads.
  std::vector<std::string> Keys(DbRecordingList* list) {
    // A key holds rank, day, second and id, as in "4:12000:05000:<id>", so equal vectors prove
    // equal order as well. States 4 and 5 share rank 1, so keys alone don't tell those two apart.
    std::vector<std::string> v;
    for (int32_t i = 0; i < list->GetEntryCount(); i++) v.push_back(list->GetEntryKey(list->EntryAt(i))->Utf8());
    return v;
  }
  std::vector<std::string> Reloaded() {
    // A separate list object loaded straight from the directory, so that listM, its watch and its
    // change count stay as the updater left them.
    ref<DbRecordingList> fresh = new (pool) DbRecordingList(nullptr);
    EXPECT_EQ(fresh->LoadNow(), 0);
    return Keys(fresh.get());
  }
  bool FWatched(DbRecordingList* list) {
    // An intact watch means the next List() keeps the entries as they are; a broken one makes it
    // reload.
    return DbWatchTable()->CheckWatch(list->GetWatchOwner(), list->GetWatchKey()) == kZelOk;
  }
};

TEST_F(UpdaterTest, AllocatingMovesTheEntryToItsRankInPlace) {
  DbObjId done = NewRecording({.state = 4, .second = 100});
  DbObjId next = NewRecording({.state = 6, .second = 5000});
  NewRecording({.state = 6, .second = 9000});
  DbRecordingList* list = List();
  ref<DbRecordingListItem> item;
  // Fills this entry beforehand as a marker: a reload would set its duration back to -1.
  ASSERT_EQ(Job([&] { return list->GetRecordingById(done.idFile, &item); }), 0);
  int32_t changes = list->GetChangeCount();
  ASSERT_EQ(Update(next,
                   [&](DbRecordingListUpdater* u) {
                     u->GetRecording()->SetState(7);
                     // State 7 needs a part. Without one the update ends in errDbSchemaViolation.
                     ref<DbRecordingPart> part;
                     DbRecordingPartBase::NewDetached(&part, pool, 0);
                     u->AddPart(part.get());
                   }),
            0);
  EXPECT_EQ(list->GetChangeCount(), changes + 1);
  ASSERT_EQ(list->GetEntryCount(), 3);
  // The index is 1 before and after: the rank goes from 4 to 2, and "2:12000:05000" still falls
  // between the rank 1 entry and the rank 4 entry at second 9000. The new rank shows in the state
  // and the key.
  EXPECT_EQ(list->EntryAt(1).recordingId, next.idFile);
  EXPECT_EQ(list->EntryAt(1).state, 7);
  // A patched entry goes back to unfilled, so the read by id below takes its values from the
  // changed objects.
  EXPECT_EQ(list->EntryAt(1).duration, -1);
  EXPECT_EQ(Keys(list), Reloaded());
  // Not reloaded: the entry filled before is still filled.
  EXPECT_TRUE(FWatched(list));
  EXPECT_NE(list->EntryAt(0).duration, -1);
  ASSERT_EQ(Job([&] { return list->GetRecordingById(next.idFile, &item); }), 0);
  EXPECT_EQ(item->GetState(), 7);
  EXPECT_EQ(Count(next, DbRecordingBaseData::kAttrPart), 1);
}

TEST_F(UpdaterTest, CancellingRemovesTheEntry) {
  DbObjId a = NewRecording({.state = 6, .second = 100});
  DbObjId b = NewRecording({.state = 6, .second = 200});
  DbRecordingList* list = List();
  int32_t changes = list->GetChangeCount();
  // A recording in state 2 has no name in the directory, so its entry goes away and a fresh load
  // agrees.
  ASSERT_EQ(Update(a, [](DbRecordingListUpdater* u) { u->GetRecording()->SetState(2); }), 0);
  EXPECT_EQ(list->GetChangeCount(), changes + 1);
  ASSERT_EQ(list->GetEntryCount(), 1);
  EXPECT_EQ(list->EntryAt(0).recordingId, b.idFile);
  EXPECT_EQ(Keys(list), Reloaded());
}

TEST_F(UpdaterTest, NewRecordingsAreStoredAndListedWhenTheyHaveAName) {
  NewRecording({.state = 6, .second = 9000});
  DbRecordingList* list = List();
  int32_t changes = list->GetChangeCount();
  DbObjId hidden = DbNullObjId, shown = DbNullObjId;
  ASSERT_EQ(Create({.state = 6, .second = 100, .diskBehavior = 12}, &hidden), 0);
  // No entry was touched, so iterators and readers that go by the change count are not disturbed.
  EXPECT_EQ(list->GetChangeCount(), changes);
  EXPECT_EQ(list->GetEntryCount(), 1);
  ref<DbRecording> stored;
  ASSERT_EQ(Job([&] { return DbRecordingBase::Fetch(hidden, &stored); }), 0);
  EXPECT_EQ(stored->GetState(), 6);
  EXPECT_TRUE(stored->HasRecordingBehavior());

  ASSERT_EQ(Create({.state = 6, .second = 100}, &shown), 0);
  EXPECT_EQ(list->GetChangeCount(), changes + 1);
  ASSERT_EQ(list->GetEntryCount(), 2);
  // Second 100 sorts before 9000 within rank 4, so the new entry goes in at the front and the
  // older one moves up to index 1.
  EXPECT_EQ(list->EntryAt(0).recordingId, shown.idFile);
  EXPECT_EQ(Keys(list), Reloaded());
  EXPECT_TRUE(FWatched(list));
}

TEST_F(UpdaterTest, AFullListIsReloadedInsteadOfPatched) {
  NewRecording({.state = 6, .second = 9000});
  DbRecordingList* list = List();
  list->Reserve(list->GetEntryCount());  // no headroom left
  ASSERT_EQ(list->GetCapacity(), 1);
  int32_t changes = list->GetChangeCount();
  DbObjId id = DbNullObjId;
  ASSERT_EQ(Create({.state = 6, .second = 100}, &id), 0);
  // The first step of the count is the updater giving up the list, the second is the reload in
  // List(). Between them the old single entry stays and only the broken watch tells that it is out
  // of date.
  EXPECT_EQ(list->GetChangeCount(), changes + 1);
  EXPECT_EQ(list->GetEntryCount(), 1);
  EXPECT_FALSE(FWatched(list));
  List();
  EXPECT_EQ(list->GetChangeCount(), changes + 2);
  EXPECT_EQ(list->GetEntryCount(), 2);
  // Two entries plus the minimum headroom of twenty.
  EXPECT_EQ(list->GetCapacity(), 22);
}

// A started recording without a part fails its check before the write.
TEST_F(UpdaterTest, AFailedWriteIsLoggedAndLeavesTheList) {
  DbObjId id = NewRecording({.state = 6, .second = 100});
  DbRecordingList* list = List();
  int32_t changes = list->GetChangeCount();
  std::vector<std::string> before = Keys(list);
  // Bound before the update so that the records it logs are caught.
  logtest::BoundSocket sink("/dev/log");
  EXPECT_EQ(Update(id, [](DbRecordingListUpdater* u) { u->GetRecording()->SetState(3); }), errDbSchemaViolation);
  std::vector<std::string> logged = Records(sink);
  std::string name = ZelErrorName(errDbSchemaViolation);
  EXPECT_TRUE(Has(logged, "RecordingList", "Err " + name + " at line 2209"));
  EXPECT_TRUE(Has(logged, "RecordingList", "Err " + name + " at line 1728"));
  EXPECT_EQ(list->GetChangeCount(), changes);
  EXPECT_EQ(Keys(list), before);
  // The updater's recording was already set to state 3, so the stored one is fetched to show that
  // 6 is still on disk.
  ref<DbRecording> stored;
  ASSERT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &stored); }), 0);
  EXPECT_EQ(stored->GetState(), 6);
}

TEST_F(UpdaterTest, AnUnknownRecordingGivesAnUpdaterWithItsError) {
  List();
  ASSERT_EQ(Job([&]() -> ZelStatus {
              // Create returns an updater even when the fetch fails. The error stays in it, and
              // Update returns that same error instead of writing.
              ref<DbRecordingListUpdater> u = DbRecordingListUpdater::Create(listM.get(), DbObjId{0x7fff0, -1});
              EXPECT_EQ(u->GetError(), errDbNotFound);
              EXPECT_FALSE(u->GetShowing());
              EXPECT_FALSE(u->GetRecordingBehavior());
              EXPECT_EQ(u->Update(), errDbNotFound);
              return kZelOk;
            }),
            0);
}

// Inside the caller's transaction nothing is committed yet: the list must
// not show the write before it lands, nor after the caller aborts it.
TEST_F(UpdaterTest, InTheCallersTransactionTheListReloadsInstead) {
  NewRecording({.state = 6, .second = 9000});
  DbRecordingList* list = List();
  int32_t changes = list->GetChangeCount();
  // The abort goes first: it leaves one entry, which the count of 1 expected inside the second
  // pass depends on.
  for (ZelStatus end : {ZelStatus{errDbSchemaViolation}, ZelStatus{kZelOk}}) {
    DbObjId id = DbNullObjId;
    ASSERT_EQ(Job([&]() -> ZelStatus {
                DbTxnGuard guard;
                ref<DbRecordingListUpdater> u = DbRecordingListUpdater::CreateEmpty(listM.get());
                FillNew(u.get(), {.state = 6, .second = 100});
                EXPECT_EQ(u->Update(), 0);
                id = u->GetRecording()->GetObjectRef();
                EXPECT_EQ(list->GetEntryCount(), 1);
                guard.End(end);
                // The job reports success in both passes, whichever way the inner transaction
                // ended.
                return kZelOk;
              }),
              0);
    // One step for either ending, because the list gives up its entries without knowing whether
    // the transaction will land. The List() below reloads, so the count is read again for the next
    // pass.
    EXPECT_EQ(list->GetChangeCount(), ++changes);
    List();
    changes = list->GetChangeCount();
    EXPECT_EQ(list->GetEntryCount(), end == kZelOk ? 2 : 1);
    EXPECT_EQ(Keys(list), Reloaded());
  }
}

TEST_F(UpdaterTest, AnIteratorFailsItsNextStepAfterAPatch) {
  DbObjId a = NewRecording({.state = 6, .second = 100});
  NewRecording({.state = 6, .second = 200});
  DbRecordingList* list = List();
  ref<DbRecordingList::Iterator> it;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              it = list->CreateIterator();
              return it->GetError();
            }),
            0);
  ASSERT_TRUE(it->FValid());
  // The sub-priority is not part of the key, so the entry keeps its place. The patch still ends
  // the iterator.
  ASSERT_EQ(Update(a, [](DbRecordingListUpdater* u) { u->GetRecording()->SetSubPriority(4); }), 0);
  ZelStatus step = kZelOk;
  ASSERT_EQ(Job([&]() -> ZelStatus {
              step = it->Next();
              return kZelOk;
            }),
            0);
  EXPECT_EQ(step, errFsWatchBroken);
  EXPECT_FALSE(it->FValid());
  EXPECT_EQ(it->GetError(), errFsWatchBroken);
}

// A list of a second process watches the same key: this process's update
// breaks that watch but not its own list's.
TEST_F(UpdaterTest, AnotherProcessesListReloadsAndOursDoesNot) {
  DbObjId id = NewRecording({.state = 6, .second = 100});
  DbRecordingList* list = List();
  // The child reports on toParent once its list is loaded, and the parent answers on toChild once
  // its update is done. If the child loaded later, it would read the new state and its watch would
  // be intact.
  int toChild[2], toParent[2];
  ASSERT_EQ(pipe(toChild), 0);
  ASSERT_EQ(pipe(toParent), 0);
  pid_t child = ForkMounted();
  if (child == 0) {
    // The pool is shared with the parent: this process only reads after
    // its list is made, and releases nothing.
    ref<DbRecordingList> other = new (pool) DbRecordingList(nullptr);
    int ok = other->LoadNow() == kZelOk && other->GetEntryCount() == 1;
    char c = 1;
    if (write(toParent[1], &c, 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(5);
    bool broken = DbWatchTable()->CheckWatch(other->GetWatchOwner(), other->GetWatchKey()) == errFsWatchBroken;
    // Exit code 3 means the list did not load with one entry, 4 that the watch was still intact, 5
    // that a pipe failed. _exit runs no destructors, so the child's handles are not released into
    // the shared pool.
    _exit(!ok ? 3 : (broken ? 0 : 4));
  }
  char c = 0;
  ASSERT_EQ(read(toParent[0], &c, 1), 1);
  int32_t changes = list->GetChangeCount();
  // The failed write must not count: the single step checked below belongs to the second update.
  EXPECT_EQ(Update(id, [](DbRecordingListUpdater* u) { u->GetRecording()->SetState(7); }), errDbSchemaViolation);
  EXPECT_EQ(Update(id,
                   [&](DbRecordingListUpdater* u) {
                     u->GetRecording()->SetState(7);
                     ref<DbRecordingPart> part;
                     DbRecordingPartBase::NewDetached(&part, pool, 0);
                     u->AddPart(part.get());
                   }),
            0);
  EXPECT_TRUE(FWatched(list));
  EXPECT_EQ(list->GetChangeCount(), changes + 1);
  ASSERT_EQ(write(toChild[1], &c, 1), 1);
  EXPECT_EQ(ExitCode(child), 0);
  List();
  // The update left this process's watch intact, so List() had nothing to reload and the count
  // stands.
  EXPECT_EQ(list->GetChangeCount(), changes + 1);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) close(fd);
}

}  // namespace
}  // namespace reclisttest
