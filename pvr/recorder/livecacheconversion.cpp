/*
 * Turns a running live cache into the recording of a current showing, then files the tags found in
 * that recording's stream. The path runs from the eligibility tests through trimming the old cache
 * and building a fresh one to the handover, where the database and the owner's item switch to the
 * cache's Recording. The stream origin set during the handover is the shared state: tag offsets
 * are measured from it, so tags handled earlier would use whatever origin was there before.
 */
#include "pvr/recorder/livecacheconversion.h"

#include "db/schema/dblinktag.h"
#include "media/tags/gxtags.h"
#include "media/tags/tvtaghandler.h"
#include "media/tags/tvtagmanager.h"
#include "pvr/recorder/recordquality.h"
#include "pvr/recorder/spaceprogress.h"
#include "runtime/hwcap.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"
#include "video/videomanager.h"

namespace {

constexpr int64_t kNsPerMs = 1000000;

}  // namespace

// Works in nanoseconds. With a 40 ms period, position 2000 ms, 5 frames and an origin of 1500 ms
// give 2000 + 200 - 1500 = 700 ms. The result is negative for a tag that lies before the origin.
ZelTime TagOffset(uint32_t positionMs, int32_t frames, ZelTime framePeriod, ZelTime origin) {
  return ZelTime(static_cast<int64_t>(positionMs) * kNsPerMs + frames * framePeriod.Value()) - origin;
}

// The division comes before the scaling to nanoseconds, which is what cuts the result to whole
// milliseconds: 100 frames give 3333 ms, 45 give 1500 ms.
ZelTime ClipTagDuration(int32_t frames) { return ZelTime(static_cast<int64_t>(frames) * 1000 / 30 * kNsPerMs); }

TvLiveCacheConversion::TvLiveCacheConversion(TvConversionOwner* owner, TvClipAllocation* clips)
    : ownerM(owner), clipsM(clips) {}

// A cache that doesn't qualify is no error: the answer is 0 with *converted still 0, so callers
// must look at both.
ZelStatus TvLiveCacheConversion::TryToConvertLiveCache(int32_t* converted, ZelTime now) {
  *converted = 0;
  TvSpaceProxy* proxy = ownerM->GetSpaceProxy();
  TvRecorderSpace* space = ownerM->GetRecorderSpace();
  if (!proxy || proxy->GetSessionType() != kSessionRecording) return 0;
  // Qualities are compared only on a unit without a satellite tuner.
  if (!space->FHasSatelliteTuner() && ownerM->GetRecordQuality() != LiveCacheRecordQuality()) return 0;
  // The start is inclusive and the end exclusive: a showing that ends exactly now is not
  // converted.
  if (ownerM->GetShowingStart() > now || ownerM->GetEndTime() <= now) return 0;
  DbObjId liveCache = DbNullObjId;
  ZelStatus s = proxy->FindLiveCacheToConvert(&liveCache);
  if (s != 0) {
    space->GetLogger()->Log(priinfo, "%s returned from FindLiveCacheToConvert", ZelErrorName(s));
    return s;
  }
  if (liveCache == DbNullObjId) return 0;
  s = ConvertLiveCacheToRecording(liveCache, now);
  if (s == 0) *converted = 1;
  return s;
}

// The replacement cache is complete before the old one is detached, so a failure up to that point
// leaves the old cache registered, though chunks already trimmed stay freed.
ZelStatus TvLiveCacheConversion::ConvertLiveCacheToRecording(DbObjId liveCache, ZelTime now) {
  TvRecorderSpace* space = ownerM->GetRecorderSpace();
  ZelLogger* log = space->GetLogger();
  TvSpaceStore* store = space->GetSpaceStore();
  log->Log(priinfo, "ConvertLiveCacheToRecording");
  ref<TvLiveCacheAction> old = space->FindLiveCacheForRecording(liveCache);
  if (!old) {
    log->Log(prierr, "No live cache action found in ConvertLiveCache");
    return kErrRecorderNotFound;
  }
  // The status is ignored because trimming is optional: chunks that could not be freed just make
  // the recording start earlier.
  DiscardUnwantedClips(old.get(), ownerM->GetShowingStart(), now);

  ref<TvLiveCacheAction> fresh = new (space->GetSpacePool()) TvLiveCacheAction(space);
  int32_t stream = 0;
  ZelStatus s = fresh->CreateRecordingObject(&stream);
  if (s != 0) {
    log->Log(prierr, "CreateRecordingObject returned %s", ZelErrorName(s));
  } else if (!store->FHasTuningData(ownerM->GetScheduledRecordingId())) {
    s = kErrRecorderNotFound;
  }
  if (s == 0) {
    TvSpaceProxy* proxy = ownerM->GetSpaceProxy();
    s = proxy ? proxy->PerformPendingLiveCacheConversion(fresh->GetRecordingId(), stream, nullptr)
              : kErrRecordingNotInProgress;
    if (s != 0) log->Log(prierr, "%s returned from PerformPendingLiveCacheConversion", ZelErrorName(s));
  }
  if (s != 0) {
    log->Log(prierr, "Failed to convert live cache, err=%s", ZelErrorName(s));
    // Only a cache that has its Recording leaves one behind.
    if (!(fresh->GetRecordingId() == DbNullObjId)) {
      ZelStatus w = fresh->WipeOutDbObjects();
      if (w != 0) log->Log(prierr, "WipeOutDbObjects error %s", ZelErrorName(w));
    }
    return s;
  }
  return HandOver(old.get(), fresh.get(), now);
}

// The caller's reference keeps the old action alive here after the space has swapped it out. An
// error return does not undo the steps already taken.
ZelStatus TvLiveCacheConversion::HandOver(TvLiveCacheAction* old, TvLiveCacheAction* fresh, ZelTime now) {
  TvRecorderSpace* space = ownerM->GetRecorderSpace();
  ZelLogger* log = space->GetLogger();
  TvSpaceStore* store = space->GetSpaceStore();
  ownerM->AddAllocatedSize(old->GetCacheSizeKb());
  DbObjId recording = old->GetRecordingId();
  space->ReplaceLiveCache(old, fresh);
  // Pending tasks hold a reference to the action, so without this the old cache would linger and
  // could still run its checks.
  old->RemoveTasks();
  old->CloseProxy();
  fresh->Associate();

  TvClipPosition position;
  TvSpaceProxy* proxy = ownerM->GetSpaceProxy();
  ZelStatus s = proxy ? proxy->GetRecordPosition(&position) : kErrRecordingNotInProgress;
  if (s != 0) {
    log->Log(prierr, "%s in GetRecordPosition", ZelErrorName(s));
    return s;
  }
  ZelTime start = now;
  if (!position.clips.empty()) {
    // Stream times become clock time by counting back from now. If the first clip starts at 100 s
    // and writing has reached 400 s, 300 s are recorded and the start is now minus 300 s. With no
    // clips the start stays now and the origin is untouched.
    ZelTime recorded = position.LastWrittenEnd(now) - position.clips[0].start;
    start = now - recorded;
    originM = position.clips[0].start;
    for (const TvClipPositionEntry& c : position.clips) clipsM->clipIdsM.Append(static_cast<uint32_t>(c.clipId));
  }
  DbObjId scheduled = ownerM->GetScheduledRecordingId();
  s = store->ConvertRecordingFromLive(recording, scheduled, start, now);
  if (s != 0) return s;
  log->Log(priinfo, "Cancel old recording for live cache conversion");
  // Deleted only after the conversion succeeded, since that call still takes the scheduled id and
  // a failure there must leave the scheduled recording in place.
  s = store->DeleteRecording(scheduled, kCancelConvertedLiveCache);
  if (s != 0) {
    log->Log(prierr, "CancelRecording returned %s", ZelErrorName(s));
    return s;
  }
  ownerM->SetItemRecording(recording);
  ref<TvTagManager> manager;
  GetTagManager(&manager);
  if (manager) {
    // Tags gathered while this was still a cache are saved against the new origin; without a tag
    // manager the step is skipped.
    s = manager->SaveTags(recording, originM);
    if (s != 0) return s;
  }
  return ownerM->StartConverted(start);
}

ZelStatus TvLiveCacheConversion::DiscardUnwantedClips(TvLiveCacheAction* cache, ZelTime showingStart, ZelTime now) {
  ZelLogger* log = ownerM->GetRecorderSpace()->GetLogger();
  TvSpaceProgress progress;
  for (;;) {
    TvClipPosition live;
    TvSpaceProxy* proxy = cache->GetProxy();
    ZelStatus s = proxy ? proxy->GetLivePosition(&live) : kErrRecordingNotInProgress;
    if (s != 0) {
      log->Log(prierr, "%s from GetLivePosition", ZelErrorName(s));
      return s;
    }
    if (live.clips.size() < 2) return 0;
    // Clock time at which the oldest chunk ended. If it ended at 300 s in the stream and writing
    // has reached 900 s, it ended 600 s ago: at 20:05 that is 19:55, so it goes when the showing
    // began at 20:00. A chunk ending exactly at the start is kept.
    ZelTime firstEnded = now - (live.LastWrittenEnd(now) - live.clips[0].end);
    if (firstEnded >= showingStart) return 0;
    // Fewer chunks each pass, or the freeing is going nowhere.
    if (progress.Stalled(-static_cast<int32_t>(live.clips.size()))) return 0;
    // A failure is only logged; the next pass reads the position again and the stall test bounds
    // the retries.
    s = cache->FreeOldestChunk();
    if (s != 0) log->Log(prierr, "DeleteOldestClip: %s in DiscardUnwantedClips", ZelErrorName(s));
  }
}

ZelTime TvLiveCacheConversion::FramePeriod() {
  ref<ZelHwCap> cap = new (ownerM->GetRecorderSpace()->GetSpacePool()) ZelHwCap();
  ZelTime period;
  cap->GetFramePeriod(&period);
  return period;
}

ZelStatus TvLiveCacheConversion::HandleTagData(GXDataType* tag, const TvTagRecord& record) {
  ref<GXDataType> held = tag;  // released when the step is done
  if (!tag) return 0;
  TvSpaceStore* store = ownerM->GetRecorderSpace()->GetSpaceStore();
  DbObjId recording = ownerM->GetRecordingId();
  switch (tag->TypeCode()) {
    case kGXAnchorTag: {
      auto* anchor = static_cast<GXAnchorTag*>(tag);
      // Packs the two flags into bits 0 and 1, so both set gives 3.
      int32_t flags = (anchor->TestFlag0() ? 1 : 0) | (anchor->TestFlag1() ? 2 : 0);
      return store->AddAnchor(recording, anchor->GetNumber(), flags,
                              TagOffset(record.nTimeMsM, anchor->GetOffset(), FramePeriod(), originM));
    }
    case kGXClipTag: {
      auto* clip = static_cast<GXClipTag*>(tag);
      TvSpaceStore::ClipValues v;
      for (int32_t i = 0; i < clip->Names().Count(); i++) v.names.push_back(clip->Names().Text(i));
      v.number = clip->GetNumber();
      // Bit 0 of the variant marks an end anchor and bit 1 a start anchor: a variant of 2 has only
      // the start anchor.
      v.fEndAnchor = clip->GetVariant() & 1;
      v.endAnchor = clip->GetEndAnchor();
      v.fStartAnchor = (clip->GetVariant() >> 1) & 1;
      v.startAnchor = clip->GetStartAnchor();
      // The offset uses the hardware's frame period, while the duration below uses the fixed 1/30
      // s.
      v.offset = TagOffset(record.nTimeMsM, clip->GetStartOffset(), FramePeriod(), originM);
      v.duration = ClipTagDuration(clip->GetDuration());
      return store->AddClip(recording, v);
    }
    case kGXGlimra3Tag: {
      ref<TvTagManager> manager;
      GetTagManager(&manager);
      if (!manager) return 0;
      // The tag is saved to the recording only after the manager has accepted it; with no manager
      // it is dropped and 0 answered.
      ZelStatus s = manager->AddTag(recording, record, held);
      if (s != 0) return s;
      return SaveTag(ownerM->GetRecorderSpace()->GetSpacePool(), recording, static_cast<GXGlimra3Tag*>(tag),
                     record.nTimeMsM, originM);
    }
    default:
      return 0;
  }
}
