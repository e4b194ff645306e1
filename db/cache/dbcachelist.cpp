// Cached lists: the watch discipline shared by every list, the lists read
// from one name-space directory, and their iterators.
#include "db/cache/dbcachelist.h"

#include "db/cache/dbcached.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "mfs/fsactive.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"
#include "mfs/tmtrans.h"
#include "runtime/perflog.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"

namespace {

// Keeps snapshots of name-space directories as lists of object ids and walks them through the
// object cache. Loading goes through EnsureLoadedLocked, which trusts the contents while the
// list's watch stands, and otherwise takes the watch afresh, raises the change count and calls
// Reload. Jobs come in by LoadInJob, the cache's own reloads by LoadNow, and writers call
// MarkChanged to break the watch. An iterator notes the change count when it is attached and
// fetches one element per step, so a reload under it shows as errDbRetryNow.
constexpr uint16_t kRecordingType = 14;
constexpr uint16_t kEpisodiaType = 48;
constexpr uint16_t kShowcaseType = 18;
constexpr uint16_t kThemeType = 75;
constexpr uint16_t kOrqMiniGuideType = 104;

}  // namespace

// --- DbCacheList ---

DbCacheList::DbCacheList() : ZelCore(kOwnerDatabase), pLockM(nullptr), watchKeyM(0), watchOwnerM(0), changeCountM(0) {
  pLockM = static_cast<ZelLockUnshared*>(ZelSeed::RefSeed(new (Pool()) ZelLockUnshared()));
  if (FsDibs* dibs = DbWatchTable()) watchOwnerM = dibs->NewOwnerId();
  ZelPerformance::Count(0x2000e, 1);
}

DbCacheList::~DbCacheList() {
  if (FsDibs* dibs = DbWatchTable()) {
    // The watch goes before the owner number it is filed under; the other order would leave a
    // watch under a number already handed back.
    dibs->Unwatch(watchOwnerM, GetWatchKey());
    dibs->FreeOwnerId(watchOwnerM);
  }
  ZelSeed::UnrefSeed(pLockM);
}

ZelStatus DbCacheList::EnsureLoaded() {
  DbCacheListLock hold(this);
  return EnsureLoadedLocked();
}

ZelStatus DbCacheList::EnsureLoadedLocked() {
  ZelPerformance::Count(0x20011, 1);
  FsDibs* dibs = DbWatchTable();
  if (!dibs) return errFsWatchBroken;
  if (dibs->CheckWatch(watchOwnerM, GetWatchKey()) == kZelOk) {
    if (!FNeedsReload()) return kZelOk;
    dibs->Unwatch(watchOwnerM, GetWatchKey());
  }
  // Watch first, test after: a change that lands during the reload is
  // either read or reported.
  if (ZelStatus status = dibs->Watch(watchOwnerM, GetWatchKey())) return status;
  // Raised before the contents change and even if Reload then fails, so an iterator attached to
  // the old contents cannot read on in the new ones.
  changeCountM++;
  ZelStatus status = Reload();
  // A writer may have broken the new watch during Reload. The contents are then filled but the
  // call still answers the error, and the next call finds the broken watch and reloads.
  if (status == kZelOk) return dibs->CheckWatch(watchOwnerM, GetWatchKey());
  // A failed Reload can leave the ids empty or cut short. With the watch left standing, the next
  // call would take them for a good snapshot.
  dibs->Unwatch(watchOwnerM, GetWatchKey());
  return status;
}

ZelStatus DbCacheList::LoadInJob() {
  DbJob* job = DbJob::CurrentIfAny();
  if (!job) return kZelOk;
  if (ZelStatus status = EnsureLoaded()) return status;
  if (job->FTouchedList(this)) return kZelOk;
  job->TouchList(this);
  // Asked again after TouchList, because a break between the load and the registration would
  // otherwise go unnoticed here.
  FsDibs* dibs = DbWatchTable();
  return dibs ? dibs->CheckWatch(watchOwnerM, GetWatchKey()) : kZelOk;
}

ZelStatus DbCacheList::LoadNow() {
  ZelPerformance::Count(0x2000f, 1);
  DbJobEndGuard guard;
  // One pass, not repeated; flagged as a retried job all the same, else the
  // cache's poll logs a line and a call stack for every list it reloads.
  DbJobBegin(Pool(), 1);
  ZelStatus status = EnsureLoaded();
  DbJobEnd();
  guard.doneM = 1;
  return status;
}

// Leaves the contents alone; the broken watch is what makes the next EnsureLoaded rebuild them.
// The key stands for a type, so breaking -14 makes the cancelled, demo, pending and now-showing
// lists stale together.
ZelStatus DbCacheList::MarkChanged() {
  DbCacheListLock hold(this);
  ZelPerformance::Count(0x20010, 1);
  FsDibs* dibs = DbWatchTable();
  return dibs ? dibs->BreakWatches(GetWatchKey()) : kZelOk;
}

DbCacheListLock::DbCacheListLock(const DbCacheList* list) : pLockM(list->GetLock()) { pLockM->Lock(); }
DbCacheListLock::~DbCacheListLock() { pLockM->Unlock(); }

// --- DbGenericList ---

DbGenericList::DbGenericList(const char* path, int32_t watchKey, uint16_t elementType)
    : pathM(new (Pool()) ZelString(path)), idsM(Pool()), elementTypeM(elementType) {
  watchKeyM = watchKey;
}

DbGenericList::~DbGenericList() = default;

void DbGenericList::GetCount(int32_t* count, int32_t* changeCount) {
  DbCacheListLock hold(this);
  *count = idsM.Count();
  *changeCount = changeCountM;
}

ZelStatus DbGenericList::Reload() {
  idsM.Clear();
  DbTxnGuard guard;
  // Outside a job no transaction can be had: refuse instead of stopping.
  if (!TmTransaction::FCurrent()) return errDbNoJob;
  ZelStatus status = ScanDirectory(pathM->Utf8());
  return guard.End(status);
}

ZelStatus DbGenericList::ScanDirectory(const char* path) {
  NmScan scan(Pool(), path, nullptr);
  // Subobject index -1 names the file's primary object. Ids appended before a scan error stay in
  // the list, and EnsureLoadedLocked then drops the watch so that they are read again.
  for (; scan.FValid(); scan.Next()) idsM.Append(DbObjId{scan.GetFsId(), -1});
  ZelStatus status = scan.Error();
  return status == errNmNameNotFound ? kZelOk : status;
}

ref<DbGenericList::Iterator> DbGenericList::CreateIterator() {
  ref<Iterator> it = new (Pool()) Iterator();
  it->Attach(this);
  return it;
}

// --- DbGenericList::Iterator ---

DbGenericList::Iterator::~Iterator() = default;

void DbGenericList::Iterator::Attach(DbGenericList* list) {
  listM = list;
  positionM = 0;
  errorM = kZelOk;
  // Count and change count come from one hold of the lock, so they belong to the same snapshot. An
  // empty list loads nothing: errorM stays 0 and FMore is false.
  list->GetCount(&countM, &listChangeCountM);
  if (positionM < countM) errorM = LoadCurrent();
}

void DbGenericList::Iterator::Next() {
  positionM++;
  if (positionM < countM) errorM = LoadCurrent();
}

ZelStatus DbGenericList::Iterator::LoadCurrent() {
  DbCacheListLock hold(listM.get());
  // Attached at change count 4, an iterator is refused here once a reload has made it 5, since its
  // position means nothing in the new ids.
  if (listChangeCountM != listM->changeCountM || positionM >= listM->idsM.Count()) return errDbRetryNow;
  ref<DbCached> element;
  ZelStatus status = DbFetchByTypeCode(nullptr, listM->elementTypeM, listM->idsM.GetAt(positionM), &element);
  if (status == kZelOk) currentM = element;
  return status;
}

void DbGenericList::Iterator::NextSkippingMissing() {
  do {
    Next();
  } while (errorM == errDbNotFound && positionM < countM);
}

ref<DbCached> DbGenericList::Iterator::GetCurrent() const { return currentM; }

// --- the concrete lists ---

DbCancelledRecordingList::DbCancelledRecordingList()
    : DbGenericList("/Recording/Cancelled", kDbWatchRecording, kRecordingType) {}
DbDemoRecordingList::DbDemoRecordingList() : DbGenericList("/Recording/Demo", kDbWatchRecording, kRecordingType) {}
DbPendingRecordingList::DbPendingRecordingList()
    : DbGenericList("/Recording/Pending", kDbWatchRecording, kRecordingType) {}
DbNowShowingList::DbNowShowingList(const char* path) : DbGenericList(path, kDbWatchRecording, kRecordingType) {}
DbEpisodiaList::DbEpisodiaList() : DbGenericList("/Episodia/User", kDbWatchEpisodia, kEpisodiaType) {}
DbShowcaseList::DbShowcaseList() : DbGenericList("/Showcase", kDbWatchShowcase, kShowcaseType) {}
DbThemeList::DbThemeList() : DbGenericList("/Theme", kDbWatchTheme, kThemeType) {}
DbOrqMiniGuideList::DbOrqMiniGuideList()
    : DbGenericList("/Orq/OrqMiniGuide", kDbWatchOrqMiniGuide, kOrqMiniGuideType) {}

ref<DbGenericList::Iterator> DbThemeList::CreateIterator() {
  ref<Iterator> it = new (Pool()) Iterator();
  it->Attach(this);
  // The first entry may already be a file of another kind.
  if (it->errorM == errFsActiveWrongType) {
    // Next sets errorM only when it loads something. In a list of one entry it loads nothing, and
    // the wrong-type error would stay behind.
    it->errorM = kZelOk;
    it->Next();
  }
  return ref<DbGenericList::Iterator>(it.get());
}

void DbThemeList::Iterator::Next() {
  DbTxnGuard guard;
  DbGenericList::Iterator::Next();
  while (errorM == errFsActiveWrongType && positionM < countM) {
    errorM = kZelOk;
    DbGenericList::Iterator::Next();
  }
  errorM = guard.End(errorM);
}
