// Writes to a recording the list already holds, made in a retried job: each
// must commit within a few runs, whether the job reaches the recording
// through the list's item, the updater or a plain fetch.
#include <gtest/gtest.h>

#include <climits>

#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/cache/lists/tests/reclistfixture.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbepisodia.h"

namespace reclisttest {
namespace {

// Reads the recording's sources as the recorder's policy does: the list's
// fill fetches every source the recording lists.
class SourcePolicy : public RecordingListPolicy {
 public:
  ZelStatus GetProgramSourceRef(DbRecording* recording, DbObjId* out) override {
    *out = DbNullObjId;
    int32_t best = INT32_MAX;
    for (int32_t i = 0; i < recording->GetProgramSourceCount(); i++) {
      ref<DbEpisodia> source;
      if (ZelStatus s = recording->GetProgramSourceObject(i, &source)) return s;
      if (source->GetPriority() < best) {
        best = source->GetPriority();
        *out = recording->GetProgramSource(i);
      }
    }
    return kZelOk;
  }
  ZelStatus GetActualSize(DbRecording*, int32_t* out) override {
    *out = 0;
    return kZelOk;
  }
  ZelStatus GetProgramIdCode(DbRecording*, DbShowing*, DbProgramIdCode* out) override {
    *out = DbProgramIdCode{};
    return kZelOk;
  }
};

struct ListedWrites : RecListVolume {
  void SetUp() override {
    RecListVolume::SetUp();
    // The manager makes its list with the policy, as the recorder's start does.
    policyM = new (pool) SourcePolicy();
    DbRecordingListPolicyScope scope(policyM.get());
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
  }
  void TearDown() override {
    policyM = nullptr;
    RecListVolume::TearDown();
  }
  DbObjId NewSource(int32_t priority) {
    ref<DbEpisodia> e;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbEpisodiaBase::New(&e)) return s;
                e->SetPriority(priority);
                return kZelOk;
              }),
              0);
    return e ? e->GetObjectRef() : DbNullObjId;
  }
  // The recording through the list's item, in the job.
  ZelStatus ListedRecording(DbObjId id, ref<DbRecording>* out) {
    ref<DbCacheList> list;
    if (ZelStatus s = manager->GetRecordingList(&list)) return s;
    ref<DbRecordingListItem> item;
    if (ZelStatus s = static_cast<DbRecordingList*>(list.get())->GetRecordingById(id.idFile, &item)) return s;
    return item->FetchRecording(out);
  }
  // The list's updater of the recording, in the job: its error when it has one.
  ZelStatus Updater(DbObjId id, ref<DbRecordingListUpdater>* out) {
    ref<DbCacheList> list;
    if (ZelStatus s = manager->GetRecordingList(&list)) return s;
    *out = DbRecordingListUpdater::Create(static_cast<DbRecordingList*>(list.get()), id);
    return (*out)->GetError();
  }
  ref<RecordingListPolicy> policyM;
};

ZelStatus AddSource(DbRecording* r, DbObjId source) {
  ref<DbEpisodia> e;
  if (ZelStatus s = DbEpisodiaBase::Fetch(source, &e)) return s;
  r->AddProgramSource(e.get());
  return kZelOk;
}

TEST_F(ListedWrites, EachWriteCommitsWithinAFewRuns) {
  struct Case {
    const char* name;
    // The write, in the job, on the recording the list holds.
    ZelStatus (*write)(ListedWrites* t, DbObjId id, DbObjId source);
    int32_t state;  // stored afterwards
    int32_t sources;
  };
  const Case cases[] = {
      {"add a source through the updater",
       [](ListedWrites* t, DbObjId id, DbObjId source) -> ZelStatus {
         ref<DbRecording> r;
         if (ZelStatus s = t->ListedRecording(id, &r)) return s;
         ref<DbRecordingListUpdater> u;
         if (ZelStatus s = t->Updater(id, &u)) return s;
         if (ZelStatus s = AddSource(u->GetRecording().get(), source)) return s;
         return u->Update();
       },
       6, 1},
      {"add a source by reference through the updater",
       [](ListedWrites* t, DbObjId id, DbObjId source) -> ZelStatus {
         ref<DbRecording> r;
         if (ZelStatus s = t->ListedRecording(id, &r)) return s;
         DbTxnGuard guard;
         ref<DbRecordingListUpdater> u;
         if (ZelStatus s = t->Updater(id, &u)) return guard.End(s);
         u->GetRecording()->AddProgramSourceRef(source);
         return guard.End(u->Update());
       },
       6, 1},
      {"add a source by reference and save the fetched recording",
       [](ListedWrites* t, DbObjId id, DbObjId source) -> ZelStatus {
         ref<DbRecording> r;
         if (ZelStatus s = t->ListedRecording(id, &r)) return s;
         DbTxnGuard guard;
         r->AddProgramSourceRef(source);
         return guard.End(DbJobSaveObject(r.get()));
       },
       6, 1},
      {"add a source and save the fetched recording",
       [](ListedWrites* t, DbObjId id, DbObjId source) -> ZelStatus {
         ref<DbRecording> r;
         if (ZelStatus s = t->ListedRecording(id, &r)) return s;
         DbTxnGuard guard;
         ZelStatus s = AddSource(r.get(), source);
         if (s == kZelOk) s = DbJobSaveObject(r.get());
         return guard.End(s);
       },
       6, 1},
      {"set the showing's program by reference through the updater",
       [](ListedWrites* t, DbObjId id, DbObjId) -> ZelStatus {
         ref<DbRecordingListUpdater> u;
         if (ZelStatus s = t->Updater(id, &u)) return s;
         ref<DbShowing> showing = u->GetShowing();
         if (!showing) return u->GetError();
         showing->SetProgramRef(t->programM);
         return u->Update();
       },
       6, 0},
      {"cancel through the updater",
       [](ListedWrites* t, DbObjId id, DbObjId) -> ZelStatus {
         ref<DbRecording> r;
         if (ZelStatus s = t->ListedRecording(id, &r)) return s;
         ref<DbRecordingListUpdater> u;
         if (ZelStatus s = t->Updater(id, &u)) return s;
         u->GetRecording()->SetState(2);
         return u->Update();
       },
       2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DbObjId id = NewRecording({.state = 6, .second = 100});
    DbObjId source = NewSource(10);
    List();
    // The entry is filled before the write: its fill fetched what the
    // recording lists.
    ref<DbRecording> r;
    ASSERT_EQ(Job([&] { return ListedRecording(id, &r); }), 0);
    int runs = 0;
    EXPECT_EQ(Job([&] { return c.write(this, id, source); }, &runs), 0);
    EXPECT_LE(runs, 3);
    ref<DbRecording> stored;
    ASSERT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &stored); }), 0);
    EXPECT_EQ(stored->GetState(), c.state);
    EXPECT_EQ(stored->GetProgramSourceCount(), c.sources);
  }
}

// The job vouches for a source only the reference names: a source another
// process changes before the commit costs one run, a missing one ends the
// job at once with nothing written.
TEST_F(ListedWrites, AReferenceTheJobChecksItselfHoldsUntilTheCommit) {
  DbObjId id = NewRecording({.state = 6, .second = 100});
  DbObjId source = NewSource(10);
  List();
  struct Case {
    const char* name;
    DbObjId target;
    bool changeBeforeCommit;
    ZelStatus expected;
    int runs;
    int32_t sources;  // stored afterwards
  };
  const Case cases[] = {
      {"changed by another process", source, true, kZelOk, 2, 1},
      {"never stored", DbObjId{0x7fff0, -1}, false, errDbNotFound, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int runs = 0;
    ZelStatus status = Job(
        [&]() -> ZelStatus {
          ref<DbRecording> r;
          if (ZelStatus s = ListedRecording(id, &r)) return s;
          DbTxnGuard guard;
          r->AddProgramSourceRef(c.target);
          ZelStatus s = DbJobSaveObject(r.get());
          // Another process's commit of the source breaks every watch on it
          // (its own transaction cannot run while this one is open).
          if (s == kZelOk && c.changeBeforeCommit && runs == 1) {
            EXPECT_EQ(DbWatchTable()->BreakWatches(c.target.idFile), 0);
          }
          return guard.End(s);
        },
        &runs);
    EXPECT_EQ(status, c.expected);
    EXPECT_EQ(runs, c.runs);
    ref<DbRecording> stored;
    ASSERT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &stored); }), 0);
    EXPECT_EQ(stored->GetProgramSourceCount(), c.sources);
  }
}

}  // namespace
}  // namespace reclisttest
