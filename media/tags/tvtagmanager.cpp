/*
 * Keeps received tags in memory by recording, stores the version-3 previews among them in the
 * database, and finds a link tag by key and time. AddTag fills the lists under one spin lock;
 * SaveTags works on a copy, so no database job runs under that lock. GetLinkTag looks in memory
 * first and then in the recording's aux infos, with the same time window for both. One manager is
 * shared through the media globals.
 */
#include "media/tags/tvtagmanager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/core/dbschema.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbauxinfo.h"
#include "db/schema/dblinktag.h"
#include "db/schema/dbrecording.h"
#include "graphics/resourcemanager.h"
#include "media/clips/mediaglobals.h"
#include "media/tags/gxtags.h"
#include "runtime/spinlock.h"
#include "runtime/zelstring.h"

namespace {

constexpr int64_t kNsPerMs = 1000000;

// In milliseconds, as both searches compare it with millisecond distances.
int64_t TagWindow() { return RmGetInteger(kRmTagWindow); }

// Checks the type code before the cast. The pointer is borrowed from the item, so the item must
// stay held while it is used.
const GXGlimra3Tag* PreviewOf(const TvTagItem* item) {
  if (!item->pTagM || item->pTagM->TypeCode() != kGXGlimra3Tag) return nullptr;
  return static_cast<const GXGlimra3Tag*>(item->pTagM.get());
}

TvTagItem* ItemAt(const ZelCoreArray& items, int32_t i) { return static_cast<TvTagItem*>(items.Get(i).get()); }

// Saving writes this name into the aux info and the recorded search compares against it, so both
// must keep using the same format.
void FormatGlimraRef(char* out, size_t size, int32_t key) {
  snprintf(out, size, "%s/%d", DbAttrName(DbLinkTagBaseData::kAttrGlimraRef), key);
}

// These statuses end the recorded search and go back to DbRetryJob, instead of being treated like
// a link tag that cannot be read.
bool FTransient(ZelStatus s) {
  return s == errTmActiveLockConflict || s == errTmBackgroundHoldoff || s == 0x10014 || s == errFsLockConflict ||
         s == errDbRetryNow;
}

}  // namespace

TvTagItemList::TvTagItemList(const DbObjId& recording, int32_t input)
    : ZelCore(kOwnerTagManager), refRecordingM(recording), nInputM(input), itemsM(Pool(), kOwnerTagManager) {}

TvTagItemList::~TvTagItemList() = default;

ref<DbLinkTag> TvTagItemList::FindNearest(int32_t key, uint32_t timeMs, ZelMempool* pool) const {
  ZelCoreArray items(pool, kOwnerTagManager);
  for (int32_t i = 0; i < itemsM.Count(); i++) items.Append(itemsM.Get(i).get());
  const int64_t window = TagWindow();
  const GXGlimra3Tag* best = nullptr;
  int64_t bestDistance = window;
  for (int32_t i = 0; i < items.Count(); i++) {
    const TvTagItem* item = ItemAt(items, i);
    const GXGlimra3Tag* tag = PreviewOf(item);
    if (!tag) continue;
    GXGlimra3Tag* mutableTag = const_cast<GXGlimra3Tag*>(tag);
    if (!mutableTag->Key().IsPresent() || mutableTag->Key().Get() != key) {
      best = nullptr;
      continue;
    }
    // Both times are widened before the subtraction; in 32 unsigned bits 1000 - 3000 would wrap to
    // a huge distance.
    int64_t d = std::llabs(static_cast<int64_t>(item->recordM.nTimeMsM) - static_cast<int64_t>(timeMs));
    if (d > window) {
      if (best) break;
      continue;
    }
    // Relies on the items being in time order: distances shrink and then grow, so the first larger
    // one ends the search. With a window of 5000 and tags of one key at 1000, 2000 and 4000, time
    // 2100 gives 1100, 100, 1900 and the tag at 2000 is taken. On equal distances the later tag
    // wins.
    if (d > bestDistance) break;
    best = tag;
    bestDistance = d;
  }
  return best ? MakeLinkTag(pool, best) : nullptr;
}

// Builds a detached link tag in pool and sets the optional fields only when the tag has them, so
// that SaveTagNoRetry can ask the link which names to add.
ref<DbLinkTag> MakeLinkTag(ZelMempool* pool, const GXGlimra3Tag* constTag) {
  // The tag's accessors are not const; nothing here changes it.
  GXGlimra3Tag* tag = const_cast<GXGlimra3Tag*>(constTag);
  ref<DbLinkTag> link;
  DbLinkTagBase::NewDetached(&link, pool);
  if (const char* first = tag->FirstText().Text()) link->SetIdentifier(new (pool) ZelString(first));
  if (tag->Key().IsPresent()) link->SetGlimraRef(tag->Key().Get());
  if (tag->HasProgramId() == 1) {
    char id[16];
    tag->FormatProgramId(id, sizeof id);
    link->SetTmsId(new (pool) ZelString(id));
  }
  link->SetLocationX(tag->PositionX());
  link->SetLocationY(tag->PositionY());
  int32_t style = tag->Style();
  // Styles 0, 2 and 3 pass through and any other value becomes 1, so style 7 is stored as 1.
  link->SetIconType(style == 0 || style == 2 || style == 3 ? style : 1);
  link->SetTimeout(tag->TimeValue());
  if (tag->CodeField().IsPresent()) link->SetAffiliate(tag->CodeField().Get());
  if (const char* second = tag->SecondText().Text()) link->SetAuthorId(new (pool) ZelString(second));
  return link;
}

// One transaction covers the whole chain: the link is created and saved, an aux info refers to it,
// and the recording lists the aux info. Each failing step leaves through guard.End with its
// status.
ZelStatus SaveTagNoRetry(ZelMempool* pool, const DbObjId& recording, const GXGlimra3Tag* tag, uint32_t timeMs,
                         const ZelTime& start) {
  DbTxnGuard guard;
  ref<DbRecording> r;
  if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return guard.End(s);
  ref<DbLinkTag> link;
  if (ZelStatus s = MakeLinkTag(pool, tag)->CreatePrimary(&link)) return guard.End(s);
  if (ZelStatus s = DbJobSaveObject(link.get())) return guard.End(s);
  ref<DbAuxInfo> aux;
  if (ZelStatus s = DbAuxInfoBase::New(&aux)) return guard.End(s);
  if (link->HasIdentifier()) {
    ref<ZelString> identifier;
    link->GetIdentifier(&identifier);
    aux->AddName(identifier.get());
  }
  if (link->HasGlimraRef()) {
    char name[48];
    FormatGlimraRef(name, sizeof name, link->GetGlimraRef());
    aux->AddName(new (pool) ZelString(name));
  }
  aux->AddData(link.get());
  // A start of 10 s and timeMs 12500 give 2 seconds and 500000000 nanoseconds. For a tag before
  // the start both parts are zero or negative, as division truncates towards zero, and adding them
  // up again in the search restores the offset.
  int64_t offset = static_cast<int64_t>(timeMs) * kNsPerMs - start.Value();
  aux->SetOffsetSeconds(static_cast<int32_t>(offset / ZelTime::kNsPerSec));
  aux->SetOffsetNanos(static_cast<int32_t>(offset % ZelTime::kNsPerSec));
  if (ZelStatus s = DbJobSaveObject(aux.get())) return guard.End(s);
  r->AddAuxInfos(aux.get());
  return guard.End(DbJobSaveObject(r.get()));
}

ZelStatus SaveTag(ZelMempool* pool, const DbObjId& recording, const GXGlimra3Tag* tag, uint32_t timeMs,
                  const ZelTime& start) {
  // A repeated attempt runs the whole function again, with a new transaction and newly built
  // objects.
  return DbRetryJob(pool, [&] { return SaveTagNoRetry(pool, recording, tag, timeMs, start); });
}

// Answers kZelOk with a null *out when nothing matches. *out is cleared on entry, so a candidate
// from an abandoned attempt does not survive into the next.
ZelStatus FindRecordedLinkTagNoRetry(const DbObjId& recording, int32_t key, uint32_t timeMs, ref<DbLinkTag>* out) {
  *out = nullptr;
  DbReadOnlyTxnGuard guard;
  ref<DbRecording> r;
  if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return s;
  char name[48];
  FormatGlimraRef(name, sizeof name, key);
  const int64_t window = TagWindow();
  int64_t bestDistance = window;
  for (int32_t i = 0; i < r->GetAuxInfosCount(); i++) {
    ref<DbAuxInfo> aux;
    if (ZelStatus s = r->GetAuxInfosObject(i, &aux)) return s;
    bool named = false;
    for (int32_t n = 0; n < aux->GetNameCount() && !named; n++) {
      ref<ZelString> text;
      aux->GetName(n, &text);
      named = text && strcmp(text->Utf8(), name) == 0;
    }
    // The name test comes first, so link tags are fetched only for aux infos that carry this key.
    if (!named) continue;
    int64_t offset = static_cast<int64_t>(aux->GetOffsetSeconds()) * ZelTime::kNsPerSec + aux->GetOffsetNanos();
    int64_t m = std::llabs(offset - static_cast<int64_t>(timeMs) * kNsPerMs) / kNsPerMs;
    if (m > window) continue;
    // As in FindNearest, the first match farther away than the best one ends the search, which
    // relies on the aux infos being in time order.
    if (*out && m > bestDistance) break;
    for (int32_t d = 0; d < aux->GetDataCount(); d++) {
      ref<DbLinkTag> link;
      ZelStatus s = DbLinkTagBase::Fetch(aux->GetData(d), &link);
      if (FTransient(s)) return s;
      // A link that cannot be read for a lasting reason is passed over, and the remaining data and
      // aux infos are still searched.
      if (s != kZelOk) continue;
      if (link->HasGlimraRef() && link->GetGlimraRef() == key) {
        *out = link;
        bestDistance = m;
      }
    }
  }
  return kZelOk;
}

ZelStatus FindRecordedLinkTag(ZelMempool* pool, const DbObjId& recording, int32_t key, uint32_t timeMs,
                              ref<DbLinkTag>* out) {
  return DbRetryJob(pool, [&] { return FindRecordedLinkTagNoRetry(recording, key, timeMs, out); });
}

TvTagManager::TvTagManager(ZelMempool* pool)
    : ZelCore(kOwnerTagManager), listsM(Pool(), kOwnerTagManager), pPoolM(pool), lockM(0) {}

TvTagManager::~TvTagManager() = default;

// Call with lockM held. The pointer is borrowed from listsM and may dangle once another thread can
// remove the list.
TvTagItemList* TvTagManager::FindList(const DbObjId& recording) const {
  for (int32_t i = 0; i < listsM.Count(); i++) {
    auto* list = static_cast<TvTagItemList*>(listsM.Get(i).get());
    if (list->refRecordingM == recording) return list;
  }
  return nullptr;
}

// Lists are kept by recording, so two may share an input; the one added first is found. The caller
// holds lockM here as well.
TvTagItemList* TvTagManager::FindListForInput(int32_t input) const {
  for (int32_t i = 0; i < listsM.Count(); i++) {
    auto* list = static_cast<TvTagItemList*>(listsM.Get(i).get());
    if (list->nInputM == input) return list;
  }
  return nullptr;
}

ZelStatus TvTagManager::AddTag(const DbObjId& recording, const TvTagRecord& record, ref<GXDataType> tag) {
  ZelSpinGuard guard(&lockM);
  TvTagItemList* list = FindList(recording);
  // The first tag of a recording creates its list and fixes the list's input; later records do not
  // change it.
  if (!list) {
    ref<TvTagItemList> made = new (pPoolM) TvTagItemList(recording, record.nInputM);
    listsM.Append(made.get());
    list = made.get();
  }
  list->itemsM.Append(new (pPoolM) TvTagItem(record, tag.get()));
  return kZelOk;
}

bool TvTagManager::HasTags(const DbObjId& recording) {
  ZelSpinGuard guard(&lockM);
  TvTagItemList* list = FindList(recording);
  return list && list->itemsM.Count() > 0;
}

// Replaces the content of array with references to the same items, not with copies of them.
ZelStatus TvTagManager::CopyTags(const DbObjId& recording, ZelCoreArray* array) {
  ZelSpinGuard guard(&lockM);
  array->Remove(0, array->Count());
  if (TvTagItemList* list = FindList(recording))
    for (int32_t i = 0; i < list->itemsM.Count(); i++) array->Append(list->itemsM.Get(i).get());
  return kZelOk;
}

// HasTags and CopyTags each take lockM, so this must not be called with it held. If the list is
// removed between the two calls, the copy is empty and the answer is kZelOk. Tags of other kinds
// are skipped, and the list itself keeps its items.
ZelStatus TvTagManager::SaveTags(const DbObjId& recording, const ZelTime& start) {
  if (!HasTags(recording)) return kZelOk;
  ZelCoreArray items(pPoolM, kOwnerTagManager);
  CopyTags(recording, &items);
  // A tag that cannot be stored must not hide behind the ones that could.
  ZelStatus first = kZelOk;
  for (int32_t i = 0; i < items.Count(); i++) {
    const TvTagItem* item = ItemAt(items, i);
    const GXGlimra3Tag* tag = PreviewOf(item);
    if (!tag) continue;
    ZelStatus s = SaveTag(pPoolM, recording, tag, item->recordM.nTimeMsM, start);
    if (first == kZelOk) first = s;
  }
  return first;
}

ref<DbLinkTag> TvTagManager::GetLinkTag(const DbObjId& recording, int32_t key, uint32_t timeMs) {
  ref<DbLinkTag> found;
  {
    ZelSpinGuard guard(&lockM);
    if (TvTagItemList* list = FindList(recording)) found = list->FindNearest(key, timeMs, pPoolM);
  }
  if (found) return found;
  // The database search may take a while and retry: the readers on other
  // threads and the recorder must not spin on the lock meanwhile.
  FindRecordedLinkTag(pPoolM, recording, key, timeMs, &found);
  return found;
}

// Searches memory only: an input names no recording to look up in the database.
ref<DbLinkTag> TvTagManager::GetLinkTagForInput(int32_t input, int32_t key, uint32_t timeMs) {
  ZelSpinGuard guard(&lockM);
  TvTagItemList* list = FindListForInput(input);
  return list ? list->FindNearest(key, timeMs, pPoolM) : nullptr;
}

void TvTagManager::RemoveList(const DbObjId& recording) {
  // Declared before the guard and so destroyed after it: if this is the last reference, the list
  // and its items are freed once the lock is released. RemoveListForInput does the same.
  ref<ZelCore> gone;
  ZelSpinGuard guard(&lockM);
  if (TvTagItemList* list = FindList(recording)) {
    gone = list;
    listsM.RemoveValue(list);
  }
}

void TvTagManager::RemoveListForInput(int32_t input) {
  ref<ZelCore> gone;
  ZelSpinGuard guard(&lockM);
  if (TvTagItemList* list = FindListForInput(input)) {
    gone = list;
    listsM.RemoveValue(list);
  }
}

// Drops the items of one stream but keeps the list, even an empty one, which is why HasTags also
// checks the count.
ZelStatus TvTagManager::RemoveStreamTags(const DbObjId& recording, uint32_t streamId) {
  ZelSpinGuard guard(&lockM);
  if (TvTagItemList* list = FindList(recording))
    list->itemsM.RemoveIf([&](ZelCore* item) { return static_cast<TvTagItem*>(item)->recordM.nStreamIdM == streamId; });
  return kZelOk;
}

// The media globals must exist before this is called. They hold the manager after the local
// reference ends.
ZelStatus CreateTagManager(ZelMempool* pool) {
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  if (!globals) return 0xffff;
  ref<TvTagManager> manager = new (pool) TvTagManager(pool);
  globals->SetTagManager(manager.get());
  return kZelOk;
}

// The answer is null when there are no media globals, so callers have to test it.
void GetTagManager(ref<TvTagManager>* out) {
  *out = nullptr;
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  if (!globals) return;
  ref<ZelCore> manager;
  globals->GetTagManager(&manager);
  *out = static_cast<TvTagManager*>(manager.get());
}
