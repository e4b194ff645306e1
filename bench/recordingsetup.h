#pragma once
// The recorder benchmarks' database: a volume with the box's root
// directory, a private pool and its main thread, a cache manager that keeps
// the recording list, and recordings of one program on one station stored
// in batches.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bench/benchcommit.h"
#include "bench/benchvolume.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "mfs/fsfile.h"
#include "runtime/mempool.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"

namespace recbench {

// A set-up that cannot be made leaves nothing worth timing.
[[noreturn]] inline void Fail(const char* what, ZelStatus s) {
  fprintf(stderr, "fixture: %s failed (0x%x)\n", what, static_cast<unsigned>(s));
  abort();
}

inline ZelTime At(int32_t day, int32_t second) {
  ZelTime t;
  t.FromDaySeconds(day, second);
  return t;
}

// One recording's fields: its expiration and state, its showing's day,
// start and length, the partition (unset when empty) and whether it was
// made (a part and its start and stop times).
struct RecordingShape {
  int32_t expirationDay = 0, expirationSecond = 0, state = 4;
  int32_t day = 0, second = 0, duration = 1800;
  std::optional<int32_t> partition;
  bool made = true;
};

// The recording, its showing and behaviour. REQUIRES: a transaction of the
// caller's, which saves them; program and station stored.
inline ZelStatus NewRecording(const RecordingShape& shape, DbObjId program, DbObjId station, ref<DbRecording>* out) {
  ref<DbRecording> r;
  if (ZelStatus s = DbRecordingBase::New(5000, shape.expirationDay, shape.expirationSecond, 7, 2, shape.state, &r))
    return s;
  ref<DbProgram> p;
  ref<DbStation> st;
  if (ZelStatus s = DbProgramBase::Fetch(program, &p)) return s;
  if (ZelStatus s = DbStationBase::Fetch(station, &st)) return s;
  ref<DbShowing> showing;
  if (ZelStatus s = DbShowingBase::NewIn(r.get(), shape.day, shape.duration, p, st, shape.second, &showing)) return s;
  r->SetShowing(showing.get());
  ref<DbRecordingBehavior> b;
  if (ZelStatus s = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, 1, 1, &b)) return s;
  r->SetRecordingBehavior(b.get());
  if (shape.partition) r->SetDiskPartitionId(*shape.partition);
  if (shape.made) {
    ref<DbRecordingPart> part;
    if (ZelStatus s = DbRecordingPartBase::NewIn(r.get(), 0, &part)) return s;
    r->AddPart(part.get());
    r->SetStartTime(At(shape.day, shape.second));
    r->SetStopTime(At(shape.day, shape.second + shape.duration));
  }
  *out = r;
  return kZelOk;
}

// REQUIRES: one a process, living while the benchmarks run (its volume
// makes the file-system heap).
struct RecordingVolume {
  benchvolume::Volume volume;
  ZelMempool* pool = nullptr;
  ZelThread* main = nullptr;
  ref<DbCacheManager> manager;
  DbObjId program = DbNullObjId, station = DbNullObjId;

  // The volume's sizes in sectors and its nodes; name names the pool and
  // the main thread.
  RecordingVolume(uint64_t appSectors, uint64_t mediaSectors, uint32_t nodes, const char* name)
      : volume(appSectors, mediaSectors, nodes) {
    if (!volume.ok) Fail("mount", 0);
    if (ZelStatus e = FsCreateRootDirectory()) Fail("root directory", e);
    if (ZelMempool::CreatePrivate(name, 64u << 20, nullptr, &pool) != 0) abort();
    main = ZelThread::CreateMainThread(pool, name);
    ZelThread::SetCurrentPool(pool);
    DbCacheManager::Create(pool, kDbCacheRecordingList, 0, 0, &manager);
    if (!manager) abort();
  }

  template <class Body>
  ZelStatus Commit(Body body) {
    return benchdb::Commit(pool, body);
  }
  // The program "News" and the station "KXYZ" every recording shows.
  void ProgramAndStation() {
    ref<DbProgram> p;
    ref<DbStation> s;
    if (ZelStatus e = Commit([&]() -> ZelStatus {
          if (ZelStatus x = DbProgramBase::New(new (pool) ZelString("News"), &p)) return x;
          return DbStationBase::New(new (pool) ZelString("KXYZ"), new (pool) ZelString("Channel 9"), &s);
        }))
      Fail("program", e);
    program = p->GetObjectRef();
    station = s->GetObjectRef();
  }
  // The program and station, then recordings 0 to count - 1 of shapeOf(i),
  // perCommit a commit.
  template <class ShapeOf>
  void StoreRecordings(int count, int perCommit, ShapeOf shapeOf) {
    ProgramAndStation();
    for (int done = 0; done < count; done += perCommit)
      if (ZelStatus e = Commit([&]() -> ZelStatus {
            for (int i = done; i < done + perCommit; i++) {
              ref<DbRecording> r;
              if (ZelStatus x = NewRecording(shapeOf(i), program, station, &r)) return x;
            }
            return kZelOk;
          }))
        Fail("recordings", e);
  }
  // The manager's list, up to date with what was stored.
  ref<DbRecordingList> RecordingList() {
    ref<DbCacheList> l;
    if (ZelStatus e = DbRetryJob(pool, [&]() { return manager->GetRecordingList(&l); })) Fail("list", e);
    return static_cast<DbRecordingList*>(l.get());
  }
};

}  // namespace recbench
