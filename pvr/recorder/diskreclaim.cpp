// Disk reclaim: when a recording or a live cache needs space that is not
// free, delete the recording the policy rates lowest or the oldest chunk of
// the cheapest live cache, or report the candidate when the viewer must be
// asked first. On the recorder's thread.
#include <cstdio>

#include "db/cache/dbcachemanager.h"
#include "db/cache/dbglobals.h"
#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbidlist.h"
#include "graphics/resourcemanager.h"
#include "pvr/recorder/livecache.h"
#include "pvr/recorder/recorderaction.h"
#include "pvr/recorder/recordercore.h"
#include "pvr/recorder/recordingbookkeeping.h"
#include "pvr/recorder/recordingdeletion.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"

namespace {

// Bounds the passes of DeleteSomethingRetry: when deletions keep failing, the tenth error goes to
// the caller.
constexpr int32_t kMaxDeleteAttempts = 10;

ZelTime Now() {
  ZelTime now;
  now.SetNow();
  return now;
}

// Both the reclaim's own code and the deletion's answer mean "being used".
bool FInUse(ZelStatus s) { return s == kErrRecordingBusy || s == kErrRecordingInUse; }

ref<TvRecordingPolicy> Policy() {
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  return policy;
}

}  // namespace

// Runs DeleteSomething until it succeeds or finds no candidate. The skip list outlives the single
// pass: a recording whose deletion failed is on it, so the next pass picks the next lowest one.
// kZelOk does not prove that space was freed, since it also comes back with needToAsk set to 1;
// callers have to look at that first.
ZelStatus TvRecorder::DeleteSomethingRetry(const TvPriority& toBeat, DbRecordingListItem* needing, int32_t userSaidOk,
                                           int32_t partition, int32_t* needToAsk, ref<DbRecordingListItem>* ask) {
  DbIdList skip(Pool());
  ZelStatus status = kZelOk;
  for (int32_t attempt = 1; attempt <= kMaxDeleteAttempts; attempt++) {
    status = DeleteSomething(toBeat, needing, userSaidOk, partition, needToAsk, ask, &skip);
    if (status == kZelOk || status == errTvRecorderNoCandidate) return status;
    loggerM->Log(priinfo, "DeleteSomething got error %s, will try again", ZelErrorName(status));
  }
  loggerM->Log(priinfo, "DeleteSomething reached nAttemptMax");
  return status;
}

// One pass: find the cheapest live cache and the cheapest recording, keep the cheaper of the two,
// let the policy weigh it against toBeat, and then delete it or report it in ask. Both out values
// are cleared first, so an early return leaves no stale question.
ZelStatus TvRecorder::DeleteSomething(TvPriority toBeat, DbRecordingListItem* needing, int32_t userSaidOk,
                                      int32_t partition, int32_t* needToAsk, ref<DbRecordingListItem>* ask,
                                      DbIdList* skip) {
  DbObjId needingId = needing ? needing->GetRecordingRef() : DbNullObjId;
  loggerM->Log(priinfo, "DeleteSomething fUserSaidOk=%d", userSaidOk);
  loggerM->Log(priinfo, "    allocate:   %s  rec %ld", toBeat.Text(), static_cast<long>(needingId.idFile));
  *needToAsk = 0;
  *ask = nullptr;
  ref<TvRecordingPolicy> policy = Policy();
  if (!policy) return errTvRecorderNoCandidate;

  TvLiveCacheAction* cache = nullptr;
  TvPriority cachePriority;
  if (ZelStatus s = FindLiveCacheToDelete(&cache, &cachePriority)) {
    loggerM->Log(priinfo, "Error finding live cache to delete: %s", ZelErrorName(s));
    cache = nullptr;
  }
  loggerM->Log(priinfo, "    live cache: %s", cachePriority.Text());
  // Priorities are judged as of the moment the space is needed: the padded start of the needing
  // recording, or now when a live cache asks.
  ZelTime at = needing ? needing->GetPaddedStartTime() : Now();

  ref<DbRecordingListItem> candidate;
  // The job may run its body more than once, so candidate is cleared at the start and a choice
  // from an abandoned run cannot survive.
  ZelStatus s = DbRetryJob(Pool(), [&]() -> ZelStatus {
    candidate = nullptr;
    return PickRecordingToDeleteNoRetry(at, partition, skip, &candidate);
  });
  if (s && s != errDbNotFound) loggerM->Log(priinfo, "Error finding recording to delete: %s", ZelErrorName(s));
  if (s) candidate = nullptr;
  if (candidate) {
    TvPriority p = policy->GetDeletionPriority(candidate.get(), at);
    loggerM->Log(priinfo, "    candidate: %s   %ld", p.Text(), static_cast<long>(candidate->GetRecordingRef().idFile));
    // A recording cannot make room for itself: when it is the pick, a live cache chunk is the one
    // choice left in this pass.
    if (needing && candidate->GetRecordingRef() == needingId) {
      loggerM->Log(priinfo, "    Only deletable recording is the current one!");
      candidate = nullptr;
    }
  }

  TvPriority best = cachePriority;
  if (!candidate) {
    loggerM->Log(priinfo, "pToDelete is NULL");
  } else {
    TvPriority p = policy->GetDeletionPriority(candidate.get(), at);
    // A negative comparison means the first priority goes first. On a tie the recording goes, not
    // the cache, and outside kUserPartition the cache is never weighed.
    if (partition == kUserPartition && cache && policy->CompareDeletionPriorities(cachePriority, p) < 0) {
      loggerM->Log(priinfo, "    cache is lower than recording");
      candidate = nullptr;
    } else {
      best = p;
    }
  }
  if (policy->FShouldConsiderDeleting(candidate.get(), best, needing, toBeat) != 1) {
    loggerM->Log(priinfo, "    should not consider deleting");
    return errTvRecorderNoCandidate;
  }
  // With kReclaimMayAsk the pass ends here with kZelOk and nothing deleted; kReclaimViewerSaidYes
  // skips this test, so a caller can come back with the viewer's answer.
  if (userSaidOk != kReclaimViewerSaidYes && candidate && policy->FNeedToAsk(candidate.get(), best, Now())) {
    if (userSaidOk == kReclaimMayAsk) {
      *needToAsk = 1;
      *ask = candidate;
      loggerM->Log(priinfo, "    need to ask: %s", RecordingName(Pool(), candidate->GetRecordingRef()).c_str());
      return kZelOk;
    }
    // Only the viewer may give up what they keep, and nobody can ask them
    // now: it stays, and a live cache's spare chunk is all that may go.
    loggerM->Log(priinfo, "    nobody to ask: %s", RecordingName(Pool(), candidate->GetRecordingRef()).c_str());
    candidate = nullptr;
    best = cachePriority;
  }

  if (!candidate) {
    // Without a live cache there is no chunk to free: nothing may go.
    if (partition != kUserPartition || !cache) return errTvRecorderNoCandidate;
    if (policy->GetLevelValue(kLevelWatchingNow) <= cachePriority.level)
      loggerM->Log(prierr, "Deleting live cache with priority WATCH_NOW");
    s = DeleteLiveCacheChunk(cache);
  } else {
    s = DeleteForSpace(candidate.get(), needing);
    if (s == kZelOk) return kZelOk;
    // Without this entry the next pass would pick the same recording and fail on it again.
    skip->Append(candidate->GetRecordingRef());
  }
  if (s) loggerM->Log(priinfo, "DeleteSomething error:%s", ZelErrorName(s));
  return s;
}

// Picks the cache with the lowest deletion level; the first one wins a tie, so levels 5, 3, 3 give
// the second cache. With no usable cache, out stays null, the level stays 0x7fffffff and the
// status is still kZelOk, so callers must test the pointer.
ZelStatus TvRecorder::FindLiveCacheToDelete(TvLiveCacheAction** out, TvPriority* priority) {
  uint32_t lowest = 0x7fffffff;
  *out = nullptr;
  for (int32_t i = 0; i < liveCachesM.Count(); i++) {
    // A cache with no chunk the media would give up is no choice: asking
    // for one only fails, and the recordings must be weighed instead.
    if (!LiveCacheAt(i)->FHasChunkForSpace()) continue;
    uint32_t level = LiveCacheAt(i)->GetDeletionLevel();
    if (!*out || level < lowest) {
      lowest = level;
      *out = LiveCacheAt(i);
    }
  }
  *priority = TvPriority{lowest, 0, 0};
  return kZelOk;
}

// Scans the cached recording list once and keeps the item with the lowest deletion priority on the
// partition; on equal priorities the earlier item stays. It runs inside the caller's job, which
// handles the retry. errDbNotFound also means that nothing qualified.
ZelStatus TvRecorder::PickRecordingToDeleteNoRetry(ZelTime time, int32_t partition, DbIdList* skip,
                                                   ref<DbRecordingListItem>* out) {
  *out = nullptr;
  ref<TvRecordingPolicy> policy = Policy();
  ref<DbCacheManager> cache;
  DbGetCacheManager(&cache);
  ref<DbCacheList> cached;
  if (!cache || !policy) return errDbNotFound;
  if (ZelStatus s = cache->GetRecordingList(&cached)) return s;
  if (!cached) return errDbNotFound;
  TvPriority best{0x7fffffff, 0x7fffffff, 0x7fffffff};
  ref<DbRecordingList::Iterator> it = static_cast<DbRecordingList*>(cached.get())->CreateIterator();
  for (; it->FValid(); it->Next()) {
    ref<DbRecordingListItem> item = it->GetItem();
    // Recordings still to be made follow the made ones.
    if (item->GetState() == 6) break;
    if (skip->FContains(item->GetRecordingRef())) {
      loggerM->Log(priinfo, "Not picking: %ld\n", static_cast<long>(item->GetRecordingRef().idFile));
      continue;
    }
    if (item->GetDiskPartitionId() != partition) continue;
    TvPriority p = policy->GetDeletionPriority(item.get(), time);
    if (policy->CompareDeletionPriorities(p, best) < 0) {
      best = p;
      *out = item;
    }
  }
  // The loop can also end because the iterator failed. The best item so far is then dropped, since
  // a cheaper one may lie in the part not read.
  if (ZelStatus s = it->GetError()) {
    loggerM->Log(priinfo, "    error from iterator: %s", ZelErrorName(s));
    *out = nullptr;
    return s;
  }
  return *out ? ZelStatus(kZelOk) : ZelStatus(errDbNotFound);
}

ZelStatus TvRecorder::DeleteForSpace(DbRecordingListItem* item, DbRecordingListItem* needing) {
  std::string name = RecordingName(Pool(), item->GetRecordingRef());
  std::string needingName = needing ? RecordingName(Pool(), needing->GetRecordingRef()) : std::string("NULL");
  loggerM->Log(priinfo, "    deleting %s", name.c_str());
  ref<TvRecordingPolicy> policy = Policy();
  int32_t seconds = 0, ns = 0;
  Now().ToSecondsNs(&seconds, &ns);
  // Fractions of a second are cut off, 12.7 s becoming 12 s, before the lookahead is added. The
  // deletion counts as an emergency if the level is still above the policy's level 0 value at that
  // shifted moment.
  ZelTime at = ZelTime(static_cast<int64_t>(seconds) * ZelTime::kNsPerSec) + RmGetTime(kRmEmergencyLookahead);
  TvPriority p = policy->GetDeletionPriority(item, at);
  int32_t reason = kCancelExpired;
  if (policy->GetLevelValue(0) < p.level) {
    loggerM->Log(priinfo, "    emergency deletion: %s", name.c_str());
    reason = kCancelRecorderEmergency;
  }
  char note[160];
  if (needing)
    snprintf(note, sizeof note, "Deleting to record %s.", needingName.c_str());
  else
    snprintf(note, sizeof note, "Deleting to make room for live cache");
  // The abort comes before the deletion, with the same reason and note, so that a recording still
  // being made is stopped before it is removed.
  AbortRecordingNow(item->GetRecordingRef(), reason, note);
  ZelStatus s = TvDbUtil::DeleteRecording(Pool(), item->GetRecordingRef(), reason, this, note);
  if (FInUse(s)) {
    char text[200];
    snprintf(text, sizeof text, "In use when wanted to delete to record %s.  Not deleting now!", needingName.c_str());
    TvDbUtil::AppendErrorString(Pool(), item->GetRecordingRef(), text);
  }
  if (s)
    loggerM->Log(priinfo, "    error deleting recording %ld: %s", static_cast<long>(item->GetRecordingRef().idFile),
                 ZelErrorName(s));
  return s;
}

// The cache reads its position afresh, so it can refuse with kErrNothingToDelete although
// FindLiveCacheToDelete found a chunk a moment before.
ZelStatus TvRecorder::DeleteLiveCacheChunk(TvLiveCacheAction* cache) { return cache->FreeChunkForSpace(); }
