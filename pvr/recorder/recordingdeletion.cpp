// Recording deletion in small transactions.
#include "pvr/recorder/recordingdeletion.h"

#include "db/cache/dbcached.h"
#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dbauxinfo.h"
#include "db/schema/dbclip.h"
#include "db/schema/dbrecording.h"
#include "events/evtevent.h"
#include "events/evtpipe.h"
#include "pvr/recorder/pvrvideoseam.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"
#include "runtime/zeltime.h"

namespace {

// Marks a recording deleted and empties its clip, anchor and aux info lists, one list after
// another. DeleteRecording runs DeleteRecordingNoRetry in a retried job; that method edits the
// recording through a list updater, hands the same object to three doers in turn and calls Update
// last. The doers share one removal step, DoOne, and differ in the list they count, fetch from and
// shorten. A failed step returns before Update.
constexpr int32_t kStateDeleted = 2;
constexpr int32_t kStateViewerDeleted = 5;

// Takes `from` by reference because the getter that fills it is an argument of the same call: the
// pointer is read in the body, after the getter has run, whatever order the arguments are
// evaluated in.
template <class T>
ZelStatus AsCached(ZelStatus s, const ref<T>& from, ref<DbCached>* out) {
  *out = from.get();
  return s;
}

}  // namespace

TvSmartDeleteListDoer::TvSmartDeleteListDoer(ZelMempool* pool, DbRecording* recording)
    : SmartTxnDoer(pool), recordingM(recording) {}
TvSmartDeleteListDoer::~TvSmartDeleteListDoer() = default;

// Maps step numbers to entries from the end, using the count taken at construction. With 5
// entries, step 0 takes entry 4 and step 4 takes entry 0. Were the current ListCount() used
// instead, the shrinking list would shift the mapping: step 1 would land on entry 2 and skip entry
// 3.
ZelStatus TvSmartDeleteListDoer::DoOne(int32_t index) {
  int32_t entry = countWhenMadeM - 1 - index;
  // A step run again after its entry is gone changes nothing: step 0 of 5 finds entry 4 but a
  // ListCount() of 4.
  if (entry < 0 || entry >= ListCount()) return kZelOk;
  ref<DbCached> object;
  ZelStatus s = Fetch(entry, &object);
  // A null object counts as a failure, so its entry stays in the list.
  if (s == kZelOk && !object) s = errDbNotFound;
  if (s != kZelOk) return s;
  object->SetBitsFlag0();
  if ((s = DbJobSaveObject(object)) != kZelOk) return s;
  RemoveAt(entry);
  return DbJobSaveObject(recordingM.get());
}

TvSmartDeleteClipDoer::TvSmartDeleteClipDoer(ZelMempool* pool, DbRecording* recording)
    : TvSmartDeleteListDoer(pool, recording) {
  // Taken here and not in the base constructor, where ListCount() is still pure virtual and cannot
  // be called.
  countWhenMadeM = ListCount();
}
int32_t TvSmartDeleteClipDoer::ListCount() { return recordingM->GetClipsCount(); }
ZelStatus TvSmartDeleteClipDoer::Fetch(int32_t entry, ref<DbCached>* out) {
  ref<DbClip> clip;
  return AsCached(recordingM->GetClipsObject(entry, &clip), clip, out);
}
void TvSmartDeleteClipDoer::RemoveAt(int32_t entry) { recordingM->RemoveClipsAt(entry); }

TvSmartDeleteAnchorDoer::TvSmartDeleteAnchorDoer(ZelMempool* pool, DbRecording* recording)
    : TvSmartDeleteListDoer(pool, recording) {
  countWhenMadeM = ListCount();
}
int32_t TvSmartDeleteAnchorDoer::ListCount() { return recordingM->GetAnchorsCount(); }
ZelStatus TvSmartDeleteAnchorDoer::Fetch(int32_t entry, ref<DbCached>* out) {
  ref<DbAnchor> anchor;
  return AsCached(recordingM->GetAnchorsObject(entry, &anchor), anchor, out);
}
void TvSmartDeleteAnchorDoer::RemoveAt(int32_t entry) { recordingM->RemoveAnchorsAt(entry); }

TvSmartDeleteAuxInfoDoer::TvSmartDeleteAuxInfoDoer(ZelMempool* pool, DbRecording* recording)
    : TvSmartDeleteListDoer(pool, recording) {
  countWhenMadeM = ListCount();
}
int32_t TvSmartDeleteAuxInfoDoer::ListCount() { return recordingM->GetAuxInfosCount(); }
ZelStatus TvSmartDeleteAuxInfoDoer::Fetch(int32_t entry, ref<DbCached>* out) {
  ref<DbAuxInfo> aux;
  return AsCached(recordingM->GetAuxInfosObject(entry, &aux), aux, out);
}
void TvSmartDeleteAuxInfoDoer::RemoveAt(int32_t entry) { recordingM->RemoveAuxInfosAt(entry); }

ZelStatus TvDbUtil::DeleteRecordingNoRetry(ZelMempool* pool, const DbObjId& id, int32_t reason, EvtPipeElem* element,
                                   const char* text) {
  // Tested before anything is read or changed, so a refused deletion leaves the recording as it
  // was.
  if (PvrIsRecordingPlaying(id)) {
    ZelLog(0, priinfo, "TvDbUtil", "Tried to cancel recordingId %ld which is being watched",
           static_cast<long>(id.idFile));
    return kErrRecordingInUse;
  }
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  ref<DbCacheList> list;
  ZelStatus s = manager->GetRecordingList(&list);
  if (s != kZelOk) return s;
  ref<DbRecordingListUpdater> updater =
      DbRecordingListUpdater::Create(static_cast<DbRecordingList*>(list.get()), id);
  if ((s = updater->GetError()) != kZelOk) return s;
  ref<DbRecording> recording = updater->GetRecording();
  int32_t previous = recording->GetState();
  // Deleting twice succeeds without a second update, so the first cancel date, reason and error
  // text stand.
  if (previous == kStateDeleted) return kZelOk;

  ZelTime now;
  now.SetNow();
  int32_t day = 0, seconds = 0;
  now.ToDaySeconds(&day, &seconds);
  recording->SetState(kStateDeleted);
  recording->SetCancelDate(day);
  recording->SetCancelTime(seconds);
  // A recording the viewer had already deleted keeps the reason stored with it; only the date and
  // time move to now.
  if (previous != kStateViewerDeleted) recording->SetCancelReason(reason);
  recording->ClearProgramSource();
  recording->ClearPart();

  // Each doer counts its list when constructed, so it must be made before that list starts to
  // shrink.
  TvSmartDeleteClipDoer clips(pool, recording);
  if ((s = clips.DoAllNoRetry()) != kZelOk) return s;
  TvSmartDeleteAnchorDoer anchors(pool, recording);
  if ((s = anchors.DoAllNoRetry()) != kZelOk) return s;
  TvSmartDeleteAuxInfoDoer auxInfos(pool, recording);
  if ((s = auxInfos.DoAllNoRetry()) != kZelOk) return s;
  recording->SetStreamFileSize(0);

  if (text) {
    ref<ZelString> old;
    if (recording->HasErrorString()) recording->GetErrorString(&old);
    // Without a stored error string the old text is passed as null. A null `text` skips this block
    // and leaves the stored string alone.
    ref<ZelString> combined =
        new (pool) ZelString(TvDbUtil::CombineErrorText(old ? old->Utf8() : nullptr, text).c_str());
    recording->SetErrorString(combined);
  }
  // Tests the caller's reason, not the stored one, so the event also goes out for a viewer-deleted
  // recording whose older reason was kept.
  if (element &&
      (reason == kCancelExpired || reason == kCancelExplicitlyDeleted || reason == kCancelRecorderEmergency)) {
    EvtEvent event(kEvtRecordingDeleted);
    event.SetWord(1, id.idFile);
    element->Send(event);
  }
  return updater->Update();
}

ZelStatus TvDbUtil::DeleteRecording(ZelMempool* pool, const DbObjId& recording, int32_t reason, EvtPipeElem* element,
                            const char* text) {
  ZelStatus s = DbRetryJob(
      pool, [&]() -> ZelStatus { return DeleteRecordingNoRetry(pool, recording, reason, element, text); });
  // A recording being watched is an expected refusal, already logged at info priority, so it is
  // not logged as an error.
  if (s != kErrRecordingInUse) LogError(__LINE__, s);
  return s;
}
