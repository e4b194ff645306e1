// The program's database globals, hung in its thread group and shared by
// every thread (process) of it.
#include "db/cache/dbglobals.h"

#include "db/cache/dbcachemanager.h"
#include "runtime/spinlock.h"
#include "runtime/zelthread.h"

namespace {

// A program without a thread group (tools, tests) keeps its record here,
// counted by hand: a static ref would release it after its pool is gone.
ZelCore* pUngroupedGlobalsG = nullptr;
// Kept outside the globals record and its lock: a single independent number that orders no other
// data, so relaxed atomic loads and stores are enough.
int32_t logIdG = 0;

// Answers null until a record has been offered. The result is counted, so the record outlives a
// later DbForgetGlobals for as long as the caller holds it.
ref<ZelCore> ContextGlobals() {
  ZelThreadGroup* group = ZelThread::CurrentGroup();
  return group ? group->DatabaseContext() : ref<ZelCore>(pUngroupedGlobalsG);
}

// Without a group the first record offered stays and a later one is ignored; the reference taken
// here by hand is the one DbForgetGlobals gives back.
void OfferGlobals(DbGlobals* made) {
  if (ZelThreadGroup* group = ZelThread::CurrentGroup()) {
    group->SetDatabaseContext(made);
  } else if (!pUngroupedGlobalsG) {
    pUngroupedGlobalsG = ZelCore::Ref(made);
  }
}

// Every fetch reads the cache manager here, from every thread process: a
// missed lock yields before it sleeps (see the watch table's lock).
template <class T>
T Read(T DbGlobals::*field) {
  // The local reference keeps the record, and the lock inside it, alive until the unlock. The
  // value is copied under the lock, so a DbObjId is not seen with its file part new and its
  // subobject part old.
  ref<DbGlobals> g;
  DbGetGlobals(&g);
  ZelSpinLock::LockYielding(&g->lockM);
  T value = g.get()->*field;
  ZelSpinLock::Unlock(&g->lockM);
  return value;
}

// For plain values only: a counted field stored this way would release its old object under the
// lock, which WriteCounted avoids.
template <class T>
void Write(T DbGlobals::*field, T value) {
  ref<DbGlobals> g;
  DbGetGlobals(&g);
  ZelSpinLock::LockYielding(&g->lockM);
  g.get()->*field = value;
  ZelSpinLock::Unlock(&g->lockM);
}

// Counted fields: the reference is taken under the lock; the old value is
// released after it.
template <class T>
void ReadCounted(ref<T> DbGlobals::*field, ref<T>* out) {
  ref<DbGlobals> g;
  DbGetGlobals(&g);
  ZelSpinLock::LockYielding(&g->lockM);
  // The count must rise before the unlock: otherwise WriteCounted in another thread could drop the
  // last reference between the read of the pointer and the Ref.
  T* value = static_cast<T*>(ZelCore::Ref((g.get()->*field).get()));
  ZelSpinLock::Unlock(&g->lockM);
  // Adopt takes over the count raised above without adding one. It comes after the unlock because
  // it may release what out held before, and that can run a destructor.
  out->Adopt(value);
}

template <class T>
void WriteCounted(ref<T> DbGlobals::*field, T* value) {
  ref<DbGlobals> g;
  DbGetGlobals(&g);
  ZelCore::Ref(value);
  ZelSpinLock::LockYielding(&g->lockM);
  // Detach hands the old reference over without releasing it, so storing the new one frees nothing
  // under the lock.
  T* old = (g.get()->*field).Detach();
  (g.get()->*field).Adopt(value);
  ZelSpinLock::Unlock(&g->lockM);
  // Dropping the last reference may run a destructor as large as the cache manager's; if that read
  // a global while the lock was held, the thread would wait on itself.
  ZelCore::Unref(old);
}

}  // namespace

DbGlobals::DbGlobals()
    : ZelCore(kOwnerDatabase),
      lockM(0),
      scheduleDirFsIdM(0),
      setupRefM(DbNullObjId),
      avConfigRefM(DbNullObjId),
      spareRefM(DbNullObjId),
      generalConfigRefM(DbNullObjId),
      phoneConfigRefM(DbNullObjId),
      locationConfigRefM(DbNullObjId),
      armConfigRefM(DbNullObjId),
      vismoraStateRefM(DbNullObjId),
      avalancheStateRefM(DbNullObjId),
      timeZoneOffsetM(0),
      daylightSavingM(0),
      setupCompleteBitsM(0),
      demoModeM(0),
      sourceFlagsM{0, 0, 0} {}

DbGlobals::~DbGlobals() = default;

void DbGetGlobals(ref<DbGlobals>* out) {
  ref<ZelCore> found = ContextGlobals();
  if (!found) {
    ref<DbGlobals> made = new (ZelThread::CurrentPool()) DbGlobals();
    OfferGlobals(made.get());
    // Read back instead of using made: when another thread's record was installed first, this
    // caller gets that one too, and made is released on leaving the block.
    found = ContextGlobals();
  }
  *out = static_cast<DbGlobals*>(found.get());
}

void DbForgetGlobals() {
  ZelCore* old = pUngroupedGlobalsG;
  // Cleared before the release, so code run by the record's destructor can't pick up the dying
  // record through ContextGlobals.
  pUngroupedGlobalsG = nullptr;
  ZelCore::Unref(old);
}

void DbGetCacheManager(ref<DbCacheManager>* out) { ReadCounted(&DbGlobals::cacheManagerM, out); }
void DbSetCacheManager(DbCacheManager* manager) { WriteCounted(&DbGlobals::cacheManagerM, manager); }
void DbGetSettingsRegistry(ref<ZelCore>* out) { ReadCounted(&DbGlobals::settingsRegistryM, out); }
void DbSetSettingsRegistry(ZelCore* registry) { WriteCounted(&DbGlobals::settingsRegistryM, registry); }
uint32_t DbGetScheduleDirFsId() { return Read(&DbGlobals::scheduleDirFsIdM); }
void DbSetScheduleDirFsId(uint32_t fsid) { Write(&DbGlobals::scheduleDirFsIdM, fsid); }
DbObjId DbGetSetupRef() { return Read(&DbGlobals::setupRefM); }
void DbSetSetupRef(const DbObjId& id) { Write(&DbGlobals::setupRefM, id); }
DbObjId DbGetAvConfigRef() { return Read(&DbGlobals::avConfigRefM); }
void DbSetAvConfigRef(const DbObjId& id) { Write(&DbGlobals::avConfigRefM, id); }
DbObjId DbGetSpareRef() { return Read(&DbGlobals::spareRefM); }
void DbSetSpareRef(const DbObjId& id) { Write(&DbGlobals::spareRefM, id); }
DbObjId DbGetGeneralConfigRef() { return Read(&DbGlobals::generalConfigRefM); }
void DbSetGeneralConfigRef(const DbObjId& id) { Write(&DbGlobals::generalConfigRefM, id); }
DbObjId DbGetPhoneConfigRef() { return Read(&DbGlobals::phoneConfigRefM); }
void DbSetPhoneConfigRef(const DbObjId& id) { Write(&DbGlobals::phoneConfigRefM, id); }
DbObjId DbGetLocationConfigRef() { return Read(&DbGlobals::locationConfigRefM); }
void DbSetLocationConfigRef(const DbObjId& id) { Write(&DbGlobals::locationConfigRefM, id); }
DbObjId DbGetArmConfigRef() { return Read(&DbGlobals::armConfigRefM); }
void DbSetArmConfigRef(const DbObjId& id) { Write(&DbGlobals::armConfigRefM, id); }
DbObjId DbGetVismoraStateRef() { return Read(&DbGlobals::vismoraStateRefM); }
void DbSetVismoraStateRef(const DbObjId& id) { Write(&DbGlobals::vismoraStateRefM, id); }
DbObjId DbGetAvalancheStateRef() { return Read(&DbGlobals::avalancheStateRefM); }
void DbSetAvalancheStateRef(const DbObjId& id) { Write(&DbGlobals::avalancheStateRefM, id); }
int32_t DbGetCachedTimeZoneOffset() { return Read(&DbGlobals::timeZoneOffsetM); }
void DbSetCachedTimeZoneOffset(int32_t value) { Write(&DbGlobals::timeZoneOffsetM, value); }
int32_t DbGetCachedDaylightSaving() { return Read(&DbGlobals::daylightSavingM); }
void DbSetCachedDaylightSaving(int32_t value) { Write(&DbGlobals::daylightSavingM, value); }
int32_t DbGetCachedSetupComplete() { return Read(&DbGlobals::setupCompleteBitsM); }
void DbSetCachedSetupComplete(int32_t value) { Write(&DbGlobals::setupCompleteBitsM, value); }
int32_t DbGetCachedDemoMode() { return Read(&DbGlobals::demoModeM); }
void DbSetCachedDemoMode(int32_t value) { Write(&DbGlobals::demoModeM, value); }

int32_t DbGetSourceFlag(int32_t i) {
  // The record has three flags, so only 0 to 2 index it; 3 or -1 answers 0, the same as a flag
  // never set.
  if (i < 0 || i > 2) return 0;
  ref<DbGlobals> g;
  DbGetGlobals(&g);
  ZelSpinLock::LockYielding(&g->lockM);
  int32_t value = g->sourceFlagsM[i];
  ZelSpinLock::Unlock(&g->lockM);
  return value;
}

void DbSetSourceFlag(int32_t i, int32_t value) {
  if (i < 0 || i > 2) return;
  ref<DbGlobals> g;
  DbGetGlobals(&g);
  ZelSpinLock::LockYielding(&g->lockM);
  g->sourceFlagsM[i] = value;
  ZelSpinLock::Unlock(&g->lockM);
}

void DbSetLogId(int32_t value) { __atomic_store_n(&logIdG, value, __ATOMIC_RELAXED); }
int32_t DbGetLogId() { return __atomic_load_n(&logIdG, __ATOMIC_RELAXED); }
