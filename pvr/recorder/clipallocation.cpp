/*
 * Sizes and allocates the clip files of one recording, and makes room for them on its partition.
 * PlanAllocation measures the data rate on a full clip, sizes the next clip and has the owner
 * schedule an allocation. IncrementalAlloc reads the record position and calls AllocateClip, which
 * reclaims disk space until the clip fits, nothing can go or the viewer must be asked. While a
 * question is open, fDeleteM holds the answer so far, first the policy's and then the viewer's,
 * and DeletionTimeout acts on it. Rate, size and answer stay in the object between calls, so the
 * order of calls matters.
 */
#include "pvr/recorder/clipallocation.h"

#include "graphics/resourcemanager.h"
#include "pvr/recorder/spaceprogress.h"
#include "pvr/recorder/tvdbutil.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"

namespace {

constexpr int32_t kSessionDataCapture = 8;
constexpr int32_t kSessionDataCapture2 = 9;

// Integer division drops the fraction toward zero: 1.9 s gives 1 and -1.9 s gives -1.
int64_t WholeSeconds(const ZelTime& t) { return t.Value() / ZelTime::kNsPerSec; }

}  // namespace

EvtEvent MakeDeletionQuestion(uint32_t recording, uint32_t proposed, ZelTime neededAt) {
  EvtEvent e = EvtEvent::Make(kEvtRecorder, kRecorderSubAsk);
  e.SetWord(TvRecorderEventLayout::kWordRecording, recording);
  e.SetWord(TvRecorderEventLayout::kWordProposed, proposed);
  e.SetWord(TvRecorderEventLayout::kWordNeededAt, static_cast<uint32_t>(WholeSeconds(neededAt)));
  return e;
}

ZelTime TvClipPosition::LastWrittenEnd(const ZelTime& now) const {
  // The index is unsigned, so it is tested before it is lowered; an empty list skips the body and
  // the answer is now.
  for (size_t i = clips.size(); i-- > 0;) {
    if (clips[i].state != 0) return clips[i].end;
  }
  return now;
}

ZelTime TvClipPosition::Remaining() const {
  // The range tests on iCurrent must come before the clip is indexed. A position past the full
  // time is not caught here and gives a negative remainder.
  if (iCurrent < 0 || static_cast<size_t>(iCurrent) >= clips.size() || clips[iCurrent].full < ZelTime()) {
    ZelLog(0, priinfo, "Recorder", "projectedMaxTime < 0");
    return TvDbUtil::MaxTime();
  }
  return clips[iCurrent].full - position;
}

void GetKbPerSecondLimits(int32_t diskBehavior, int32_t* lowest, int32_t* highest) {
  if (diskBehavior == 8) {
    *lowest = 4, *highest = 100;
  } else if (diskBehavior == 15) {
    *lowest = 20, *highest = 80;
  } else {
    *lowest = 128, *highest = 2000;
  }
}

int32_t ClampKbPerSecond(ZelLogger* logger, int32_t diskBehavior, int32_t rate) {
  int32_t lowest, highest;
  GetKbPerSecondLimits(diskBehavior, &lowest, &highest);
  if (rate < lowest) {
    logger->Log(prierr, "Kb per second too small: %ld DiskBehavior %d", static_cast<long>(rate), diskBehavior);
    return lowest;
  }
  if (rate > highest) {
    logger->Log(prierr, "Kb per second too large %ld DiskBehavior %d", static_cast<long>(rate), diskBehavior);
    return highest;
  }
  return rate;
}

int32_t ClipSizeForSpan(ZelTime span, ZelTime margin, int32_t kbPerSecond) {
  if (span < ZelTime()) span = ZelTime();
  // 64-bit: a long span at the top rate passes 32 bits before the cap.
  int64_t size = WholeSeconds(span + margin) * kbPerSecond;
  // Rounds up to a whole megabyte. 100 s at 300 KB/s is 30000 KB, which becomes 29 * 1024 + 1024 =
  // 30720. The cap is itself a multiple of 1024, so capping afterwards keeps the size whole, and
  // it also makes the narrowing cast fit.
  if (size % kClipSizeUnitKb != 0) size = size / kClipSizeUnitKb * kClipSizeUnitKb + kClipSizeUnitKb;
  return static_cast<int32_t>(size > kMaxClipSizeKb ? kMaxClipSizeKb : size);
}

TvClipAllocation::TvClipAllocation(TvClipAllocationOwner* owner, ZelMempool* pool)
    : clipIdsM(pool, kOwnerZel), ownerM(owner) {}

ZelLogger* TvClipAllocation::Logger() { return ownerM->GetRecorderSpace()->GetLogger(); }

void TvClipAllocation::SetKbPerSecond(int32_t rate) {
  kbPerSecondM = ClampKbPerSecond(Logger(), ownerM->GetDiskBehavior(), rate);
}

void TvClipAllocation::ComputeClipSize(ZelTime span) {
  // Puts the stored rate through the clamp again, because it may never have been set: the initial
  // 0 becomes the lowest rate of the disk behaviour, 128 for one other than 8 or 15.
  SetKbPerSecond(kbPerSecondM);
  clipSizeM = ClipSizeForSpan(span, RmGetTime(kRmAllocLeadAtEnd), kbPerSecondM);
}

int32_t TvClipAllocation::GetClipSize() {
  // Catches the initial -1, when no size has been computed yet. The replacement is stored, so a
  // second call finds a good size and logs nothing.
  if (clipSizeM <= 0) {
    Logger()->Log(prierr, "ClipSize too small");
    clipSizeM = kMaxClipSizeKb;
  } else if (clipSizeM > kMaxClipSizeKb) {
    Logger()->Log(prierr, "ClipSize too big");
    clipSizeM = kMaxClipSizeKb;
  } else if (clipSizeM % kClipSizeUnitKb != 0) {
    Logger()->Log(prierr, "ClipSize non integral # of megs");
    clipSizeM = kMaxClipSizeKb;
  }
  return clipSizeM;
}

ZelStatus TvClipAllocation::AllocateClip(int32_t addToRecording, ZelTime needed) {
  ZelLogger* log = Logger();
  TvRecorderSpace* space = ownerM->GetRecorderSpace();
  log->Log(priinfo, "Allocating new recording file. Size %ld", static_cast<long>(GetClipSize()));
  if (GetClipSize() < kMaxClipSizeKb) {
    if (fSmallClipM) log->Log(priinfo, "Two small clips in a row!");
    fSmallClipM = 1;
  }
  TvPriority claim = ownerM->GetDeletionPriorityAtStart(nullptr);
  // The first clip is needed before the recording starts, and a question
  // would fail the start: what the viewer keeps stays then. Later clips
  // ask while the recording goes on, however soon the room is needed.
  int32_t answer = addToRecording ? kReclaimMayAsk : kReclaimNoOneToAsk;
  int32_t partition = ownerM->GetDiskPartition();
  TvSpaceProxy* proxy = ownerM->GetSpaceProxy();
  int32_t session = proxy ? proxy->GetSessionType() : 0;
  // Without a proxy the session type counts as 0, so the flag is 1 then too.
  int32_t clipFlag = session != kSessionDataCapture && session != kSessionDataCapture2;
  TvSpaceProgress progress;
  // Each round reads the free space anew and either tries to allocate or reclaims something; the
  // loop ends only through a return.
  for (;;) {
    int32_t size = GetClipSize();
    int32_t free = space->GetFreeSpace(partition);
    if (progress.Stalled(free)) {
      log->Log(priinfo, "Deletion freed no space");
      return kErrNothingToDelete;
    }
    // GetClipSize answers more than 0, so the -1 of a partition the recorder does not keep never
    // passes this test.
    if (size <= free) {
      ZelStatus s = space->GetSpaceStore()->AllocateClipHelper(ownerM->GetRecordingId(), size, clipFlag,
                                                               &clipIdM, &clipM);
      if (s == 0) {
        // The clip is recorded as owned and its size counted before the proxy hears of it, so both
        // stand even when AddFile fails and its status is returned.
        clipIdsM.Append(static_cast<uint32_t>(clipIdM));
        ownerM->AddAllocatedSize(size);
        if (!addToRecording || !proxy) return 0;
        s = proxy->AddFile(clipIdM, clipM.get());
        if (s == kErrRecordingNotInProgress) {
          log->Log(priinfo, "AddFile: recording not in progress");
        } else if (s != 0) {
          log->Log(prierr, "error from AddFile %s", ZelErrorName(s));
        }
        return s;
      }
      // The store can run out of room although the free figure was large enough, for example when
      // the disk is too fragmented. That falls through to the reclaim below; another error ends
      // the allocation.
      if (!IsOutOfSpace(s)) {
        log->Log(prierr, "Unexpected error allocating for the cache: %s", ZelErrorName(s));
        return s;
      }
    }
    int32_t needToAsk = 0;
    ref<DbRecordingListItem> ask;
    ZelStatus s = space->DeleteSomethingRetry(claim, ownerM->GetItem(), answer, partition, &needToAsk, &ask);
    if (s == kErrNothingToDelete) {
      log->Log(priinfo, "Nothing to delete");
      return s;
    }
    if (s != 0) {
      log->Log(prierr, "Error from DeleteSomething %s", ZelErrorName(s));
      return s;
    }
    // A status of 0 has two meanings: with needToAsk set nothing more happens until the viewer has
    // had a chance to answer, otherwise something was freed and the loop tries again.
    if (needToAsk) return AskViewer(ask.get(), claim, needed);
  }
}

// Sends the question, stores the answer that holds if the viewer stays silent, and starts the
// deadline. Even when all goes well it returns kErrAskingViewer, so that the caller does not take
// the clip for allocated.
ZelStatus TvClipAllocation::AskViewer(DbRecordingListItem* proposed, const TvPriority& claim, ZelTime needed) {
  TvRecorderSpace* space = ownerM->GetRecorderSpace();
  ZelTime now;
  now.SetNow();
  uint32_t proposedId = proposed ? proposed->GetRecordingRef().idFile : 0;
  space->SendRecorderEvent(MakeDeletionQuestion(ownerM->GetRecordingId().idFile, proposedId, now + needed));
  TvPriority theirs;
  if (proposed) {
    theirs = ownerM->GetDeletionPriorityAtStart(proposed);
  } else {
    ref<TvRecordingPolicy> policy;
    TvRecordingPolicy::Get(&policy);
    theirs.level = policy ? policy->GetLevelValue(1) : 0;
  }
  ref<TvRecordingPolicy> policy;
  TvRecordingPolicy::Get(&policy);
  // The default is yes only if the policy ranks the proposed recording's priority at most as high
  // as the claim; without a policy it is no. A DO_DELETE event can still turn it into yes.
  fDeleteM = policy ? policy->FAtMost(theirs, claim) : 0;
  ZelStatus s = ownerM->AddDeletionTask(needed);
  return s != 0 ? s : kErrAskingViewer;
}

ZelStatus TvClipAllocation::IncrementalAlloc() {
  ZelLogger* log = Logger();
  TvSpaceProxy* proxy = ownerM->GetSpaceProxy();
  TvClipPosition position;
  ZelStatus s = proxy ? proxy->GetRecordPosition(&position) : kErrRecordingNotInProgress;
  if (s != 0) {
    log->Log(prierr, "%s returned from GetRecordPostion", ZelErrorName(s));
    return s;
  }
  ZelTime remaining = position.Remaining();
  s = AllocateClip(1, remaining - RmGetTime(kRmAllocLeadAtEnd));
  // Not a failure here: the deletion task is already set and carries on from this point, so the
  // recording must not be stopped.
  if (s == kErrAskingViewer) {
    log->Log(priinfo, "Waiting for emergency deletion: %s", ownerM->GetRecordingName());
    return 0;
  }
  if (s != 0) {
    log->Log(priinfo, "Could not allocate more space.  Stopping.");
    return ownerM->StopAction();
  }
  return 0;
}

ZelStatus TvClipAllocation::PlanAllocation(const TvClipPosition& position, ZelTime now) {
  ZelLogger* log = Logger();
  ZelTime remaining = position.Remaining();
  for (const TvClipPositionEntry& c : position.clips) {
    // A single clip in another state is enough to schedule nothing.
    if (c.state != 1) {
      log->Log(priinfo, "We have an unwritten clip.  Not scheduling allocate");
      return 0;
    }
  }
  if (remaining == TvDbUtil::MaxTime()) return 0;
  for (size_t i = position.clips.size(); i-- > 0;) {
    const TvClipPositionEntry& c = position.clips[i];
    // Looks from the newest clip back for one that was filled to its end, since its size then
    // matches its duration. The search stops at the first such clip, even if it is too short to
    // measure.
    if (!(c.end == c.full) || c.end <= ZelTime()) continue;
    int64_t seconds = WholeSeconds(c.end - c.start);
    if (seconds < 1) {
      log->Log(priinfo, "clipDuration == 0!");
    } else {
      // The 1 makes up for the fraction the division drops: 524288 KB in 1800 s is 291 and a bit,
      // so 292. The test above keeps the divisor at 1 or more.
      SetKbPerSecond(static_cast<int32_t>(c.sizeKb / seconds + 1));
      log->Log(priinfo, "Item %s: estimate bytes per second: %ld", ownerM->GetRecordingName(),
               static_cast<long>(kbPerSecondM));
    }
    break;
  }
  if (ownerM->GetState() == 3) {
    // Must run before GetEndTime is read below, since the size and time of the next clip are
    // derived from the end.
    ZelStatus s = ownerM->ResetEndTime();
    if (s != 0) {
      log->Log(prierr, "%s from ResetEndTime", ZelErrorName(s));
      return s;
    }
  }
  // The part of the recording that the current clip cannot hold. With the end 3600 s away and 600
  // s left in the clip, it is 3000 s. It is negative when the recording ends within this clip; the
  // next clip is then sized for the margin alone.
  ZelTime beyond = (ownerM->GetEndTime() - now) - remaining;
  ComputeClipSize(beyond);
  ZelTime lead = beyond < ZelTime() ? RmGetTime(kRmAllocLeadAtEnd) : RmGetTime(kRmAllocLead);
  ZelTime at = remaining - lead;
  // A negative time is only logged and still handed on: 600 s remaining with a lead of 700 s gives
  // -100 s, logged as 100 sec late.
  if (at < ZelTime()) {
    log->Log(priinfo, "Adding allocate task already %ld sec late", static_cast<long>(-WholeSeconds(at)));
  }
  return ownerM->AddIncrementalAllocTask(at);
}

ZelStatus TvClipAllocation::HandleRecorderEvent(const EvtEvent& event) {
  ZelLogger* log = Logger();
  uint16_t sub = event.SubCode();
  if (sub != kRecorderSubDoDelete && sub != kRecorderSubDontDelete) return 0;
  const char* name = sub == kRecorderSubDoDelete ? "DO_DELETE" : "DONT_DELETE";
  // An answer counts only while the deletion task is pending; after that the decision has already
  // been carried out.
  if (!ownerM->FDeletionTaskPending()) {
    log->Log(prierr, "%s event was too late", name);
    return 0;
  }
  log->Log(priinfo, "%s event received", name);
  if (sub == kRecorderSubDoDelete) {
    // Only notes the yes; the deletion itself is left to DeletionTimeout. A no, by contrast, ends
    // the recording at once.
    fDeleteM = 1;
    return 0;
  }
  ownerM->AppendErrorString("Viewer said DONT_DELETE");
  if (ownerM->GetState() == 3) return ownerM->StopAction();
  log->Log(prierr, "Emergency delete on initial allocate! Hell's bells!");
  ownerM->Abort("Emergency delete on initial allocate! Hell's bells!");
  return 0;
}

ZelStatus TvClipAllocation::DeletionTimeout() {
  Logger()->Log(priinfo, "DeletionTimeout: default = %d\n", fDeleteM);
  if (!fDeleteM) {
    ownerM->AppendErrorString("Not allowed to do emergency delete");
    return ownerM->StopAction();
  }
  TvRecorderSpace* space = ownerM->GetRecorderSpace();
  int32_t needToAsk = 0;
  ref<DbRecordingListItem> ask;
  // The decision has been made, so the reclaim is told the viewer agreed and need not ask again.
  // The owner's Check then takes up the recording with the freed space.
  ZelStatus s = space->DeleteSomethingRetry(ownerM->GetDeletionPriorityAtStart(nullptr), ownerM->GetItem(),
                                            kReclaimViewerSaidYes, ownerM->GetDiskPartition(), &needToAsk, &ask);
  if (s != 0) return s;
  return ownerM->Check();
}
