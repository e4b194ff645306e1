// The recorder's bookkeeping of Recording objects.
#include "pvr/recorder/recordingbookkeeping.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/cache/lists/dbrecordinglistupdater.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbepisodia.h"
#include "db/schema/dboutage.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "input/tuningdata.h"
#include "mfs/fsfile.h"
#include "mfs/fsstream.h"
#include "mfs/nmpath.h"
#include "mfs/tmtrans.h"
#include "pvr/recorder/clipallocation.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordingdeletion.h"
#include "pvr/recorder/recordingsize.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zelstatus.h"
#include "video/videomanager.h"

namespace {

constexpr const char* kUtilIdent = "TvRecorderUtil";
constexpr const char* kShortIdent = "RecorderUtil";
// The media manager's streams are made of 128-KB records.
constexpr int32_t kStreamRecordKb = 128;
constexpr uint32_t kStreamKind = 0x20000;

// The log lines print ids with %ld, so both halves of an object id are cast to long to match the
// format on every build.
long Id(const DbObjId& id) { return static_cast<long>(id.idFile); }
long Sub(const DbObjId& id) { return static_cast<long>(id.idSubobject); }

}  // namespace

// Leaves *out untouched unless the status is kZelOk. A missing cache manager is reported as
// errDbNotFound instead of being dereferenced.
ZelStatus TvGetRecordingList(ref<DbRecordingList>* out) {
  ref<DbCacheManager> manager;
  DbGetCacheManager(&manager);
  if (!manager) return errDbNotFound;
  ref<DbCacheList> list;
  ZelStatus s = manager->GetRecordingList(&list);
  if (s == kZelOk) *out = static_cast<DbRecordingList*>(list.get());
  return s;
}

// The common way into a state change: the NoRetry functions take the recording from this updater,
// edit it and finish with Update(). An updater that could not load its recording is still handed
// out, with the failure in its GetError(), so a caller must test the returned status before
// touching *out.
ZelStatus TvRecordingUpdater(const DbObjId& recording, ref<DbRecordingListUpdater>* out) {
  ref<DbRecordingList> list;
  if (ZelStatus s = TvGetRecordingList(&list)) return s;
  *out = DbRecordingListUpdater::Create(list.get(), recording);
  return (*out)->GetError();
}

// Passes the status through unchanged, so it can wrap a return expression. Transient errors and
// kErrRecordingInUse stay out of the log because callers meet them in normal running, as the
// waiting loop of CleanupRecording does; any other failure is logged with the caller's line.
ZelStatus TvRecorderUtilLogError(int32_t line, ZelStatus status) {
  if (status != kZelOk && !TvDbUtil::FTransient(status) && status != kErrRecordingInUse)
    ZelLog(0, prierr, "Recorder", "TvRecorderUtil:err %s line %d", ZelErrorName(status), line);
  return status;
}

// Only an allocated recording can start. Every other state, not just the cancelled one, ends in
// errTvRecorderCancelled and leaves the recording as it was.
ZelStatus SetRecordingInProgressNoRetry(ZelMempool*, const DbObjId& recording, const ZelTime& start) {
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
  ref<DbRecording> r = updater->GetRecording();
  if (r->GetState() != kRecStateAllocated) {
    ZelLog(0, priinfo, kShortIdent, "Trying to set in Progress on a cancelled recording");
    return errTvRecorderCancelled;
  }
  r->SetStartTime(start);
  // Stop equals start, so the recording has zero length until UpdateRecordingClipTimes first moves
  // the stop time on.
  r->SetStopTime(start);
  r->SetState(kRecStateInProgress);
  return updater->Update();
}

// DbRetryJob may run its body again, so the state check belongs inside it: each run fetches the
// recording anew and judges the state it finds then.
ZelStatus SetRecordingInProgress(ZelMempool* pool, const DbObjId& recording, const ZelTime& start) {
  ZelStatus s = DbRetryJob(pool, [&] { return SetRecordingInProgressNoRetry(pool, recording, start); });
  if (s != kZelOk) ZelLog(0, prierr, "Recorder", "Err %s from SetRecordingInProgress", ZelErrorName(s));
  return s;
}

ZelStatus SetRecordingCompleteNoRetry(ZelMempool*, const DbObjId& recording) {
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
  ref<DbRecording> r = updater->GetRecording();
  // A recording that is not in progress is left alone with kZelOk, so completing one twice, or one
  // cancelled meanwhile, changes nothing and is no error to the caller.
  if (r->GetState() != kRecStateInProgress) {
    ZelLog(0, priinfo, kUtilIdent, "SetRecordingCompleteNoRetry skipped: recording %ld:%ld not in progress",
           Id(recording), Sub(recording));
    return kZelOk;
  }
  // The size is the sum of the parts' streams while the state is still 3.
  int32_t size = 0;
  if (ZelStatus s = TvPolicy::GetActualSize(r.get(), &size)) return s;
  r->SetState(kRecStateComplete);
  r->SetStreamFileSize(size);
  return updater->Update();
}

ZelStatus SetRecordingComplete(ZelMempool* pool, const DbObjId& recording) {
  return TvRecorderUtilLogError(__LINE__,
                                DbRetryJob(pool, [&] { return SetRecordingCompleteNoRetry(pool, recording); }));
}

// Refreshes the stored size of a recording that is already complete or viewer-deleted; in any
// other state it does nothing and returns kZelOk. It saves the object directly and does not go
// through the list updater, as no state changes here.
ZelStatus SetRecordingStreamFileSize(ZelMempool* pool, const DbObjId& recording) {
  return TvRecorderUtilLogError(__LINE__, DbRetryJob(pool, [&]() -> ZelStatus {
                                  ref<DbRecording> r;
                                  if (ZelStatus s = DbRecordingBase::Fetch(recording, &r)) return s;
                                  int32_t state = r->GetState();
                                  if (state != kRecStateComplete && state != kRecStateViewerDeleted) return kZelOk;
                                  int32_t size = 0;
                                  // In 4 and 5 the actual size is the parts' sum, read below.
                                  if (ZelStatus s = TvDbUtil::GetPartsSizeKb(r.get(), &size)) return s;
                                  r->SetStreamFileSize(size);
                                  return DbJobSaveObject(r.get());
                                }));
}

// Accepts a part in two states. The first part takes a scheduled recording to allocated, which is
// the state SetRecordingInProgress insists on; later parts are added while it is in progress. A
// recording that is allocated but not yet started gets errTvRecorderNotFound, as does a complete
// one.
ZelStatus AddRecordingPartNoRetry(ZelMempool* pool, const DbObjId& recording, uint32_t streamId) {
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
  ref<DbRecording> r = updater->GetRecording();
  int32_t state = r->GetState();
  if (state == kRecStateCancelled) {
    ZelLog(0, priinfo, kUtilIdent, "Trying to add clip to cancelled recording");
    return errTvRecorderCancelled;
  }
  if (state == kRecStateScheduled) {
    r->SetState(kRecStateAllocated);
  } else if (state != kRecStateInProgress) {
    return errTvRecorderNotFound;
  }
  ref<DbRecordingPart> part;
  DbRecordingPartBase::NewDetached(&part, pool, streamId);
  updater->AddPart(part.get());
  return updater->Update();
}

ZelStatus AddRecordingPart(ZelMempool* pool, const DbObjId& recording, uint32_t streamId) {
  return TvRecorderUtilLogError(
      __LINE__, DbRetryJob(pool, [&] { return AddRecordingPartNoRetry(pool, recording, streamId); }));
}

// Brings the parts' Begin and End and the recording's stop time up to what the clips report. Clip
// i belongs to part i, so the position must list the clips in the order the parts were added.
// Times are saved in milliseconds from the start of the first clip.
ZelStatus UpdateRecordingClipTimesNoRetry(ZelMempool*, const DbObjId& recording, const TvClipPosition& position,
                                          int32_t removeTrailing) {
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
  ref<DbRecording> r = updater->GetRecording();
  if (r->GetState() != kRecStateInProgress) {
    ZelLog(0, priinfo, kUtilIdent, "UpdateRecordingClipTimesNoRetry skipped: recording %ld:%ld not in progress",
           Id(recording), Sub(recording));
    return kZelOk;
  }
  ZelTime stop;
  stop.SetNow();
  ZelTime expiration = r->GetExpirationTime();
  // An expiration of zero or less means none is set. Otherwise the stop time is held at the
  // expiration even if the update comes later.
  if (expiration.Value() > 0 && expiration < stop) stop = expiration;
  r->SetStopTime(stop);

  int32_t lastSet = -1;
  if (!position.clips.empty()) {
    const int64_t base = position.clips[0].start.Value();
    // The two lists can differ in length, for instance when a part was added after the position
    // was taken, so only the indexes both have are visited.
    int32_t n = std::min<int32_t>(r->GetPartCount(), static_cast<int32_t>(position.clips.size()));
    for (int32_t i = 0; i < n; i++) {
      const TvClipPositionEntry& clip = position.clips[i];
      // A clip in state 0 leaves its part's times alone and does not count as set, so its part can
      // fall to the trailing removal below.
      if (clip.state == 0) continue;
      ref<DbRecordingPart> part;
      ZelStatus s = r->GetPartObject(i, &part);
      if (s == kZelOk && !part) s = errDbNotFound;
      if (s != kZelOk) return s;
      // ZelTime counts nanoseconds, and dividing by 1000000 gives milliseconds. A clip that starts
      // 1800 s after the first one and runs 60 s gets Begin 1800000 and End 1860000.
      part->SetBegin(static_cast<int32_t>((clip.start.Value() - base) / 1000000));
      part->SetEnd(static_cast<int32_t>((clip.end.Value() - base) / 1000000));
      if ((s = DbJobSaveObject(part.get())) != kZelOk) return s;
      lastSet = i;
    }
  }
  if (removeTrailing) {
    // A recording in progress keeps one part: its first stream holds
    // whatever was written even when no chunk was reported.
    for (int32_t i = r->GetPartCount() - 1; i > std::max(lastSet, 0); i--) {
      ZelLog(0, priinfo, kUtilIdent, "Remove part %d", i);
      r->RemovePartAt(i);
    }
  }
  return updater->Update();
}

ZelStatus UpdateRecordingClipTimes(ZelMempool* pool, const DbObjId& recording, const TvClipPosition& position,
                                   int32_t removeTrailing) {
  return TvRecorderUtilLogError(__LINE__, DbRetryJob(pool, [&] {
                                  return UpdateRecordingClipTimesNoRetry(pool, recording, position, removeTrailing);
                                }));
}

// Finds the part by its stream id, not its index, and removes the first match. The recording's
// state is not checked. A stream that no part holds gives errTvRecorderNotFound.
ZelStatus RemoveRecordingPartNoRetry(ZelMempool*, const DbObjId& recording, uint32_t streamId) {
  ref<DbRecordingListUpdater> updater;
  if (ZelStatus s = TvRecordingUpdater(recording, &updater)) return s;
  ref<DbRecording> r = updater->GetRecording();
  for (int32_t i = 0; i < r->GetPartCount(); i++) {
    ref<DbRecordingPart> part;
    ZelStatus s = r->GetPartObject(i, &part);
    if (s != kZelOk) return s;
    if (part && part->GetFile() == streamId) {
      r->RemovePartAt(i);
      return updater->Update();
    }
  }
  return errTvRecorderNotFound;
}

ZelStatus RemoveRecordingPart(ZelMempool* pool, const DbObjId& recording, uint32_t streamId) {
  return TvRecorderUtilLogError(
      __LINE__, DbRetryJob(pool, [&] { return RemoveRecordingPartNoRetry(pool, recording, streamId); }));
}

// Works in three separate jobs: make the stream under a temporary name, add it to the recording as
// a part, then drop the name. The name keeps the stream referenced between the first two jobs, so
// they must stay in this order. On failure *streamId is 0, and the caller has no stream to use.
ZelStatus AllocateClipHelper(ZelMempool* pool, const DbObjId& recording, int32_t sizeKb, uint32_t* streamId) {
  *streamId = 0;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    *streamId = 0;
    DbTxnGuard guard;
    // A name an earlier failed unlink left would make every link fail.
    ZelStatus e = NmPath::Unlink(pool, kAllocatedStreamPath, false);
    if (e != kZelOk && e != errNmNameNotFound) return guard.End(e);
    // The stream as the media manager makes them (CreateStream).
    uint32_t records = static_cast<uint32_t>(sizeKb / kStreamRecordKb);
    // The count is in whole 128-KB records, rounded down: 1000 KB gives 7 records. Creating and
    // linking share one transaction, so a failed link does not leave a stream without a name.
    e = FsStream::Create(TmTransaction::Current(), kStreamKind, &records, streamId);
    if (e == kZelOk) e = NmPath::LinkMakingDirectories(pool, kAllocatedStreamPath, *streamId);
    return guard.End(e);
  });
  if (s != kZelOk) {
    *streamId = 0;
    return s;
  }
  ZelLog(0, priinfo, "Recorder", "Allocated stream Id %ld, size %d", static_cast<long>(*streamId), sizeKb);
  ZelStatus added = AddRecordingPart(pool, recording, *streamId);
  // The name goes in every case: with the part holding the stream it stays,
  // without one the stream goes with its name.
  ZelStatus unlinked = DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    ZelStatus e = NmPath::Unlink(pool, kAllocatedStreamPath, false);
    // The goal is that the name is gone, so not finding it counts as success. A real failure here
    // is only logged, since the next allocation unlinks the name again before it links.
    if (e == errNmNameNotFound) e = kZelOk;
    return guard.End(e);
  });
  if (unlinked != kZelOk)
    ZelLog(0, prierr, "Recorder", "%s from NmPath::Unlink in AllocateClipHelper", ZelErrorName(unlinked));
  // The outcome of adding the part decides the result. If it failed, the unlink above took the
  // last name from the stream, so its id must not reach the caller.
  if (added != kZelOk) *streamId = 0;
  return added;
}

// Builds the text from the item's own reference without reading the recording, so it cannot fail;
// a null item gives "rec 0".
ZelStatus RecordingListItemNameNoRetry(ZelMempool*, DbRecordingListItem* item, std::string* out) {
  char text[32];
  std::snprintf(text, sizeof text, "rec %ld", item ? static_cast<long>(item->GetRecordingRef().idFile) : 0L);
  *out = text;
  return kZelOk;
}

// Meant for messages, so it has no failure status: a recording that cannot be fetched yields a
// text with the error name and the id. Unlike RecordingListItemNameNoRetry it reads the database,
// in its own retried job.
std::string RecordingName(ZelMempool* pool, const DbObjId& recording) {
  if (recording == DbNullObjId) return "nil";
  ref<DbRecording> r;
  ZelStatus s = DbRetryJob(pool, [&] { return DbRecordingBase::Fetch(recording, &r); });
  char text[96];
  if (s != kZelOk)
    std::snprintf(text, sizeof text, "Error %s getting recording name for %ld", ZelErrorName(s), Id(recording));
  else
    std::snprintf(text, sizeof text, "rec %ld", Id(r->GetObjectRef()));
  return text;
}

std::string RecordingListItemName(ZelMempool* pool, DbRecordingListItem* item) {
  if (!item) return "NULL";
  return RecordingName(pool, item->GetRecordingRef());
}

ZelStatus ChooseChannelForRecording(ZelMempool* pool, const DbObjId& station, ref<DbChannelListItem>* out,
                                    int32_t, int32_t anyInput) {
  *out = nullptr;
  // With anyInput set, the search of the tuned inputs is skipped altogether, because guts stays
  // null, and the channel list alone decides.
  TvVideoGuts* guts = anyInput ? nullptr : TvVideoGuts::GetVideoGuts();
  if (guts) {
    // A tuned input's channel first, so the recording shares its tuner.
    ZelCoreArray tuned(pool, kOwnerRecorder);
    guts->GetInputTuningData(&tuned);
    for (int32_t i = 0; i < tuned.Count(); i++) {
      ref<DbChannelListItem> channel = static_cast<TuningData*>(tuned.Get(i).get())->GetChannel();
      if (channel && channel->GetStationRef() == station) {
        *out = channel;
        return kZelOk;
      }
    }
  }
  return DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbCacheManager> manager;
    DbGetCacheManager(&manager);
    ref<DbCacheList> list;
    ZelStatus s = manager ? manager->GetChannelList(&list) : errDbNotFound;
    if (s == kZelOk && !list) s = errDbNotFound;
    if (s != kZelOk) return s;
    auto* channels = static_cast<DbChannelList*>(list.get());
    // With anyInput the listed types are tried first. Only errDbNotFound falls through to the
    // search without a type list below; any other result, success included, is final.
    if (anyInput) {
      static const int32_t kRecordableTypes[] = {1, 2, 5};
      s = channels->GetChannelForStation(station, true, 3, kRecordableTypes, out);
      if (s != errDbNotFound) return s;
    }
    return channels->GetChannelForStation(station, true, 0, nullptr, out);
  });
}

namespace {

constexpr int32_t kCleanupAttempts = 30;
constexpr int32_t kCleanupWaitTicks = 15;
constexpr int32_t kOutagePowerOff = 1;
constexpr int32_t kPolicyCancelSlot = 10;

// The records a stream holds; 0 when it cannot be read.
uint32_t RecordedCount(uint32_t stream) {
  // A stream that cannot be read counts as empty, so in CleanupRecordingParts a part with no Begin
  // and an unreadable stream is not chosen as the one to keep.
  uint32_t n = 0;
  DbReadOnlyTxnGuard guard;
  if (FsStream::GetRecordedCount(stream, &n) != kZelOk) return 0;
  return n;
}

ZelStatus DeleteAtCleanup(ZelMempool* pool, const DbObjId& recording, EvtPipeElem* element, const char* note) {
  return TvDbUtil::DeleteRecordingNoRetry(pool, recording, kCancelPowerWasOff, element, note);
}

// The parts of a recording found in State 3: the last one that holds
// something stays, later ones go. *stream is that part's stream (0: none).
ZelStatus CleanupRecordingParts(ZelMempool* pool, const DbObjId& id, EvtPipeElem* element, int32_t* deleted,
                                uint32_t* stream) {
  *stream = 0;
  DbTxnGuard guard;
  ref<DbRecording> r;
  ZelStatus s = DbRecordingBase::Fetch(id, &r);
  if (s != kZelOk) return guard.End(s);
  ref<DbRecordingBehavior> behavior;
  if (r->HasRecordingBehavior()) r->GetRecordingBehaviorObject(&behavior);
  // Live caches and recordings not in progress leave with *stream still 0. CleanupRecordingFiles
  // then stops without an error, and CleanupRecordingNoRetry deals with them by their state.
  if ((behavior && behavior->GetDiskBehavior() == kDiskBehaviorLiveCache) || r->GetState() != kRecStateInProgress)
    return guard.End(kZelOk);
  int32_t lastGood = -1;
  // Searches backwards and stops at the first part worth keeping. If part 1 has a Begin, and part
  // 2 has neither a Begin nor any records, lastGood becomes 1, *stream is part 1's stream and part
  // 2 is removed. If none qualifies, lastGood stays -1 and all parts go, which leads to the
  // deletion below.
  for (int32_t i = r->GetPartCount() - 1; i >= 0 && lastGood < 0; i--) {
    ref<DbRecordingPart> part;
    if ((s = r->GetPartObject(i, &part)) != kZelOk) return guard.End(s);
    if (!part) continue;
    if (part->HasBegin()) {
      lastGood = i;
    } else {
      ZelLog(0, priinfo, kUtilIdent, "Part#%d %ld:%ld, begin not set", i, Id(part->GetObjectRef()),
             Sub(part->GetObjectRef()));
      // A crash before the first clip-time update leaves no Begin, but the
      // stream may hold the whole recording: keep it.
      if (RecordedCount(part->GetFile()) > 0) lastGood = i;
    }
    if (lastGood == i) *stream = part->GetFile();
  }
  for (int32_t i = r->GetPartCount() - 1; i > lastGood; i--) {
    ZelLog(0, priinfo, kUtilIdent, "Removed part #%d", i);
    r->RemovePartAt(i);
  }
  if (r->GetPartCount() == 0) {
    // Saved by the deletion (a State-3 recording without parts is not).
    s = DeleteAtCleanup(pool, id, element, "no parts at cleanup");
    if (s == kZelOk) *deleted = 1;
    return guard.End(s);
  }
  return guard.End(DbJobSaveObject(r.get()));
}

// The kept length of each stream the close-out told (ms).
using KeptLengths = std::map<uint32_t, int32_t>;

// A recording's headers are kept every few seconds, its updates a minute
// apart: the parts since the last update hold more than their times say.
// They follow their streams: a part without Begin starts where the one
// before it ends, each part's End is its Begin plus what its stream holds,
// and the stop time goes to the last part's End, so that the outage starts
// where the kept picture ends. Never back, never past now or the
// expiration.
ZelStatus TimeKeptParts(const DbObjId& id, const KeptLengths& kept) {
  ref<DbRecording> r;
  if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
  if (r->GetState() != kRecStateInProgress) return kZelOk;
  // The running end of the parts seen so far, in milliseconds from the recording's start. For
  // example, part 0 has Begin 0 and End 60000 and its stream kept 95000, so its End becomes 95000;
  // part 1 has no Begin and kept 20000, so it gets Begin 95000 and End 115000, and the stop time
  // becomes start plus 115 s.
  int64_t end = 0;
  for (int32_t i = 0; i < r->GetPartCount(); i++) {
    ref<DbRecordingPart> part;
    if (ZelStatus s = r->GetPartObject(i, &part)) return s;
    if (!part) continue;
    auto k = kept.find(part->GetFile());
    const int64_t begin = part->HasBegin() ? part->GetBegin() : end;
    int64_t partEnd = part->HasEnd() ? part->GetEnd() : begin;
    // The times only grow: a kept length that ends before the stored End is ignored. The sum is
    // made in 64 bits and checked against INT32_MAX because the part stores 32-bit milliseconds.
    if (k != kept.end() && begin + k->second > partEnd && begin + k->second <= INT32_MAX) {
      partEnd = begin + k->second;
      part->SetBegin(static_cast<int32_t>(begin));
      part->SetEnd(static_cast<int32_t>(partEnd));
      if (ZelStatus s = DbJobSaveObject(part.get())) return s;
    }
    end = std::max(end, partEnd);
  }
  ZelTime stop = r->GetStartTime() + ZelTime(end * 1000000);
  ZelTime now;
  now.SetNow();
  if (stop > now) stop = now;
  ZelTime expiration = r->GetExpirationTime();
  if (expiration.Value() > 0 && expiration < stop) stop = expiration;
  // Both limits are applied before this comparison, so a stop time cut back to now or to the
  // expiration still cannot replace a later one already stored.
  if (stop <= r->GetStopTime()) return kZelOk;
  r->SetStopTime(stop);
  return DbJobSaveObject(r.get());
}

// Before the parts are judged: the streams of the last timed part and of
// every part after it are closed out, so that each holds the count its
// header kept (a crash leaves the file system's count at the last stop),
// and their lengths are noted.
ZelStatus CloseOutUntimedParts(ZelMempool* pool, const DbObjId& id, KeptLengths* kept) {
  std::vector<uint32_t> streams;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    // The job may run more than once; without clearing, a second run would list the same streams
    // twice.
    streams.clear();
    DbReadOnlyTxnGuard guard;
    ref<DbRecording> r;
    if (ZelStatus e = DbRecordingBase::Fetch(id, &r)) return e;
    ref<DbRecordingBehavior> behavior;
    if (r->HasRecordingBehavior()) r->GetRecordingBehaviorObject(&behavior);
    if ((behavior && behavior->GetDiskBehavior() == kDiskBehaviorLiveCache) || r->GetState() != kRecStateInProgress)
      return kZelOk;
    // Ends with the first part from the back that has a Begin, and includes it. With four parts
    // and a Begin on parts 0 and 1, the streams of parts 3, 2 and 1 are listed.
    for (int32_t i = r->GetPartCount() - 1; i >= 0; i--) {
      ref<DbRecordingPart> part;
      if (ZelStatus e = r->GetPartObject(i, &part)) return e;
      if (!part) continue;
      streams.push_back(part->GetFile());
      if (part->HasBegin()) break;
    }
    return kZelOk;
  });
  if (s != kZelOk) return s;
  TvVideoGuts* guts = TvVideoGuts::GetVideoGuts();
  // Runs after the job, so the file work is not repeated by a database retry. Failures are passed
  // over here: a stream without a kept length just keeps its part's times, and an unusable last
  // stream is dealt with in CloseOutStream.
  for (uint32_t stream : streams) {
    int32_t ms = 0;
    if (guts && guts->CloseOutRecordingFile(static_cast<int32_t>(stream), &ms) == kZelOk && ms > 0)
      (*kept)[stream] = ms;
  }
  return kZelOk;
}

// The last good stream closed out and cut to what was recorded.
ZelStatus CloseOutStream(ZelMempool* pool, const DbObjId& id, EvtPipeElem* element, uint32_t stream,
                         int32_t* deleted, KeptLengths* kept) {
  TvVideoGuts* guts = TvVideoGuts::GetVideoGuts();
  int32_t keptMs = 0;
  if (guts && guts->CloseOutRecordingFile(static_cast<int32_t>(stream), &keptMs) == errTvFileUnusable) {
    ZelLog(0, prierr, kUtilIdent, "InvalidPezFile found in CleanupRecordingNoRetry");
    return DbRetryJob(pool, [&]() -> ZelStatus {
      DbTxnGuard guard;
      ref<DbRecording> r;
      ZelStatus s = DbRecordingBase::Fetch(id, &r);
      if (s != kZelOk) return guard.End(s);
      // The unusable stream belongs to the last part, since CleanupRecordingParts has already
      // removed everything after it. Earlier parts are kept if there are any; without them the
      // recording is deleted.
      if (r->GetPartCount() > 0) r->RemovePartAt(r->GetPartCount() - 1);
      if (r->GetPartCount() > 0) return guard.End(DbJobSaveObject(r.get()));
      s = DeleteAtCleanup(pool, id, element, "no parts at cleanup");
      if (s == kZelOk) *deleted = 1;
      return guard.End(s);
    });
  }
  if (keptMs > 0) (*kept)[stream] = keptMs;
  return DbRetryJob(pool, [&]() -> ZelStatus {
    DbTxnGuard guard;
    uint32_t recorded = 0;
    ZelStatus s = FsStream::GetRecordedCount(stream, &recorded);
    // An empty stream is not truncated. When truncation fails, the error skips the new times and
    // goes to guard.End with the transaction, so the parts are not timed for a stream that was not
    // cut.
    if (s == kZelOk && recorded > 0) {
      s = FsFile::Truncate(TmTransaction::Current(), stream);
      if (s != kZelOk) ZelLog(0, prierr, kUtilIdent, "CleanupRecordingNoRetry: Can't truncate file, err: %s",
                              ZelErrorName(s));
    }
    if (s == kZelOk && !kept->empty()) s = TimeKeptParts(id, *kept);
    return guard.End(s);
  });
}

// The order matters: closing out first gives the streams the counts by which the parts are judged,
// and judging the parts names the one stream to cut. The last step is skipped when the recording
// was deleted or no stream was kept.
ZelStatus CleanupRecordingFiles(ZelMempool* pool, const DbObjId& id, EvtPipeElem* element, int32_t* deleted) {
  KeptLengths kept;
  if (ZelStatus s = CloseOutUntimedParts(pool, id, &kept)) return s;
  uint32_t stream = 0;
  ZelStatus s = DbRetryJob(pool, [&] { return CleanupRecordingParts(pool, id, element, deleted, &stream); });
  if (s != kZelOk || *deleted || !stream) return s;
  return CloseOutStream(pool, id, element, stream, deleted, &kept);
}

// Decides what becomes of the recording once its files are settled. *deleted and *reschedule tell
// CleanupRecording whether to plan the program again. It runs inside the caller's transaction, so
// the outage, the policy's decision and the state change take effect together.
ZelStatus CleanupRecordingNoRetry(ZelMempool* pool, const DbObjId& id, EvtPipeElem* element, int32_t* deleted,
                                  int32_t* reschedule) {
  *reschedule = 0;
  ref<DbRecording> r;
  if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
  ref<DbRecordingBehavior> behavior;
  if (!r->HasRecordingBehavior() || r->GetRecordingBehaviorObject(&behavior) != kZelOk || !behavior)
    return errTvNoRecordingBehavior;
  if (behavior->GetDiskBehavior() == kDiskBehaviorLiveCache) {
    // Live caches are made anew at every start.
    r->ClearPart();
    r->SetBitsFlag0();
    r->SetState(kRecStateCancelled);
    return DbJobSaveObject(r.get());
  }
  int32_t state = r->GetState();
  if (state == kRecStateCancelled) {
    *reschedule = 1;
    return kZelOk;
  }
  if (r->GetPartCount() == 0) {
    ZelStatus s = DeleteAtCleanup(pool, id, element, "no parts at cleanup");
    if (s == kZelOk) *deleted = 1;
    return s;
  }
  ref<DbShowing> showing;
  if (ZelStatus s = r->GetShowingObject(&showing)) return s;
  ZelTime showingStart;
  if (showing) showing->GetStartTime(&showingStart);
  // A recording in progress was cut off at its stop time, which is why TimeKeptParts has to run
  // earlier. In other states the outage is counted from the showing's start, at offset 0.
  ZelTime end = state == kRecStateInProgress ? r->GetStopTime() : showingStart;
  ZelTime now;
  now.SetNow();
  // Clamped before the cast to 32 bits; a clock set back gives 0, not a negative length. For a
  // showing from 20:00, a stop time of 20:10 and a restart at 20:25, the outage starts at 600000
  // ms and lasts 900000 ms, unless kMaxOutageMs is lower.
  int64_t durationMs = std::min<int64_t>(std::max<int64_t>((now - end).Value() / 1000000, 0), kMaxOutageMs);
  int64_t startMs = (end - showingStart).Value() / 1000000;
  ref<DbOutage> outage;
  if (ZelStatus s = DbOutageBase::New(r.get(), static_cast<int32_t>(durationMs), kOutagePowerOff,
                                      static_cast<int32_t>(startMs), &outage))
    return s;
  if (ZelStatus s = DbJobSaveObject(outage.get())) return s;
  r->AddOutage(outage.get());
  if (ZelStatus s = DbJobSaveObject(r.get())) return s;

  // The program source's policy may cancel a partial recording.
  ref<DbRecordingList> list;
  ref<DbRecordingListItem> item;
  // If the list or the item cannot be had, item stays null and the policy is not asked, so the
  // recording is kept.
  if (TvGetRecordingList(&list) == kZelOk) list->GetRecordingById(id.idFile, &item);
  TvPolicySeam* seam = GetTvPolicySeam();
  if (item && seam->getPolicyForItem && seam->call) {
    ref<ZelCore> policy;
    seam->getPolicyForItem(item.get(), &policy);
    int32_t cancel = 0, reason = 0;
    if (policy && seam->call(policy.get(), kPolicyCancelSlot, item.get(), element, &cancel, &reason) == kZelOk &&
        cancel) {
      ZelStatus s = TvDbUtil::DeleteRecordingNoRetry(pool, id, reason, element, "policy said to cancel partial recording");
      if (s == kZelOk) *deleted = 1;
      return s;
    }
  }
  // What was recorded is kept as a complete recording, and a fresh one is asked for so that the
  // program can be recorded again in full.
  if (state == kRecStateInProgress) {
    *reschedule = 1;
    return SetRecordingCompleteNoRetry(pool, id);
  }
  // An allocated recording had not started, so it goes back to scheduled itself, without its parts
  // and the outage just added. No new recording is needed, and *reschedule stays 0.
  if (state == kRecStateAllocated) {
    ref<DbRecordingListUpdater> updater;
    if (ZelStatus s = TvRecordingUpdater(id, &updater)) return s;
    updater->GetRecording()->SetState(kRecStateScheduled);
    updater->GetRecording()->ClearPart();
    updater->GetRecording()->ClearOutage();
    return updater->Update();
  }
  return kZelOk;
}

}  // namespace

// Puts one recording in order after a restart: its files first, in jobs of their own, then its
// database state in a single transaction, then a new recording if the old one was deleted or cut
// short. The program sources are read up front, before any step can delete the recording.
ZelStatus CleanupRecording(ZelMempool* pool, const DbObjId& id, EvtPipeElem* element) {
  DbIdList sources(pool);
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    sources.Clear();
    DbReadOnlyTxnGuard guard;
    ref<DbRecording> r;
    if (ZelStatus e = DbRecordingBase::Fetch(id, &r)) return e;
    for (int32_t i = 0; i < r->GetProgramSourceCount(); i++) sources.Append(r->GetProgramSource(i));
    return kZelOk;
  });
  if (s != kZelOk) return TvRecorderUtilLogError(__LINE__, s);
  int32_t deleted = 0;
  for (int32_t attempt = 0; attempt < kCleanupAttempts; attempt++) {
    s = CleanupRecordingFiles(pool, id, element, &deleted);
    // Either in-use code (the reclaim's or the deletion's) waits.
    if (s != kErrRecordingInUse && s != errTvRecorderInUse) break;
    // No wait follows the last attempt, so a recording that stays in use costs at most 29 waits of
    // 15 ticks. Its in-use status then skips both the deletion and the state change below and is
    // returned.
    if (attempt + 1 < kCleanupAttempts) ZelSleepTicks(kCleanupWaitTicks);
  }
  // A recording in use (either in-use code) is never deleted for it.
  if (s != kZelOk && s != errTvRecorderInUse && s != kErrRecordingInUse) {
    char note[96];
    std::snprintf(note, sizeof note, "cleanup on error (%s)", ZelErrorName(s));
    ZelStatus d = TvDbUtil::DeleteRecording(pool, id, kCancelInternalError, element, note);
    ZelLog(0, prierr, kUtilIdent, "CleanupRecording: Can't cleanup recording : hammer cancelled error: %s",
           ZelErrorName(d));
    deleted = 1;
    s = kZelOk;
  }
  int32_t reschedule = 0;
  if (!deleted && s == kZelOk)
    s = DbRetryJob(pool, [&] {
      DbTxnGuard guard;
      return guard.End(CleanupRecordingNoRetry(pool, id, element, &deleted, &reschedule));
    });
  // Comes after the cleanup transaction has ended, so a failure to plan the new recording cannot
  // undo the cleanup.
  if (deleted || reschedule) TvRecorderUtil::RescheduleRecording(pool, id, &sources);
  return TvRecorderUtilLogError(__LINE__, s);
}

// Makes a new scheduled recording from the old one's values, its showing and its behavior. The
// result is always kZelOk: a failure is logged and goes no further, so a caller cannot learn from
// the status whether a new recording exists.
ZelStatus TvRecorderUtil::RescheduleRecording(ZelMempool* pool, const DbObjId& id, const DbIdList* seriesPasses) {
  ZelLog(0, priinfo, kUtilIdent, "RescheduleRecording");
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbRecording> old;
    if (ZelStatus e = DbRecordingBase::Fetch(id, &old)) return e;
    ref<DbRecordingBehavior> behavior;
    if (!old->HasRecordingBehavior() || old->GetRecordingBehaviorObject(&behavior) != kZelOk || !behavior)
      return errTvNoRecordingBehavior;
    ref<DbShowing> showing;
    if (ZelStatus e = old->GetShowingObject(&showing)) return e;
    ref<DbRecordingList> list;
    if (ZelStatus e = TvGetRecordingList(&list)) return e;
    ref<DbRecordingListUpdater> updater = DbRecordingListUpdater::CreateEmpty(list.get());
    ref<DbRecording> fresh = updater->GetRecording();
    // The old one's own values; its lists (parts, bookmarks, outages,
    // clips, anchors, actual showings) name its objects and stay behind.
    fresh->SetState(kRecStateScheduled);
    fresh->SetBitRate(old->GetBitRate());
    fresh->SetContentType(old->GetContentType());
    fresh->SetCreatedBy(old->GetCreatedBy());
    fresh->SetDiskPartitionId(old->GetDiskPartitionId());
    fresh->SetEndPadding(old->GetEndPadding());
    fresh->SetStartPadding(old->GetStartPadding());
    fresh->SetExpirationDate(old->GetExpirationDate());
    fresh->SetExpirationTime(old->GetExpirationTime());
    fresh->SetRecordQuality(old->GetRecordQuality());
    fresh->SetScore(old->GetScore());
    fresh->SetSelectionType(old->GetSelectionType());
    fresh->SetServiceRecordingPriority(old->GetServiceRecordingPriority());
    fresh->SetSubPriority(old->GetSubPriority());
    fresh->SetUsedBy(old->GetUsedBy());
    // The showing and the behavior are copied into the new recording's own objects, so the two
    // recordings do not share them and later changes to one leave the other alone.
    ref<DbShowing> copy = updater->GetShowing();
    if (showing) copy->AssignFrom(showing.get());
    copy->ClearApgScheduleEvent();
    updater->GetRecordingBehavior()->AssignFrom(behavior.get());
    for (int32_t i = 0; seriesPasses && i < seriesPasses->Count(); i++) {
      ref<DbEpisodia> pass;
      ZelStatus e = DbEpisodiaBase::Fetch(seriesPasses->GetAt(i), &pass);
      // A program source that has been removed since the ids were collected is left out and the
      // rest are still added. Any other error abandons the new recording, as Update() is not
      // reached. A null list adds no sources.
      if (e == errDbNotFound || (e == kZelOk && !pass)) continue;
      if (e != kZelOk) return e;
      fresh->AddProgramSource(pass.get());
    }
    return updater->Update();
  });
  if (s != kZelOk) ZelLog(0, prierr, kUtilIdent, "CleanupRecording: Can't reschedule: error %s", ZelErrorName(s));
  return kZelOk;
}
