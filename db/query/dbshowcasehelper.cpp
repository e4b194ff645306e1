// Showcase availability. A clip is found by name in "/Clips/Auth" (or
// "/Clips/NotAuth"): names are the clip identifier, optionally followed by
// a colon and more; only a clip whose recording is complete (State 4)
// counts as playable.
#include "db/query/dbshowcasehelper.h"

#include <cstring>
#include <string>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/core/dbnamepath.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowcaseindex.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbitemtype.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowcaseitem.h"
#include "mfs/nmscan.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

// PlayableClip compares the recording's state with this one value, so a recording in a different
// state makes its clip count as not found.
constexpr int32_t kRecordingComplete = 4;
// Has no leading slash: DbShowcaseLookup drops one from the identifier before it compares.
constexpr char kNotAuthPrefix[] = "NotAuth/";

// A transient status ends a test; any other failure only counts as "no".
ZelStatus Soft(ZelStatus s) { return DbJobFRetryable(s) ? s : kZelOk; }

// The clip if it is playable; errDbNotFound when not.
ZelStatus PlayableClip(uint32_t fsid, ref<DbClip>* out) {
  // The guard is declared first and so outlives both references; the fetch and the recording read
  // happen within its scope.
  DbReadOnlyTxnGuard guard;
  ref<DbClip> clip;
  ZelStatus s = DbClip::Fetch(DbObjId{fsid, -1}, &clip);
  // A failed fetch keeps its own status, because DbLookupClip must tell a transient failure, which
  // ends its search, from a clip that is merely unusable.
  if (s != kZelOk || !clip->HasRecording()) return s == kZelOk ? errDbNotFound : s;
  ref<DbRecording> recording;
  if ((s = clip->GetRecordingObject(&recording)) != kZelOk) return s;
  // An unfinished recording answers like a missing clip, which lets DbLookupClip go on to an older
  // name.
  if (recording->GetState() != kRecordingComplete) return errDbNotFound;
  *out = clip;
  return kZelOk;
}

}  // namespace

// --- items ---

DbShowcaseItemHelper::DbShowcaseItemHelper(DbShowcaseItem* item) : ZelCore(3), showcaseItemM(item) {}
DbShowcaseItemHelper::DbShowcaseItemHelper(DbPackageItem* item) : ZelCore(3), packageItemM(item) {}
DbShowcaseItemHelper::~DbShowcaseItemHelper() {
  showcaseItemM = nullptr;
  packageItemM = nullptr;
}

// Loads the object without knowing its type, then picks the constructor by type code. out is null
// on each failure.
ZelStatus DbShowcaseItemHelper::Create(ZelMempool* pool, const DbObjId& item, ref<DbShowcaseItemHelper>* out) {
  *out = nullptr;
  ref<DbCached> cached;
  if (ZelStatus s = DbCachedFetchAnyType(item, &cached)) return s;
  // The type code has to be checked before the cast, since static_cast itself checks nothing.
  if (cached->GetTypeCode() == DbShowcaseItem::kTypeCode)
    *out = new (pool) DbShowcaseItemHelper(static_cast<DbShowcaseItem*>(cached.get()));
  else if (cached->GetTypeCode() == DbPackageItem::kTypeCode)
    *out = new (pool) DbShowcaseItemHelper(static_cast<DbPackageItem*>(cached.get()));
  else
    return errDbCorruptObject;
  return kZelOk;
}

// Relies on exactly one field being set: packageItemM is used without a test when showcaseItemM is
// null.
int32_t DbShowcaseItemHelper::GetItemKind() const {
  return showcaseItemM ? showcaseItemM->GetItemType() : packageItemM->GetItemType();
}

// An item without a list answers kZelOk with a null out, so callers must test the reference as
// well as the status.
ZelStatus DbShowcaseItemHelper::GetClipPlayList(ref<DbClipPlayList>* out) const {
  *out = nullptr;
  if (showcaseItemM) return showcaseItemM->HasClipPlayList() ? showcaseItemM->GetClipPlayListObject(out) : kZelOk;
  return packageItemM->HasClipPlayList() ? packageItemM->GetClipPlayListObject(out) : kZelOk;
}

// Tests the expiry first, so an expired item costs no clip scan, then decides by item kind. A
// missing package or an unlisted kind answers 0 with kZelOk.
ZelStatus DbShowcaseItemHelper::FAvailable(ZelMempool* pool, int32_t* available) const {
  *available = 0;
  ZelTime expiry, now;
  if (showcaseItemM)
    expiry.FromDaySeconds(showcaseItemM->GetExpirationDate(), showcaseItemM->GetExpirationTime());
  else
    expiry.FromDaySeconds(packageItemM->GetExpirationDate(), packageItemM->GetExpirationTime());
  now.SetNow();
  if (expiry < now) return kZelOk;
  switch (GetItemKind()) {
    case kDbItemPackage: {
      bool has = showcaseItemM ? showcaseItemM->HasPackage() : packageItemM->HasPackage();
      if (!has) return kZelOk;
      DbObjId package = showcaseItemM ? showcaseItemM->GetPackage() : packageItemM->GetPackage();
      int32_t hasClip = 0;
      // hasClip is required by the call but dropped here: a package promoted by the index is as
      // available as one with a clip.
      return DbFPackageAvailable(pool, package, available, &hasClip);
    }
    case kDbItemProgram: *available = 1; return kZelOk;
    case kDbItemClipPlayList: {
      int32_t count = 0;
      ZelStatus s = DbCountItemClips(pool, this, &count);
      *available = count >= 1;
      // available counts only with kZelOk. A transient failure partway through the list can leave
      // a count of 1 or more behind it.
      return s;
    }
    case kDbItemLeadGeneration: *available = 1; return kZelOk;
    default: return kZelOk;
  }
}

// Repeating is harmless because FAvailable resets available at the start of each attempt.
ZelStatus DbShowcaseItemHelper::FAvailableRetried(ZelMempool* pool, int32_t* available) const {
  return DbRetryJob(pool, [&]() { return FAvailable(pool, available); });
}

// --- showcases ---

DbShowcaseHelper::DbShowcaseHelper(DbShowcase* showcase) : ZelCore(3), showcaseM(showcase) {}
DbShowcaseHelper::DbShowcaseHelper(DbPackage* package) : ZelCore(3), packageM(package) {}
DbShowcaseHelper::~DbShowcaseHelper() {
  showcaseM = nullptr;
  packageM = nullptr;
}

// Works like DbShowcaseItemHelper::Create: the type code decides which cast is valid, and out
// stays null on failure.
ZelStatus DbShowcaseHelper::Create(ZelMempool* pool, const DbObjId& object, ref<DbShowcaseHelper>* out) {
  *out = nullptr;
  ref<DbCached> cached;
  if (ZelStatus s = DbCachedFetchAnyType(object, &cached)) return s;
  if (cached->GetTypeCode() == DbShowcase::kTypeCode)
    *out = new (pool) DbShowcaseHelper(static_cast<DbShowcase*>(cached.get()));
  else if (cached->GetTypeCode() == DbPackage::kTypeCode)
    *out = new (pool) DbShowcaseHelper(static_cast<DbPackage*>(cached.get()));
  else
    return errDbCorruptObject;
  return kZelOk;
}

// The index is passed on unchecked, and a failure of GetItemObject is returned with out null. The
// wrapper holds its own reference, so the local one may end with its block.
ZelStatus DbShowcaseHelper::GetItem(ZelMempool* pool, int32_t index, ref<DbShowcaseItemHelper>* out) const {
  *out = nullptr;
  if (showcaseM) {
    ref<DbShowcaseItem> item;
    if (ZelStatus s = showcaseM->GetItemObject(index, &item)) return s;
    *out = new (pool) DbShowcaseItemHelper(item.get());
  } else {
    ref<DbPackageItem> item;
    if (ZelStatus s = packageM->GetItemObject(index, &item)) return s;
    *out = new (pool) DbShowcaseItemHelper(item.get());
  }
  return kZelOk;
}

// Wraps and tests the items one by one. An expired item, a program and a package without a clip or
// promotion give 1. After an error count holds only the items tested so far.
ZelStatus DbShowcaseHelper::CountAvailableItems(ZelMempool* pool, uint16_t* count) const {
  *count = 0;
  int32_t n = showcaseM ? showcaseM->GetItemCount() : packageM->GetItemCount();
  for (int32_t i = 0; i < n; i++) {
    ref<DbShowcaseItemHelper> item;
    if (ZelStatus s = GetItem(pool, i, &item)) return s;
    int32_t available = 0;
    if (ZelStatus s = item->FAvailable(pool, &available)) return s;
    if (available) (*count)++;
  }
  return kZelOk;
}

ZelStatus DbShowcaseHelper::CountAvailableItemsRetried(ZelMempool* pool, uint16_t* count) const {
  return DbRetryJob(pool, [&]() { return CountAvailableItems(pool, count); });
}

// --- clips ---

ZelStatus DbLookupClip(ZelMempool* pool, const char* path, ref<DbClip>* out) {
  *out = nullptr;
  // Splits at the last slash: "/Clips/Auth/abc" gives the directory "/Clips/Auth" and the
  // identifier "abc".
  const char* slash = strrchr(path, '/');
  if (!slash) return errDbNotFound;
  std::string dir(path, slash);
  const char* ident = slash + 1;
  size_t length = strlen(ident);
  // The ids are gathered first and the clips opened after the block has ended the scan, because
  // the scan runs its own transaction and PlayableClip opens a guard.
  std::vector<uint32_t> found;
  {
    NmScanNoTrans scan(pool, dir.c_str(), ident, ident);
    for (; scan.FValid(); scan.Next()) {
      const char* name = scan.GetName();
      const char* colon = strchr(name, ':');
      // The part before the colon must equal the whole identifier. For "abc", the name "abc:2" has
      // own 3 and matches, while "abcd" has own 4 and does not. Comparing lengths first also keeps
      // memcmp inside the name.
      size_t own = colon ? static_cast<size_t>(colon - name) : strlen(name);
      if (own == length && memcmp(name, ident, length) == 0) found.push_back(scan.GetFsId());
    }
    // Other scan errors are passed over, and the names found until then are still tried.
    if (DbJobFRetryable(scan.Error())) return scan.Error();
  }
  // The last name first: the newest clip of the identifier.
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    ZelStatus s = PlayableClip(*it, out);
    if (s == kZelOk) return kZelOk;
    // A clip that is damaged, unfinished or gone does not end the search; the next older name gets
    // its turn.
    if (DbJobFRetryable(s)) return s;
  }
  return errDbNotFound;
}

ZelStatus DbLookupClipRetried(ZelMempool* pool, const char* path, ref<DbClip>* out) {
  return DbRetryJob(pool, [&]() { return DbLookupClip(pool, path, out); });
}

// The job's status is dropped, so a null result covers both no playable clip and a failed lookup.
ref<DbClip> DbShowcaseLookup(ZelMempool* pool, const ZelString* ident) {
  const char* text = ident ? ident->Utf8() : "";
  // Drops one leading slash, so "/NotAuth/abc" and "NotAuth/abc" both end as "abc" with notAuth
  // set. A lone "/" is kept.
  if (strlen(text) > 1 && text[0] == '/') text++;
  bool notAuth = strncmp(text, kNotAuthPrefix, strlen(kNotAuthPrefix)) == 0;
  if (notAuth) text += strlen(kNotAuthPrefix);
  ref<DbClip> clip;
  DbRetryJob(pool, [&]() -> ZelStatus {
    ref<ZelString> path;
    DbClipAuthPath(&path, pool, text);
    ZelStatus s = DbLookupClip(pool, path->Utf8(), &clip);
    // The first path is tried even for a prefixed identifier. A transient failure must return
    // here, or the second path could answer for a clip that the first one holds.
    if (s == kZelOk || !notAuth || DbJobFRetryable(s)) return s;
    DbClipNotAuthPath(&path, pool, text);
    return DbLookupClip(pool, path->Utf8(), &clip);
  });
  return clip;
}

// A null list counts 0. An identifier listed twice counts twice, and one without a playable clip
// is skipped. Unlike DbShowcaseLookup, there is no second path to fall back on.
ZelStatus DbCountPlayableClips(ZelMempool* pool, const DbClipPlayList* list, int32_t* count) {
  *count = 0;
  for (int32_t i = 0; list && i < list->GetClipToPlayCount(); i++) {
    ref<ZelString> ident;
    list->GetClipToPlay(i, &ident);
    ref<ZelString> path;
    DbClipAuthPath(&path, pool, ident ? ident->Utf8() : "");
    ref<DbClip> clip;
    ZelStatus s = DbLookupClip(pool, path->Utf8(), &clip);
    if (DbJobFRetryable(s)) return s;
    if (s == kZelOk) (*count)++;
  }
  return kZelOk;
}

ZelStatus DbCountPlayableClipsRetried(ZelMempool* pool, const DbClipPlayList* list, int32_t* count) {
  return DbRetryJob(pool, [&]() { return DbCountPlayableClips(pool, list, count); });
}

// Counts the whole list instead of stopping at the first playable clip. has is written even on
// failure, so check the status first.
ZelStatus DbFAnyPlayableClip(ZelMempool* pool, const DbClipPlayList* list, int32_t* has) {
  int32_t count = 0;
  ZelStatus s = DbCountPlayableClips(pool, list, &count);
  *has = count >= 1;
  return s;
}

ZelStatus DbFAnyPlayableClipRetried(ZelMempool* pool, const DbClipPlayList* list, int32_t* has) {
  return DbRetryJob(pool, [&]() { return DbFAnyPlayableClip(pool, list, has); });
}

ZelStatus DbCountItemClips(ZelMempool* pool, const DbShowcaseItemHelper* item, int32_t* count) {
  *count = 0;
  ref<DbClipPlayList> list;
  // Soft turns a lasting failure to load the list into a count of 0 with kZelOk; a transient one
  // goes back to the caller's retry.
  if (ZelStatus s = item->GetClipPlayList(&list)) return Soft(s);
  return list ? DbCountPlayableClips(pool, list.get(), count) : kZelOk;
}

ZelStatus DbCountItemClipsRetried(ZelMempool* pool, const DbShowcaseItemHelper* item, int32_t* count) {
  return DbRetryJob(pool, [&]() { return DbCountItemClips(pool, item, count); });
}

ZelStatus DbFItemHasClip(ZelMempool* pool, const DbShowcaseItemHelper* item, int32_t* has) {
  int32_t count = 0;
  ZelStatus s = DbCountItemClips(pool, item, &count);
  *has = count >= 1;
  return s;
}

// none is derived from count whatever the status, so a failure before the first clip also gives 1.
// Use it only with kZelOk.
ZelStatus DbFItemHasNoClipRetried(ZelMempool* pool, const DbShowcaseItemHelper* item, int32_t* none) {
  int32_t count = 0;
  ZelStatus s = DbRetryJob(pool, [&]() { return DbCountItemClips(pool, item, &count); });
  *none = count == 0;
  return s;
}

ZelStatus DbFObjectHasClip(ZelMempool* pool, const DbObjId& object, int32_t* has) {
  *has = 0;
  ZelCoreArray idents(pool, 3);
  // A failed index lookup counts as no clip.
  if (DbGetShowcaseClipIdents(pool, object.idFile, &idents) != kZelOk) return kZelOk;
  // Stops at the first playable clip, so the remaining identifiers cost no scan.
  for (int32_t i = 0; i < idents.Count() && !*has; i++) {
    ref<DbClip> clip;
    ref<ZelString> path;
    // The cast holds because DbGetShowcaseClipIdents appends only ZelString objects.
    DbClipAuthPath(&path, pool, static_cast<ZelString*>(idents.Get(i).get())->Utf8());
    ZelStatus s = DbLookupClip(pool, path->Utf8(), &clip);
    if (DbJobFRetryable(s)) return s;
    *has = s == kZelOk;
  }
  return kZelOk;
}

ZelStatus DbFObjectHasClipRetried(ZelMempool* pool, const DbObjId& object, int32_t* has) {
  return DbRetryJob(pool, [&]() { return DbFObjectHasClip(pool, object, has); });
}

// Asks the program index first and scans for clips only if that does not settle it. An index that
// cannot be read counts as empty, and so makes the package available too.
ZelStatus DbFPackageAvailable(ZelMempool* pool, const DbObjId& object, int32_t* available, int32_t* hasClip) {
  *hasClip = 0;
  *available = !DbFShowcaseProgramIndexNotEmpty() || DbFProgramHasShowcase(object.idFile);
  // hasClip is still 0 here, which means that no clip was looked for, not that none exists.
  if (*available) return kZelOk;
  ZelStatus s = DbFObjectHasClip(pool, object, hasClip);
  *available = *hasClip;
  return s;
}

ZelStatus DbFPackageAvailableRetried(ZelMempool* pool, const DbObjId& object, int32_t* available,
                                     int32_t* hasClip) {
  return DbRetryJob(pool, [&]() { return DbFPackageAvailable(pool, object, available, hasClip); });
}
