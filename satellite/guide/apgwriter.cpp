#include "satellite/guide/apgwriter.h"

#include <cstdlib>
#include <ctime>

#include "db/config/dbsetuplocationconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbdatabase.h"
#include "db/schema/dbsetup.h"
#include "db/schema/dbsignalsource.h"
#include "db/schema/dbstation.h"
#include "mfs/fslock.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgrealizer.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/objsmall.h"

namespace {
const char kIdent[] = "ApgWriter";
constexpr int32_t kWaitMs = 500;

bool Transient(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021;
}
}  // namespace

ApgWriter::ApgWriter(ApgRunletQueue* runlet) : ZelCore(16), runletM(runlet) {
  const char* path = getenv("WRITER_STATS_FILE");
  if (path && *path) statsM = fopen(path, "w");
}

ApgWriter::~ApgWriter() {
  if (statsM) fclose(statsM);
}

ApgIdInfoCache* ApgWriter::IdInfo() const { return runletM->IdInfoCache(); }

ZelStatus ApgWriter::ThreadEntry(int32_t argument) {
  return reinterpret_cast<ApgWriter*>(static_cast<uintptr_t>(static_cast<uint32_t>(argument)))->Run();
}

ZelStatus ApgWriter::StartThread() {
  ref<ZelThread> thread = new (Pool()) ZelThread(ThreadEntry, "ApgWriter");
  ZelStatus s = thread->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
  if (s != kZelOk) {
    ZelLog(0, prierr, kIdent, "Could not start secondary thread: %s", ApgStatusName(s));
    return s;
  }
  ZelSpinGuard g(&lockM);
  threadM = thread;
  return kZelOk;
}

void ApgWriter::Stop() {
  stopM = 1;
  ref<ZelThread> thread;
  {
    ZelSpinGuard g(&lockM);
    thread = threadM;
  }
  if (thread) {
    thread->Join();
    ZelSpinGuard g(&lockM);
    threadM = nullptr;
  }
}

int32_t ApgWriter::GetThreadId() {
  ZelSpinGuard g(&lockM);
  return threadM ? threadM->Pid() : 0;
}

ZelStatus ApgWriter::Run() {
  DbInitThreadDatabase(Pool());
  FsDibs::PushExempt(IdInfo()->OwnerId());
  ZelStatus s = InitSetup();
  if (s != kZelOk) {
    fprintf(stderr, "Unable to initialize setup object!err = %s\n", ApgStatusName(s));
    FsDibs::PopExempt();
    return s;
  }
  while (!stopM || !runletM->IsEmpty()) Pass(kWaitMs);
  FsDibs::PopExempt();
  return kZelOk;
}

ZelStatus ApgWriter::Pass(int32_t waitMs) {
  if (pObserverM) pObserverM->Idle();
  ref<ApgClump> clump;
  ZelStatus s = runletM->Get(&clump, waitMs);
  IdInfo()->CheckAndRenewWatch();
  if (s == errApgRunletTimeout) return s;
  if (s != kZelOk) {
    ZelLog(0, prierr, kIdent, "Error getting clump from ApgRunlet: %s", ApgStatusName(s));
    return s;
  }
  if (clump->Kind() == ApgClump::kKindRedDye) {
    if (pObserverM) pObserverM->GotRedDye();
    return kZelOk;
  }
  if (clump->Kind() == ApgClump::kKindEndOfStream && pObserverM) pObserverM->GotEndOfStream();
  s = WriteClump(clump.get());
  if (s != kZelOk) {
    if (clump->GetGuideObject()) {
      ZelLog(0, prierr, kIdent, "Clump failed to be saved! err = %s id=%ld v=%d", ApgStatusName(s),
             static_cast<long>(clump->GuideId()), clump->GuideVersion());
    } else {
      ZelLog(0, prierr, kIdent, "Clump failed to be saved! err = %s apg object unknown", ApgStatusName(s));
    }
    clump->Dump(kIdent);
  }
  if (pObserverM) pObserverM->ClumpWritten();
  return s;
}

ZelStatus ApgWriter::InitSetup() {
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    ref<DbLocationConfig> location;
    ZelStatus e = GetLocationConfigNoRetry(&location);
    if (e != kZelOk) return e;
    // Only a value never chosen takes the satellite default.
    bool changed = false;
    if (location->GetTimeZoneOld() == 0) {
      SetTimeZoneNoRetry(location.get(), 1);
      changed = true;
    }
    if (location->GetDaylightSavingsPolicy() == 0) {
      SetDaylightSavingsNoRetry(location.get(), 0);
      changed = true;
    }
    return changed ? DbJobSaveObject(location.get()) : kZelOk;
  });
  if (s != kZelOk) return s;
  return DbRetryJob(Pool(), [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbSetup> setup;
    ZelStatus e = GetSetupNoRetry(&setup);
    bool kept = false;
    for (int32_t i = setup ? setup->GetSourceCount() - 1 : -1; e == kZelOk && i >= 0; i--) {
      ref<DbSignalSource> src;
      e = setup->GetSourceObject(i, &src);
      if (e != kZelOk) break;
      if (src->HasSignalType() && src->GetSignalType() == kApgSatelliteSignalType) {
        kept = true;
        continue;
      }
      DbObjId id = setup->GetSource(i);
      ZelLog(0, priinfo, kIdent, "Removing Source (%ld/%ld)", static_cast<long>(id.idFile),
             static_cast<long>(id.idSubobject));
      setup->RemoveSourceAt(i);
    }
    if (e == kZelOk && !kept) {
      ref<DbSignalSource> src;
      e = DbSignalSource::New(setup.get(), &src);
      if (e == kZelOk) {
        src->SetSignalType(kApgSatelliteSignalType);
        e = DbJobSaveObject(src.get());
      }
      if (e == kZelOk) setup->AddSource(src.get());
    }
    // The changed list is saved here, so PREP_SETUP finds what this kept.
    if (e == kZelOk) e = DbJobSaveObject(setup.get());
    return guard.End(e);
  });
}

ZelStatus ApgWriter::WriteClump(ApgClump* clump) {
  struct timespec t0;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  ZelStatus s;
  if (clump->GuideType() == 0x87 && clump->GetGuideObject()) {
    s = WriteDeletionClump(static_cast<ApgDeletionObject*>(clump->GetGuideObject()));
  } else {
    s = DbRetryJob(Pool(), [&]() -> ZelStatus {
      ApgRealizer realizer(Pool(), clump, pObserverM, this);
      ZelStatus r = realizer.Realize();
      if (r != kZelOk && r != errApgNoClass) runletM->DiscardClump(clump, Transient(r) ? 0 : 1);
      if (r == errDbNotFound && IdInfo()->CheckWatch() == 0x10014) r = 0x10014;
      return r;
    });
  }
  if (statsM) {
    struct timespec t1;
    clock_gettime(CLOCK_MONOTONIC, &t1);
    long ms = (t1.tv_sec - t0.tv_sec) * 1000 + (t1.tv_nsec - t0.tv_nsec) / 1000000;
    fprintf(statsM, "Time %8ld Type %3d Writes %4ld Reads %4ld Elapsed %5ld\n", static_cast<long>(time(nullptr)),
            clump->GuideType(), 0L, 0L, ms);
    fflush(statsM);
  }
  return s;
}

ZelStatus ApgWriter::WriteDeletionClump(ApgDeletionObject* deletion) {
  if (deletion->IsRange()) return IdInfo()->RubbishRange(deletion->FirstId(), deletion->LastId());
  ApgSmartDeleteDoer doer(Pool(), IdInfo(), deletion);
  return doer.DoAll();
}

ZelStatus ApgWriter::FindSatelliteSource(ref<DbSetup>* setup, ref<DbSignalSource>* source) {
  return IdInfo()->ChannelCache()->FindSatelliteSource(setup, source);
}

ZelStatus ApgWriter::LookupFsid(int32_t space, uint32_t id, uint16_t type, int32_t diskFallback, uint32_t* objectId,
                                int32_t* complete) {
  *complete = 0;
  if (space == 0) {
    ZelStatus s = IdInfo()->FindSourceId(static_cast<uint16_t>(id), diskFallback, objectId);
    if (s == kZelOk) *complete = 1;
    return s;
  }
  if (space != 1) return 0xFFFF;
  int32_t state = 0;
  ZelStatus s = IdInfo()->FindFsid(id, type, diskFallback, objectId, &state);
  if (s == kZelOk) *complete = state == ApgIdInfoCache::kStateComplete;
  return s;
}

ZelStatus ApgWriter::EnsureFsid(uint32_t id, uint16_t type, int32_t space, uint32_t* objectId, int32_t* incomplete) {
  *incomplete = 0;
  int32_t complete = 0;
  ZelStatus s = LookupFsid(space, id, type, 1, objectId, &complete);
  if (s == kZelOk) {
    *incomplete = space == 1 && !complete;
    return s;
  }
  if (s != errApgIdNotCached) return s;
  char name[32];
  ApgIdInfoCache::ServerIdName(name, sizeof name, id, space == 0 ? static_cast<uint16_t>(DbStation::kTypeCode) : type);
  DbObjId ref{0, 0};
  s = IdInfo()->CreateStub(name, space == 0 ? static_cast<uint16_t>(DbStation::kTypeCode) : type, &ref);
  if (s != kZelOk) return s;
  *objectId = ref.idFile;
  *incomplete = 1;
  if (space == 0) {
    IdInfo()->AddSourceId(static_cast<uint16_t>(id), ref.idFile);
  } else {
    IdInfo()->Remember(id, type, ref.idFile, ApgIdInfoCache::kStateIncomplete);
  }
  return kZelOk;
}

void ApgWriter::RecordFsid(int32_t space, uint32_t id, uint16_t type, uint32_t objectId, int32_t complete) {
  if (space == 0) {
    IdInfo()->AddSourceId(static_cast<uint16_t>(id), objectId);
  } else if (space == 1) {
    IdInfo()->Remember(id, type, objectId,
                       complete ? ApgIdInfoCache::kStateComplete : ApgIdInfoCache::kStateIncomplete);
  }
}

void ApgWriter::ForgetFsid(int32_t space, uint32_t id) {
  if (space == 0) {
    IdInfo()->RemoveSourceId(static_cast<uint16_t>(id));
  } else if (space == 1) {
    IdInfo()->Forget(id, 1);
  }
}

int32_t ApgWriter::IsPending(uint32_t id) { return runletM->IsPending(id); }

ApgSmartDeleteDoer::ApgSmartDeleteDoer(ZelMempool* pool, ApgIdInfoCache* idInfo, ApgDeletionObject* deletion)
    : DbJob::SmartTxnDoer(pool), pIdInfoM(idInfo), deletionM(deletion) {}

ApgSmartDeleteDoer::~ApgSmartDeleteDoer() = default;

int32_t ApgSmartDeleteDoer::Count() { return static_cast<int32_t>(deletionM->IdCount()); }

ZelStatus ApgSmartDeleteDoer::DoOne(int32_t index) {
  return pIdInfoM->RubbishById(deletionM->IdAt(static_cast<uint32_t>(index)));
}
