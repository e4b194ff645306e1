// The recorder toolbox's small reads and writes of single objects: a
// program's key by reference, bookmarks, credits, a clip's log details, any
// object's type and the showcase items' icons and ids.
#include <cstring>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/query/dbshowcasehelper.h"
#include "db/schema/dbbookmark.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbitemtype.h"
#include "db/schema/dbpackage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowcase.h"
#include "db/schema/dbshowcaseitem.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zelarray.h"
#include "runtime/zelstring.h"

namespace {

// Reads and writes single database objects for callers that hold only a reference or a loaded
// object. Work that fetches or saves runs in DbRetryJob, whose body can run again, so results kept
// outside it are reset or overwritten on each attempt. Several reads fold a failure into a plain
// value such as 0, so their callers can't tell an error from an absent value. The text helpers at
// the top serve the credit lists and the server ids.
constexpr uint32_t kIconClip = 0x2A001A;
constexpr uint32_t kIconClipList = 0x2A001B;

// Appends the count texts that text(i) gives.
template <class Text>
void AppendTexts(int32_t count, Text text, ZelCoreArray* out) {
  // Missing texts are left out, so the array can grow by fewer than count entries and its
  // positions needn't match the program's own indexes.
  for (int32_t i = 0; i < count; i++) {
    ref<ZelString> s;
    text(i, &s);
    if (s) out->Append(s.get());
  }
}

// Writes at most 15 bytes and a terminator, so a 20-byte id keeps its first 15 bytes. With no id
// the text is "0", never an empty string.
void CopyServerId(bool has, const ref<ZelString>& id, char out[16]) {
  const char* text = has && id ? id->Utf8() : "0";
  size_t n = strnlen(text, 15);
  memcpy(out, text, n);
  out[n] = 0;
}

}  // namespace

uint64_t TvDbUtil::GetPackedProgramIdByRef(ZelMempool* pool, const DbObjId& program) {
  uint64_t key = 0;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    // Cleared on each attempt, so a key from an earlier run can't outlive a later failure.
    key = 0;
    ref<DbProgram> object;
    if (ZelStatus f = DbProgramBase::Fetch(program, &object)) return f;
    key = GetPackedProgramId(object.get());
    return kZelOk;
  });
  return s == kZelOk ? key : 0;
}

// Replaces the recording's bookmark with a new one at the given position. The steps are chained
// through s rather than returning early, so guard.End receives the first error or the final
// success on every path.
ZelStatus TvDbUtil::SaveBookmark(ZelMempool* pool, const DbObjId& recording, int32_t milliseconds) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbRecording> r;
    ref<DbBookmark> mark;
    ZelStatus s = DbRecordingBase::Fetch(recording, &r);
    if (s == kZelOk) s = DbBookmarkBase::NewIn(r.get(), milliseconds, &mark);
    if (s == kZelOk) {
      // Clearing before adding leaves the recording with just the new mark. Both objects are then
      // saved under one guard, the mark first and the recording that refers to it after.
      r->ClearBookmark();
      r->AddBookmark(mark.get());
      s = DbJobSaveObject(mark.get());
    }
    if (s == kZelOk) s = DbJobSaveObject(r.get());
    return guard.End(s);
  });
}

ZelStatus TvDbUtil::ClearAllBookmarks(ZelMempool* pool, const DbObjId& recording) {
  return DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ref<DbRecording> r;
    ZelStatus s = DbRecordingBase::Fetch(recording, &r);
    if (s == kZelOk) {
      r->ClearBookmark();
      s = DbJobSaveObject(r.get());
    }
    return guard.End(s);
  });
}

void TvDbUtil::GetActorNames(const DbProgram* program, ZelCoreArray* out) {
  if (program)
    AppendTexts(program->GetActorCount(), [&](int32_t i, ref<ZelString>* s) { program->GetActor(i, s); }, out);
}

void TvDbUtil::GetWriterNames(const DbProgram* program, ZelCoreArray* out) {
  if (program)
    AppendTexts(program->GetWriterCount(), [&](int32_t i, ref<ZelString>* s) { program->GetWriter(i, s); }, out);
}

void TvDbUtil::GetDirectorNames(const DbProgram* program, ZelCoreArray* out) {
  if (program)
    AppendTexts(program->GetDirectorCount(), [&](int32_t i, ref<ZelString>* s) { program->GetDirector(i, s); },
                out);
}

// Follows the clip to its recording, showing and program within one read-only transaction. Results
// are filled in along the way, so a failure can leave some set: programId is then formatted from
// key 0, and start keeps the caller's value unless the showing was reached.
ZelStatus TvDbUtil::GetClipLogInfo(ZelMempool* pool, const DbObjId& clip, ref<ZelString>* name,
                                   std::string* programId, ZelTime* start) {
  uint64_t key = 0;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    DbReadOnlyTxnGuard guard;
    *name = nullptr;
    key = 0;
    ref<DbClip> c;
    if (ZelStatus f = DbClipBase::Fetch(clip, &c)) return f;
    // The name is read before the recording is required, so a clip without a recording still
    // yields its name along with errDbNotFound.
    if (c->HasClipName()) c->GetClipName(0, name);
    if (!c->HasRecording()) return errDbNotFound;
    ref<DbRecording> r;
    ref<DbShowing> showing;
    ref<DbProgram> program;
    if (ZelStatus f = c->GetRecordingObject(&r)) return f;
    if (ZelStatus f = r->GetShowingObject(&showing)) return f;
    showing->GetStartTime(start);
    if (ZelStatus f = showing->GetProgramObject(&program)) return f;
    key = GetPackedProgramId(program.get());
    return kZelOk;
  });
  *programId = FormatPackedId(s == kZelOk ? key : 0);
  return s;
}

ZelStatus TvDbUtil::GetObjectTypeCodeNoRetry(const DbObjId& object, uint16_t* out) {
  *out = 0;
  ref<DbCached> cached;
  if (ZelStatus s = DbCachedFetchAnyType(object, &cached)) return s;
  *out = cached->GetTypeCode();
  return kZelOk;
}

// Returns 0 for any failure, so 0 has to be read as "type not known".
uint16_t TvDbUtil::GetObjectTypeCode(ZelMempool* pool, const DbObjId& object) {
  uint16_t code = 0;
  ZelStatus s = DbRetryJob(pool, [&] { return GetObjectTypeCodeNoRetry(object, &code); });
  return s == kZelOk ? code : 0;
}

// Tries the item's own clip list first and its package second. A failed look-up along the way
// gives no icon (0) or falls through to the package, as the caller gets no error.
uint32_t TvDbUtil::GetShowcaseItemIcon(ZelMempool* pool, const DbObjId& item) {
  ref<DbShowcaseItemHelper> helper;
  ref<DbClipPlayList> list;
  if (DbRetryJob(pool, [&]() -> ZelStatus {
        if (ZelStatus s = DbShowcaseItemHelper::Create(pool, item, &helper)) return s;
        return helper->GetClipPlayList(&list);
      }) != kZelOk)
    return 0;
  int32_t has = 0;
  // An empty or unplayable list isn't the end of the search: it falls through to the package check
  // below.
  if (list && DbFAnyPlayableClipRetried(pool, list.get(), &has) == kZelOk && has) {
    int32_t kind = helper->GetItemKind();
    return kind == kDbItemPackage || kind == kDbItemClipPlayList ? kIconClipList : kIconClip;
  }
  // The helper stands for either a showcase item or a package item. The package item is read only
  // when there is no showcase item, so one of the two must be set once the job has succeeded.
  const DbShowcaseItem* showcaseItem = helper->showcaseItemM.get();
  const DbPackageItem* packageItem = helper->packageItemM.get();
  bool hasPackage = showcaseItem ? showcaseItem->HasPackage() : packageItem->HasPackage();
  if (!hasPackage) return 0;
  DbObjId package = showcaseItem ? showcaseItem->GetPackage() : packageItem->GetPackage();
  has = 0;
  return DbFObjectHasClipRetried(pool, package, &has) == kZelOk && has ? kIconClip : 0;
}

// The caller's buffer must hold 16 bytes, which CopyServerId may fill completely, terminator
// included.
void TvDbUtil::GetShowcaseServerIdText(const DbShowcase* showcase, char out[16]) {
  ref<ZelString> id;
  if (showcase->HasServerId()) showcase->GetServerId(&id);
  CopyServerId(showcase->HasServerId(), id, out);
}

void TvDbUtil::GetShowcaseServerIdText(const DbPackage* package, char out[16]) {
  ref<ZelString> id;
  if (package->HasServerId()) package->GetServerId(&id);
  CopyServerId(package->HasServerId(), id, out);
}
