/*
 * Checks that loop sets and audio backgrounds lead to recordings with parts, and marks those that
 * do not. Each check follows references from the named object down to a DbRecording, ending in
 * CheckSubRecordingHasParts; every fetch is a retried job of its own. MarkUnusableResources
 * collects the names of a directory, validates the entries and sets a bit on the failures.
 */
#include "db/config/dbvxresourceutil.h"

#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbaudiobackground.h"
#include "db/schema/dbaudiobackgrounditem.h"
#include "db/schema/dbloopset.h"
#include "db/schema/dbloopsetclip.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbsubrecording.h"
#include "mfs/nmscan.h"
#include "runtime/zelstring.h"

namespace {

constexpr const char* kLoopSetDir = "/Resource/LoopSet";
constexpr const char* kAudioBackgroundDir = "/Resource/AudioBackground";

// T by reference in a retried job: 0 with *out (none when missing), or the
// fetch's error.
template <class T>
ZelStatus FetchRetried(ZelMempool* pool, const DbObjId& id, ref<T>* out) {
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    return T::Fetch(id, out);
  });
  // A missing object becomes kZelOk with none in *out, so callers must test the handle as well as
  // the status.
  return s == errDbNotFound ? ZelStatus{kZelOk} : s;
}

template <class T>
ZelStatus FetchPathRetried(ZelMempool* pool, const std::string& path, ref<T>* out) {
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    *out = nullptr;
    return T::FetchByPath(path.c_str(), out);
  });
  return s == errDbNotFound ? ZelStatus{kZelOk} : s;
}

// 0 when the item's clip plays, else why not.
ZelStatus CheckItem(ZelMempool* pool, const DbObjId& id) {
  ref<DbAudioBackgroundItem> item;
  if (ZelStatus s = FetchRetried(pool, id, &item)) return s;
  if (!item || !item->HasAudioClip()) return errDbCorruptObject;
  return CheckSubRecordingHasParts(pool, item->GetAudioClip());
}

// The names of a directory; a missing one has none.
std::vector<std::string> Names(ZelMempool* pool, const char* dir) {
  std::vector<std::string> names;
  // The names are copied out and the scan ends with this function, so it is not open while objects
  // are later marked and saved.
  NmScanNoTrans scan(pool, dir, nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) names.push_back(scan.GetName());
  return names;
}

// Bits bit 0 of T at path, saved in a retried job.
template <class T>
void MarkUnusable(ZelMempool* pool, const std::string& path) {
  // The status is dropped, so an object that cannot be marked does not stop the run.
  DbRetryJob(pool, [&]() -> ZelStatus {
    ref<T> h;
    ZelStatus s = T::FetchByPath(path.c_str(), &h);
    if (s != kZelOk) return s;
    h->SetBitsFlag0();
    return DbJobSaveObject(h.get());
  });
}

}  // namespace

ZelStatus CheckSubRecordingHasParts(ZelMempool* pool, const DbObjId& subRecording) {
  ref<DbSubRecording> sub;
  if (ZelStatus s = FetchRetried(pool, subRecording, &sub)) return s;
  if (!sub || !sub->HasRecording()) return errDbCorruptObject;
  ref<DbRecording> recording;
  if (ZelStatus s = FetchRetried(pool, sub->GetRecording(), &recording)) return s;
  // A recording that exists but has no parts is as unusable as a missing one.
  if (!recording || recording->GetPartCount() == 0) return errDbCorruptObject;
  return kZelOk;
}

ZelStatus ValidateLoopSet(ZelMempool* pool, const char* name, DbObjId* out) {
  ref<DbLoopSet> set;
  if (ZelStatus s = FetchPathRetried(pool, std::string(kLoopSetDir) + "/" + name, &set)) return s;
  if (!set || set->GetStateCount() == 0) return errDbCorruptObject;
  ref<DbLoopSetClip> clip;
  // Only the first state is followed; the clips of later states are not looked at.
  if (ZelStatus s = FetchRetried(pool, set->GetState(0), &clip)) return s;
  if (!clip || !clip->HasSubRecording()) return errDbCorruptObject;
  ZelStatus s = CheckSubRecordingHasParts(pool, clip->GetSubRecording());
  // *out is written only on success, so after an error the caller still has its old value.
  if (s == kZelOk) *out = set->GetObjectId();
  return s;
}

ZelStatus ValidateAudioBackground(ZelMempool* pool, const char* name, DbObjId* out) {
  ref<DbAudioBackground> background;
  if (ZelStatus s = FetchPathRetried(pool, std::string(kAudioBackgroundDir) + "/" + name, &background)) return s;
  if (!background) return errDbCorruptObject;
  // Enter and Loop are each optional, but one that is set must pass; a background with neither is
  // refused below.
  if (background->HasEnter())
    if (ZelStatus s = CheckItem(pool, background->GetEnter())) return s;
  if (background->HasLoop())
    if (ZelStatus s = CheckItem(pool, background->GetLoop())) return s;
  if (!background->HasEnter() && !background->HasLoop()) return errDbCorruptObject;
  *out = background->GetObjectId();
  return kZelOk;
}

ZelStatus MarkUnusableResources(ZelMempool* pool) {
  // Receives the references the validators write; only their status is used here.
  DbObjId id{};
  for (const std::string& name : Names(pool, kAudioBackgroundDir)) {
    if (ValidateAudioBackground(pool, name.c_str(), &id) != kZelOk)
      MarkUnusable<DbAudioBackground>(pool, std::string(kAudioBackgroundDir) + "/" + name);
  }
  // Loop sets that never expire are part of the software: never marked.
  for (const std::string& name : Names(pool, kLoopSetDir)) {
    std::string path = std::string(kLoopSetDir) + "/" + name;
    ref<DbLoopSet> set;
    if (FetchPathRetried(pool, path, &set) != kZelOk || !set) continue;
    // Unset and 0 both mean no expiration, and such a set is skipped before it is validated.
    if (!set->HasExpiration() || set->GetExpiration() == 0) continue;
    if (ValidateLoopSet(pool, name.c_str(), &id) != kZelOk) MarkUnusable<DbLoopSet>(pool, path);
  }
  return kZelOk;
}
