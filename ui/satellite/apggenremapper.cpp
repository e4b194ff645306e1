/*
 * Keeps a lookup from 16-bit genre code to label and name, and hands out genre objects made from
 * it. The task calls Update, which opens a database job and calls Rebuild only when a watch no
 * longer holds; Walk then fills a private table and name buffer for Rebuild to install. Readers
 * take the same lock as that swap and receive an ApgGenre with its own copy of the entry, so it
 * can outlive the table. Sub-genre codes are not in the table: each genre reads them from the
 * database on the first LoadChildren.
 */
#include "ui/satellite/apggenremapper.h"

#include <cstring>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/dbwatchtable.h"
#include "db/schema/dbapgboot.h"
#include "db/schema/dbapgcategorylabel.h"
#include "db/schema/dbapgcategorysystem.h"
#include "mfs/fslock.h"
#include "pvr/recorder/pvrglobals.h"
#include "pvr/recorder/pvrmain.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zelthread.h"
#include "ui/satellite/tvapgutil.h"

namespace {

constexpr char kIdent[] = "ApgGenreMapper";

// Applied to labels and systems alike: with either flag set the object is left out and Walk does
// not descend through it.
bool FSkipped(const DbCached* handle) { return handle->FBitsFlag0() || handle->FBitsFlag1(); }

// Decides only whether Update logs the failure; the watches are dropped and the status is returned
// either way.
bool FQuietStatus(ZelStatus s) {
  return s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021 || s == 0x30001;
}

bool SameRef(const DbObjId& a, const DbObjId& b) { return a.idFile == b.idFile && a.idSubobject == b.idSubobject; }

// The labels' Index values of a system, in label order.
ZelStatus LabelCodes(DbApgCategorySystem* system, ZelArray* codes) {
  // Flagged labels are not filtered out here as they are in Walk, so a child code may have no
  // table entry and CreateGenre then gives a null genre for it.
  for (int32_t i = 0; i < system->GetLabelsCount(); i++) {
    ref<DbApgCategoryLabel> label;
    ZelStatus s = system->GetLabelsObject(i, &label);
    if (s == kZelOk && !label) s = errDbNotFound;
    if (s) return s;
    codes->Append(static_cast<uint32_t>(label->GetIndex()));
  }
  return kZelOk;
}

}  // namespace

// ---- the table

GenreTableWrapper::GenreTableWrapper() : ZelCore(kOwnerExecutive), tableM(Pool(), kBuckets, 0, kOwnerExecutive) {}

GenreTableWrapper::~GenreTableWrapper() { tableM.RemoveAll(); }

ref<ApgGenreData> GenreTableWrapper::Find(uint32_t code) {
  ApgGenreData* entry = nullptr;
  if (!tableM.LookupValue(code, &entry)) return nullptr;
  return entry;
}

// The key is the 16-bit codeM, so callers must cut a code to 16 bits before Find or it will not
// match.
void GenreTableWrapper::Add(ApgGenreData* entry) { tableM.Store(entry->codeM, entry); }

// ---- one genre

ApgGenre::ApgGenre(const ApgGenreData* entry, const char* name) : fLoadedM(0), childrenM(Pool(), kOwnerRecorder) {
  if (entry) {
    dataM = new (Pool()) ApgGenreData(entry->codeM, entry->flagsM, entry->labelM);
    ref<ZelString> stored = new (Pool()) ZelString(name ? name : "");
    TvApgUtil::ApgTextToString(&nameM, Pool(), stored.get());
  } else {
    dataM = new (Pool()) ApgGenreData(0, 0, DbNullObjId);
    nameM = new (Pool()) ZelString("");
  }
}

ApgGenre::~ApgGenre() {
  nameM = nullptr;
  dataM = nullptr;
}

int32_t ApgGenre::FGeneral() const {
  const uint32_t c = dataM->codeM;
  const bool specific = (c >= 104 && c <= 115) || (c >= 121 && c <= 125) || (c >= 133 && c <= 142) ||
                        (c >= 147 && c <= 162) || c == 167 || c == 287;
  return specific ? 0 : 1;
}

// For example 110 is specific and gives 0, 35 is general but within 32..41 and gives 0, and 50
// gives 1.
int32_t ApgGenre::FOmitFromList() const {
  const uint32_t c = dataM->codeM;
  return FGeneral() == 1 && !(c >= 32 && c <= 41) ? 1 : 0;
}

ZelStatus ApgGenre::LoadChildren() {
  return DbRetryJob(Pool(), [&]() -> ZelStatus { return LoadChildrenNoRetry(); });
}

ZelStatus ApgGenre::LoadChildrenNoRetry() {
  // Children are read once per object; a later rebuild of the mapper's table does not refresh a
  // genre already handed out.
  if (fLoadedM) return kZelOk;
  ref<DbApgCategorySystem> system;
  // A null label marks the top genre, whose children come from the root system. A label without a
  // sub-system leaves system null, which ends as a loaded genre with no children.
  if (SameRef(dataM->labelM, DbNullObjId)) {
    ref<DbApgBoot> boot;
    if (ZelStatus s = DbApgBoot::FetchByPath("/ApgBoot", &boot)) return s;
    if (boot->HasRootCategorySystem())
      if (ZelStatus s = boot->GetRootCategorySystemObject(&system)) return s;
  } else {
    ref<DbApgCategoryLabel> label;
    if (ZelStatus s = DbApgCategoryLabel::Fetch(dataM->labelM, &label)) return s;
    if (label->HasSubcategory())
      if (ZelStatus s = label->GetSubcategoryObject(&system)) return s;
  }
  // The codes are gathered locally and appended only after the whole read succeeds, so a retry
  // from LoadChildren cannot leave duplicates or half a list in childrenM.
  ZelArray codes(Pool(), kOwnerRecorder);
  if (system)
    if (ZelStatus s = LabelCodes(system.get(), &codes)) return s;
  for (int32_t i = 0; i < codes.Count(); i++) childrenM.Append(codes.Get(i));
  fLoadedM = 1;
  return kZelOk;
}

// ---- the task

int32_t ApgGenreMapperTask::Run() {
  if (!pMapperM) return 0;
  // The status is not needed here: the timer is set after a failure too, and the next run tries
  // again.
  pMapperM->Update();
  SetTimer(kApgGenreRefreshMs);
  return 1;
}

// ---- the mapper

ApgGenreMapper::ApgGenreMapper() : pNamesM(nullptr), nNamesSizeM(0), watchOwnerM(0), nGenerationM(0) {
  if (FsDibs* dibs = DbWatchTable()) watchOwnerM = dibs->NewOwnerId();
  // The lock must exist before the task is woken, because the task's Update reaches Rebuild, which
  // takes it.
  pLockM = new (Pool()) ZelLockUnshared();
  pTaskM = new (Pool()) ApgGenreMapperTask(this);
  ref<DbCacheManager> cache;
  DbGetCacheManager(&cache);
  ref<ZelTaskManager> manager;
  if (cache) cache->GetTaskManager(&manager);
  if (manager)
    manager->Wake(pTaskM.get());
  else
    ZelLog(0, 3, kIdent, "No task manager during apgGenreMapper startup");
}

ApgGenreMapper::~ApgGenreMapper() {
  if (pNamesM) Pool()->Free(pNamesM);
  pNamesM = nullptr;
  if (pTableM) pTableM->Empty();
  // This needs the owner id, so it comes before FreeOwnerId.
  DropWatches();
  // The task manager may still hold the task after this; its next Run finds null and ends instead
  // of calling into a destroyed mapper.
  if (pTaskM) pTaskM->pMapperM = nullptr;
  if (FsDibs* dibs = DbWatchTable()) dibs->FreeOwnerId(watchOwnerM);
  pLockM = nullptr;
  pTaskM = nullptr;
  pTableM = nullptr;
}

void ApgGenreMapper::Create(ZelMempool* pool, int32_t updateNow) {
  ref<ApgGenreMapper> mapper = new (pool) ApgGenreMapper();
  PVRGlobals::SetGenreMapper(mapper.get());
  if (updateNow) mapper->Update();
}

void ApgGenreMapper::Shutdown() { PVRGlobals::SetGenreMapper(nullptr); }

void ApgGenreMapper::DropWatches() {
  FsDibs* dibs = DbWatchTable();
  if (!dibs) return;
  dibs->Unwatch(watchOwnerM, kApgBootWatchKey);
  dibs->Unwatch(watchOwnerM, kApgCategoryWatchKey);
}

ZelStatus ApgGenreMapper::Update() {
  FsDibs* dibs = DbWatchTable();
  if (!dibs) return errFsWatchBroken;
  bool changed = false;
  // Both keys are checked without stopping at the first change, so every watch that no longer
  // holds is placed again before the single rebuild.
  for (uint32_t key : {kApgBootWatchKey, kApgCategoryWatchKey}) {
    if (dibs->CheckWatch(watchOwnerM, key) == kZelOk) continue;
    // The watch is placed before the tree is read. A change that lands during Rebuild therefore
    // breaks the new watch and is picked up by the next run.
    dibs->Watch(watchOwnerM, key);
    changed = true;
  }
  if (!changed) return kZelOk;
  DbJobBegin(Pool(), 0);
  ZelStatus s = Rebuild();
  // After a failed rebuild the table already installed, if there is one, goes on serving readers.
  if (s != kZelOk) {
    if (!FQuietStatus(s)) ZelLog(0, 3, kIdent, "error updating ApgGenreMapper %s", ZelErrorName(s));
    DropWatches();
  }
  DbJobEnd();
  return s;
}

void ApgGenreMapper::AddGenre(uint32_t code, const char* name, const DbObjId& label, int32_t core,
                              GenreTableWrapper* table, char* names, int32_t* used) {
  // Only the low 16 bits are kept, so an Index of 65541 would be stored as code 5.
  const uint16_t code16 = static_cast<uint16_t>(code);
  // Both limits drop just this genre: Walk is not told, and goes on with the label's sub-system
  // and the remaining labels.
  if (table->Count() >= kMaxApgGenres) {
    ZelLog(0, 3, kIdent, "Too many APG genres %d:'%s'", code16, name);
    return;
  }
  const int32_t length = static_cast<int32_t>(strlen(name));
  // The strict bound leaves room for the terminator. With 8700 bytes used, a 3-byte name ends with
  // its zero at offset 8703 and fits; a 4-byte name is refused.
  if (*used + length >= kApgGenreNameBytes) {
    ZelLog(0, 3, kIdent, "Apg Genre Mapper string buffer overflowed %d:'%s'", code16, name);
    return;
  }
  // The buffer's 8704 bytes fit well within 15 bits, so the mask loses nothing. A core genre whose
  // name starts at offset 300 (0x12c) gets flags 0x812c.
  const uint16_t flags = static_cast<uint16_t>((core ? ApgGenreData::kCoreFlag : 0) | (*used & 0x7fff));
  ref<ApgGenreData> entry = new (Pool()) ApgGenreData(code16, flags, label);
  memcpy(names + *used, name, static_cast<size_t>(length) + 1);
  *used += length + 1;
  table->Add(entry.get());
}

void ApgGenreMapper::AddLabel(DbApgCategoryLabel* label, GenreTableWrapper* table, char* names, int32_t* used) {
  ref<ZelString> text;
  label->GetLabel(&text);
  // A label without text still gets an entry; its empty name takes one byte of the buffer.
  AddGenre(static_cast<uint32_t>(label->GetIndex()), text ? text->Utf8() : "", label->GetObjectRef(),
           label->GetFCoreSet() != 0, table, names, used);
}

ZelStatus ApgGenreMapper::Walk(DbApgCategorySystem* root, GenreTableWrapper* table, char* names, int32_t* used) {
  std::vector<ref<DbApgCategorySystem>> queue = {root};
  for (size_t head = 0; head < queue.size(); head++) {
    // The queue's reference keeps the system alive while push_back below moves the queue's
    // elements, so this plain pointer stays good for the whole pass.
    DbApgCategorySystem* system = queue[head].get();
    for (int32_t i = 0; i < system->GetLabelsCount(); i++) {
      ref<DbApgCategoryLabel> label;
      ZelStatus s = system->GetLabelsObject(i, &label);
      if (s == kZelOk && !label) s = errDbNotFound;
      if (s) return s;
      if (FSkipped(label.get())) continue;
      // The first Index wins; its later label's sub-system is not followed.
      if (table->Find(static_cast<uint16_t>(label->GetIndex()))) continue;
      AddLabel(label.get(), table, names, used);
      if (!label->HasSubcategory()) continue;
      ref<DbApgCategorySystem> sub;
      if (ZelStatus e = label->GetSubcategoryObject(&sub)) return e;
      if (!sub || FSkipped(sub.get())) continue;
      bool waiting = false;
      // Only systems still waiting are compared. One already visited can be queued again, and its
      // labels whose codes are in the table are then passed over.
      for (size_t k = head + 1; k < queue.size(); k++) waiting |= SameRef(queue[k]->GetObjectRef(), sub->GetObjectRef());
      if (!waiting) queue.push_back(sub);
    }
  }
  return kZelOk;
}

ZelStatus ApgGenreMapper::Rebuild() {
  ref<DbApgBoot> boot;
  if (ZelStatus s = DbApgBoot::FetchByPath("/ApgBoot", &boot)) return s;
  // This counts as success without a swap: an earlier table stays, and with the watches in place
  // the tree is not read again until one breaks.
  if (!boot->HasRootCategorySystem()) return kZelOk;
  ref<DbApgCategorySystem> root;
  if (ZelStatus s = boot->GetRootCategorySystemObject(&root)) return s;
  if (!root) return errDbNotFound;
  if (FSkipped(root.get())) return kZelOk;
  char* names = static_cast<char*>(Pool()->AllocZero(kApgGenreNameBytes, kOwnerExecutive));
  ref<GenreTableWrapper> table = new (Pool()) GenreTableWrapper();
  int32_t used = 0;
  if (ZelStatus s = Walk(root.get(), table.get(), names, &used)) {
    // The name buffer is not reference counted, so this path must free it by hand.
    Pool()->Free(names);
    table->Empty();
    return s;
  }
  // Entries hold offsets, not pointers, so the buffer may move as it shrinks. With nothing used it
  // keeps its full size, which avoids a Realloc to zero.
  if (used > 0) names = static_cast<char*>(Pool()->Realloc(names, static_cast<uint32_t>(used)));
  char* old = nullptr;
  ref<GenreTableWrapper> oldTable;
  {
    // Only the swap is under the lock: readers wait for no database work.
    pLockM->Lock();
    old = pNamesM;
    oldTable = pTableM;
    pTableM = table;
    pNamesM = names;
    nNamesSizeM = used;
    nGenerationM++;
    pLockM->Unlock();
  }
  // Readers touch the names only while holding the lock, so after the swap none can still be using
  // the old buffer.
  if (old) Pool()->Free(old);
  if (oldTable) oldTable->Empty();
  return kZelOk;
}

ZelStatus ApgGenreMapper::CreateGenre(int32_t code, ref<UniversalGenre>* out) {
  *out = nullptr;
  // The lock is held until the genre is built, because name points into pNamesM, which a rebuild
  // would otherwise free.
  pLockM->Lock();
  ZelStatus s = kZelOk;
  if (!pTableM) {
    s = errDbNotFound;
  } else if (ref<ApgGenreData> entry = pTableM->Find(static_cast<uint16_t>(code))) {
    const char* name = entry->NameOffset() < nNamesSizeM ? pNamesM + entry->NameOffset() : "";
    *out = new (Pool()) ApgGenre(entry.get(), name);
  }
  pLockM->Unlock();
  return s;
}

void ApgGenreMapper::GetGenre(ref<UniversalGenre>* out, int32_t code) {
  if (CreateGenre(code, out) != kZelOk) *out = nullptr;
}

// Needs neither the table nor the lock, so it works before the first build.
void ApgGenreMapper::GetTopGenres(ref<UniversalGenre>* out) { *out = new (Pool()) ApgGenre(nullptr, nullptr); }

int32_t ApgGenreMapper::GetSpecialGenreCode(int32_t index) {
  static const int32_t kCodes[] = {5, 1, 1};
  return index >= 0 && index < 3 ? kCodes[index] : -1;
}

int32_t ApgGenreMapper::GetGeneration() {
  pLockM->Lock();
  const int32_t n = nGenerationM;
  pLockM->Unlock();
  return n;
}

int32_t ApgGenreMapper::GetCount() {
  pLockM->Lock();
  const int32_t n = pTableM ? pTableM->Count() : 0;
  pLockM->Unlock();
  return n;
}

// ---- start-up

void CreateGenreMapper(ZelMempool* pool, int32_t updateNow) {
  ref<ZelHwCap> hw(new (pool) ZelHwCap());
  if (hw->UsesApg() == 1) return ApgGenreMapper::Create(pool, updateNow);
  ref<KeluGenreMapper> mapper = new (pool) KeluGenreMapper();
  PVRGlobals::SetGenreMapper(mapper.get());
}

namespace {

// With 0 the start-up hook does no database work itself; the first build is left to the task the
// constructor wakes.
void CreateHook(ZelMempool* pool) { CreateGenreMapper(pool, 0); }
void ReleaseHook() {
  ref<ZelHwCap> hw(new (ZelThread::CurrentPool()) ZelHwCap());
  if (hw->UsesApg() == 1) ApgGenreMapper::Shutdown();
}

}  // namespace

void InstallGenreMapperHooks() {
  PvrStartHooks* hooks = GetPvrStartHooks();
  hooks->createGenreMapper = &CreateHook;
  hooks->releaseGenreTables = &ReleaseHook;
}
