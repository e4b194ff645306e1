// The media manager's live caches, recordings and playback.
#include <cstdio>

#include "media/capture/tvmommediaswitchsource.h"
#include "media/clips/mediaclip.h"
#include "media/manager/mediamanagerguts.h"
#include "media/sink/zelxfrmswitch.h"
#include "media/xfrm/zelmulticache.h"
#include "media/xfrm/zelmulticlip.h"
#include "media/xfrm/zelmultixfrm.h"
#include "mfs/fsstream.h"
#include "runtime/mempool.h"
#include "runtime/spinlock.h"
#include "runtime/zelassert.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

namespace {

constexpr const char* kIdent = "MediaManagerGuts";
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSec = 1000000000;
// A recording's header, and with it what a crash keeps, is rewritten this
// often between the recorder's updates (a minute apart).
constexpr int64_t kRecordingHeaderSeconds = 2;

// The number and source label are literals chosen by the caller, so a log line keeps its wording
// when code around the call moves.
void LogFailure(ZelStatus status, int32_t line, const char* source) {
  ZelLog(0, prierr, kIdent, "%s at line %d(%s)\n", ZelErrorName(status), line, source);
}

void LogStep(const char* name, int32_t in) { ZelLog(0, priinfo, "mediamgr", "%s input#%d", name, in); }

// The 64-bit time travels as two 32-bit words, high half in word 5 and low half in word 6. For 5
// s, 5000000000 ns is 0x12A05F200, so word 5 is 1 and word 6 is 0x2A05F200. The shift is done
// unsigned so a negative time splits by its bit pattern.
EvtEvent Position(int32_t command, int64_t ns) {
  EvtEvent e = EvtEvent::Make(7);
  e.SetWord(1, static_cast<uint32_t>(command));
  e.SetWord(5, static_cast<uint32_t>(static_cast<uint64_t>(ns) >> 32));
  e.SetWord(6, static_cast<uint32_t>(ns));
  return e;
}

// The commands sent through here are 23 for a looping clip, and 31 and 32 for a clip's begin and
// end in milliseconds.
EvtEvent Trick(int32_t command, int32_t value = 0) {
  EvtEvent e = EvtEvent::Make(11);
  e.SetWord(1, static_cast<uint32_t>(command));
  e.SetWord(2, static_cast<uint32_t>(value));
  return e;
}

// Only the low 32 bits of the pointer survive where pointers are wider, so the result serves to
// match against event words and must not be turned back into an address. Both sides of a
// comparison have to be narrowed the same way.
uint32_t Word(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Gives 0 for a null or empty list, and also when the first entry is not a ClipFileEntry.
// PlayFiles reads 0 as "no file" and then skips its search of the running recordings.
uint32_t FirstFsid(ZelCoreArray* files) {
  if (!files || files->Count() == 0) return 0;
  auto* entry = dynamic_cast<ClipFileEntry*>(files->Get(0).get());
  return entry ? entry->GetFsid() : 0;
}

// Entries of another type are skipped without leaving a gap, and collection stops once room ids
// are stored. The result is the number stored, which can be lower than the list's count.
int32_t Fsids(ZelCoreArray* files, uint32_t* out, int32_t room) {
  int32_t n = 0;
  for (int32_t i = 0; files && i < files->Count() && n < room; i++) {
    auto* entry = dynamic_cast<ClipFileEntry*>(files->Get(i).get());
    if (entry) out[n++] = entry->GetFsid();
  }
  return n;
}

// The cast is unchecked, so the lists passed through here must hold ClipReader objects only. A
// null reader, or one with no player yet, gives null.
ZelXfrm* XfrmOf(ZelCore* reader) {
  auto* r = static_cast<ClipReader*>(reader);
  return r ? static_cast<ZelXfrm*>(r->pXfrmM.get()) : nullptr;
}

void ClearReport(ZelMultiClipPositionReport* report) {
  report->fRecordM = report->iPlayClipM = report->iRecordClipM = 0;
  report->playTimeM = report->recordTimeM = ZelTime();
  Empty(&report->aItemsM);
}

TvMomMediaSwitchSource* AsCapture(EvtPipeElem* source) { return dynamic_cast<TvMomMediaSwitchSource*>(source); }

// Attaches the cache to the capture source in addition to the destination set by ConnectSource.
// For an input whose source is of another type this does nothing.
void AddInactive(MMgrInputSection* input, ZelMultiMpegCache* cache) {
  if (TvMomMediaSwitchSource* capture = AsCapture(input->pSourceM.get())) capture->AddTransform(cache);
}

}  // namespace

// ---- live-cache and record streams ----

ZelStatus MediaManagerGuts::AddLiveFile(ClipFileEntry* entry, int32_t in) {
  LogStep("AddLiveFile", in);
  MMgrInputSection* input = Input(in);
  if (!input || !input->pLiveCacheM) return errMMgrWrongState;
  if (!entry) return errMMgrEmptyList;
  return input->pLiveCacheM->AddStream(entry->GetFsid());
}

// Differs from RemoveUnwrittenLiveFile only in the second argument of Delete: 0 here picks written
// streams, 1 there picks unwritten ones.
ZelStatus MediaManagerGuts::RemoveWrittenLiveFile(uint32_t* fsid, int32_t in) {
  LogStep("RemoveWrittenLiveFile", in);
  MMgrInputSection* input = Input(in);
  if (!input || !input->pLiveCacheM) return errMMgrWrongState;
  return input->pLiveCacheM->Delete(fsid, 0);
}

ZelStatus MediaManagerGuts::RemoveUnwrittenLiveFile(uint32_t* fsid, int32_t in) {
  LogStep("RemoveUnwrittenLiveFile", in);
  MMgrInputSection* input = Input(in);
  if (!input || !input->pLiveCacheM) return errMMgrWrongState;
  return input->pLiveCacheM->Delete(fsid, 1);
}

ZelStatus MediaManagerGuts::AddRecordFile(ClipFileEntry* entry, int32_t in) {
  LogStep("AddRecordFile", in);
  MMgrInputSection* input = Input(in);
  if (!input || !input->fRecordingM || !input->pRecordTargetM) return errMMgrWrongState;
  if (!entry) return errMMgrEmptyList;
  return input->pRecordTargetM->AddStream(entry->GetFsid());
}

ZelStatus MediaManagerGuts::RemoveUnusedRecordFile(uint32_t* fsid, int32_t in) {
  LogStep("RemoveUnusedRecordFile", in);
  MMgrInputSection* input = Input(in);
  // With no record target this reports success, where the live-cache calls return
  // errMMgrWrongState, so a zero status alone doesn't prove that a stream was removed.
  if (!input || !input->pRecordTargetM) return 0;
  return input->pRecordTargetM->Delete(fsid, 1);
}

// ---- recordings ----

void MediaManagerGuts::RecordingCount(int32_t delta) {
  int32_t before = nRecordingsM;
  nRecordingsM += delta;
  // The count covers all inputs, and the monitor hears only about crossings of zero. Going 0, 1,
  // 2, 1, 0 gives one start at the first step and one stop at the last. The count is kept up even
  // with no monitor set.
  if (!pRecordingMonitorM) return;
  if (before <= 0 && nRecordingsM > 0) pRecordingMonitorM->RecordingStarted(3);
  if (before > 0 && nRecordingsM <= 0) pRecordingMonitorM->RecordingStopped(3);
}

ZelStatus MediaManagerGuts::StartRecording(ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t in) {
  MMgrInputSection* input = Input(in);
  if (!input || input->fRecordingM) return errMMgrWrongState;
  if (!entry) return errMMgrEmptyList;
  // The input is marked as recording before the cache is opened, so the failure path below has to
  // clear the same four fields. Otherwise the input would refuse each later StartRecording.
  input->fRecordingM = 1;
  input->nRecordWord0M = word0;
  input->nRecordWord1M = word1;
  input->fsidRecordM = static_cast<int32_t>(entry->GetFsid());
  ZelCoreArray one(pPoolM, kOwnerMom);
  one.Append(entry);
  ref<ZelMultiMpegCache> target;
  ZelStatus status = OpenLiveCache(&one, word0, word1, &target);
  if (status) {
    LogFailure(status, 321, "mmInputSection");
    input->nRecordWord0M = input->nRecordWord1M = input->fsidRecordM = 0;
    input->fRecordingM = 0;
    return status;
  }
  target->SetHeaderInterval(ZelTime(kRecordingHeaderSeconds * kNsPerSec));
  input->pRecordTargetM = target;
  // The source now feeds the record target. The live cache is then attached again as an extra
  // transform, since it is no longer the connected destination.
  input->ConnectSource(target.get());
  AddInactive(input, input->pLiveCacheM.get());
  RecordingCount(1);
  return 0;
}

namespace {

// What StopRecording does to a finished target: the report filled, the
// streams it never wrote given back.
void FinishTarget(ZelMultiMpegCache* target, ZelMultiClipPositionReport* report) {
  target->GetPositionReport(report);
  for (int32_t c = 0; c < report->aItemsM.Count(); c++) {
    auto* item = static_cast<ZelMultiClipPositionInfoItem*>(report->aItemsM.Get(c).get());
    // One Delete is made for each report item not marked written, without naming the stream: the
    // id passed in is 0 and the one left there is dropped. Items marked 1, 0, 0 lead to two calls.
    if (item->fWrittenM != 1) {
      uint32_t fsid = 0;
      target->Delete(&fsid, 1);
    }
  }
}

}  // namespace

// A finished target that no output shows is shut down now, so its last
// stream closes as a clip to be played; a reference still held elsewhere
// (a buffer in flight) must not keep the stream open for writing.
void MediaManagerGuts::EndTarget(ref<ZelMultiMpegCache>* target) {
  ZelMultiMpegCache* t = target->get();
  bool shown = false;
  for (int32_t o = 0; o < nOutputM && t; o++) {
    ref<ZelXfrm> x;
    Output(o)->GetShown(&x);
    shown = shown || x.get() == t;
  }
  // If an output still shows the target, its thread keeps running and only the input's reference
  // goes. The raw pointer is good here because the caller's reference is cleared afterwards. A
  // null target passes through harmlessly.
  if (t && !shown) t->StopSecondaryThread();
  *target = nullptr;
}

ZelStatus MediaManagerGuts::SwitchRecordFile(ZelMultiClipPositionReport* report, ClipFileEntry* entry,
                                             int32_t word0, int32_t word1, int32_t in) {
  MMgrInputSection* input = Input(in);
  if (!input || !input->fRecordingM) return errMMgrWrongState;
  if (!entry) return errMMgrEmptyList;
  ZelCoreArray one(pPoolM, kOwnerMom);
  one.Append(entry);
  ref<ZelMultiMpegCache> target;
  // The new target is opened before anything of the old one is touched, so a failure here leaves
  // the current recording running as it was.
  ZelStatus status = OpenLiveCache(&one, word0, word1, &target);
  if (status) {
    LogFailure(status, 402, "mmInputSection");
    return status;
  }
  // The source is moved to the new target first, so the old one is no longer the connected
  // destination when its unwritten streams are deleted.
  input->ConnectSource(target.get());
  if (input->pRecordTargetM) FinishTarget(input->pRecordTargetM.get(), report);
  // Paired with the +1 at the end. If this is the only recording, the count goes 1, 0, 1 and the
  // monitor sees a stop and a start; with a second input recording it goes 2, 1, 2 and the monitor
  // hears nothing.
  RecordingCount(-1);
  EndTarget(&input->pRecordTargetM);
  target->SetHeaderInterval(ZelTime(kRecordingHeaderSeconds * kNsPerSec));
  input->pRecordTargetM = target;
  input->nRecordWord0M = word0;
  input->nRecordWord1M = word1;
  input->fsidRecordM = static_cast<int32_t>(entry->GetFsid());
  AddInactive(input, input->pLiveCacheM.get());
  RecordingCount(1);
  return 0;
}

void MediaManagerGuts::StopRecording(ZelMultiClipPositionReport* report, int32_t in) {
  MMgrInputSection* input = Input(in);
  // The report is left untouched on this path, so a caller can't rely on it being cleared when the
  // input was not recording.
  if (!input || !input->fRecordingM) return;
  input->fRecordingM = 0;
  // Capture goes back to the live cache before the target is finished and possibly shut down.
  input->ConnectSource(input->pLiveCacheM.get());
  if (input->pRecordTargetM) {
    FinishTarget(input->pRecordTargetM.get(), report);
  } else {
    ClearReport(report);
  }
  EndTarget(&input->pRecordTargetM);
  input->nRecordWord0M = input->nRecordWord1M = input->fsidRecordM = 0;
  RecordingCount(-1);
}

// Turns the live cache that is already filling into the record target, so what it holds becomes
// part of the recording. The entry passed in does not name the recording; it is the first stream
// of the fresh live cache that takes over.
ZelStatus MediaManagerGuts::ConvertCacheToRecording(ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t in) {
  MMgrInputSection* input = Input(in);
  if (!input || input->fRecordingM) return errMMgrWrongState;
  if (!entry) return errMMgrEmptyList;
  ZelCoreArray one(pPoolM, kOwnerMom);
  one.Append(entry);
  ref<ZelMultiMpegCache> fresh;
  // Opened before the input is changed, so a failure leaves both the live cache and the
  // not-recording state intact.
  ZelStatus status = OpenLiveCache(&one, 0, 0, &fresh);
  if (status) return status;
  input->fRecordingM = 1;
  // The old cache must be handed over before pLiveCacheM is overwritten below, or its reference
  // would be lost.
  input->pRecordTargetM = input->pLiveCacheM;
  input->pRecordTargetM->SetHeaderInterval(ZelTime(kRecordingHeaderSeconds * kNsPerSec));
  input->pRecordTargetM->aUdataM[0] = word0;
  input->pRecordTargetM->aUdataM[1] = word1;
  input->pLiveCacheM = fresh;
  ZelMultiClipPositionReport report(pPoolM);
  input->pRecordTargetM->GetPositionReport(&report);
  if (report.aItemsM.Count() > 0) {
    input->nRecordWord0M = input->nRecordWord1M = 0;
    // The recording's id is taken from the first stream the old cache reports. PlayFiles compares
    // against it to recognise a file that is still being recorded.
    input->fsidRecordM = static_cast<ZelMultiClipPositionInfoItem*>(report.aItemsM.Get(0).get())->nFsIdM;
  }
  // No ConnectSource is needed: the cache that was being fed is the same object, now acting as
  // record target. Only the fresh cache has to be attached.
  AddInactive(input, fresh.get());
  RecordingCount(1);
  return 0;
}

void MediaManagerGuts::FlushRecordTarget(int32_t in) {
  MMgrInputSection* input = Input(in);
  if (input && input->fRecordingM && input->pRecordTargetM) input->pRecordTargetM->SyncWriter();
}

int32_t MediaManagerGuts::IsRecording(int32_t in) {
  MMgrInputSection* input = Input(in);
  return input ? input->fRecordingM : 0;
}

// ---- position reports ----

void MediaManagerGuts::GetInputInfo(ZelMultiClipPositionReport* report, int32_t in) {
  // Before initialization the input counts as missing, which leads to GetLiveCacheInfo and so to a
  // cleared report.
  MMgrInputSection* input = fInitializedM ? Input(in) : nullptr;
  if (input && input->fRecordingM) {
    GetRecordInfo(report, in);
  } else {
    GetLiveCacheInfo(report, in);
  }
}

void MediaManagerGuts::GetLiveCacheInfo(ZelMultiClipPositionReport* report, int32_t in) {
  MMgrInputSection* input = fInitializedM ? Input(in) : nullptr;
  ClearReport(report);
  if (input && input->pLiveCacheM) input->pLiveCacheM->GetPositionReport(report);
}

void MediaManagerGuts::GetRecordInfo(ZelMultiClipPositionReport* report, int32_t in) {
  MMgrInputSection* input = fInitializedM ? Input(in) : nullptr;
  // Clearing comes first, so an unknown input or one without a target yields an empty report and
  // not the caller's old values.
  ClearReport(report);
  if (input && input->pRecordTargetM) input->pRecordTargetM->GetPositionReport(report);
}

// ---- players ----

ZelStatus MediaManagerGuts::OpenClipPlayer(ZelCoreArray* files, int32_t word0, int32_t word1, ref<ZelXfrm>* out) {
  *out = nullptr;
  if (!files || files->Count() == 0) return errMMgrEmptyList;
  ref<ZelMultiMpegClip> player = new (pPoolM) ZelMultiMpegClip(Control(), "");
  player->aUdataM[0] = word0;
  player->aUdataM[1] = word1;
  uint32_t first = FirstFsid(files);
  // The first stream is put into play only long enough to read its bandwidth, which Setup needs
  // for the player.
  ZelStatus status = FsMpStream::Play(first, 0x80000, 0);
  if (status) {
    LogFailure(status, 2185, "mmguts");
    return status;
  }
  int32_t bandwidth = 0;
  status = FsStream::GetSRec(first, 0, &bandwidth);
  // Stop is called before the status of GetSRec is looked at, so a failed read doesn't leave the
  // stream playing. If both fail, the read's error is the one returned.
  ZelStatus stopped = FsMpStream::Stop(first);
  if (status) {
    LogFailure(status, 2190, "mmguts");
    return status;
  }
  if (stopped) {
    LogFailure(stopped, 2194, "mmguts");
    return stopped;
  }
  uint32_t fsids[64];
  // At most 64 streams go to the player; a list of 70 is played as its first 64.
  int32_t n = Fsids(files, fsids, 64);
  status = player->Setup(fsids, n, static_cast<uint32_t>(bandwidth));
  if (status) {
    LogFailure(status, 2198, "mmguts");
    player->StopSecondaryThread();
    return status;
  }
  *out = player.get();
  return 0;
}

ZelStatus MediaManagerGuts::PlayFile(int32_t out, ClipFileEntry* entry, int32_t word0, int32_t word1, int32_t handle,
                                     const ZelTime& startOffset, int32_t pause) {
  ZelCoreArray files(pPoolM, kOwnerMom);
  // A null entry leaves the list empty, and PlayFiles then returns errMMgrEmptyList, though only
  // after it has unlinked the output.
  if (entry) files.Append(entry);
  return PlayFiles(out, &files, word0, word1, handle, startOffset, pause);
}

ZelStatus MediaManagerGuts::PlayFiles(int32_t out, ZelCoreArray* files, int32_t word0, int32_t word1, int32_t handle,
                                      const ZelTime& startOffset, int32_t pause) {
  MMgrOutputSection* output = Output(out);
  if (!output) return errMMgrNotFound;
  UnlinkOutput(out);
  MoveAudioToFirstOutput();
  output->fLiveM = output->fStepBackM = output->fFrameStepM = 0;
  ref<ZelXfrm> player;
  uint32_t first = FirstFsid(files);
  // A file that is still being recorded is shown from its own record target instead of a second
  // player. The test of first keeps an empty list, whose id is 0, from matching.
  for (int32_t i = 0; i < nInputM && first; i++) {
    MMgrInputSection* input = Input(i);
    if (input->fRecordingM && static_cast<uint32_t>(input->fsidRecordM) == first && input->pRecordTargetM) {
      player = input->pRecordTargetM.get();
      ToTransform(player.get(), Position(kSetPosBeginning, 0));
      Link(i, out);
      break;
    }
  }
  if (!player) {
    ZelStatus status = OpenClipPlayer(files, word0, word1, &player);
    if (status) {
      LogFailure(status, 1177, "mmguts");
      return status;
    }
    if (!player) return 0;
  }
  // OpenClipPlayer has already set these for a new player; the assignment matters for a record
  // target, which still carries the words of its recording.
  player->aUdataM[0] = word0;
  player->aUdataM[1] = word1;
  // The offset counts from the earliest position the player still has, not from zero. With an
  // earliest time of 2 s and an offset of 30 s the absolute position is 32 s.
  if (startOffset.Value() != 0) {
    ZelTime begin;
    player->getTime(&begin, kXfrmPosEarliest);
    ToTransform(player.get(), Position(kSetPosAbsolute, begin.Value() + startOffset.Value()));
    SwitchTo(out, player.get(), pause, 0, 0);
  } else {
    StartClip(out, player.get(), pause);
  }
  // OnClipDone finds the output by this pointer and sends the handle stored next to it.
  output->pLastStartedM = player.get();
  output->nHandleWordM = handle;
  // The pause itself was passed on with the start above; this part only records speed 0 and
  // notifies, and only if the output was not already paused.
  if (pause && output->nSpeedM != 0) {
    output->nSpeedM = 0;
    SetPriorityClass(kRtViewer);
    Notify(kMMgrNotifyPlayState, out, 0);
  }
  return 0;
}

ZelStatus MediaManagerGuts::PlayLooped(ZelCoreArray* files, int32_t word0, int32_t word1, int32_t handle, int32_t out) {
  MMgrOutputSection* output = Output(out);
  if (!output) return errMMgrNotFound;
  MoveAudioToFirstOutput();
  output->fLiveM = output->fStepBackM = output->fFrameStepM = 0;
  uint32_t first = FirstFsid(files);
  // Looping a file that is still being recorded is not allowed, so each input is checked before a
  // player is opened.
  for (int32_t i = 0; i < nInputM; i++)
    ZelRtAssert(!(Input(i)->fRecordingM && static_cast<uint32_t>(Input(i)->fsidRecordM) == first), "PlayLooped");
  ref<ZelXfrm> player;
  ZelStatus status = OpenClipPlayer(files, word0, word1, &player);
  if (status) {
    LogFailure(status, 1272, "mmguts");
    return status;
  }
  if (player) {
    player->aUdataM[0] = word0;
    player->aUdataM[1] = word1;
    ToTransform(player.get(), Trick(23));
    StartClip(out, player.get(), 0);
    output->pLastStartedM = player.get();
    output->nHandleWordM = handle;
  }
  return 0;
}

void MediaManagerGuts::PlayLive(int32_t jumpToLive, int32_t pause, int32_t in) {
  MMgrInputSection* input = Input(in);
  if (!input) return;
  if (GetOutputOfInput(in) == -1) Link(in, 0);
  if (!input->pSourceM) return;
  MMgrOutputSection* output = Output(0);
  ZelXfrm* dest = input->CurrentDestination();
  ref<ZelXfrm> shown;
  output->GetShown(&shown);
  // A pause within the first 2 s of the live cache becomes a jump to live, provided the cache is
  // longer than that. With begin 100 s, now 101 s and end 160 s, the edge is 102 s and the pause
  // is dropped. With an end of 101.5 s the pause stands.
  if (pause && !jumpToLive && dest && dest == input->pLiveCacheM.get()) {
    ZelTime begin, now, end;
    GetReaderTimes(dest, &begin, &now, &end);
    int64_t edge = begin.Value() + 2 * kNsPerSec;
    if (edge < end.Value() && now.Value() < edge) {
      pause = 0;
      jumpToLive = 1;
    }
  }
  if (jumpToLive) ToTransform(dest, Position(kSetPosEnd, 0));
  bool switched = false;
  // An output already showing the record target is not switched again. The speed must then be set
  // directly below, whereas SwitchTo takes the pause along.
  if (!shown || shown.get() != input->pRecordTargetM.get()) {
    SwitchTo(0, dest, pause, 0, jumpToLive);
    switched = true;
  }
  if (pause && output->nSpeedM != 0) {
    if (!switched) SetPlaySpeed(0, 0);
    output->nSpeedM = 0;
    SetPriorityClass(kRtViewer);
    Notify(kMMgrNotifyPlayState, 0, 0);
  } else if (!pause && output->nSpeedM == 0 && !output->fFrameStepM && !output->fStepBackM) {
    if (!switched) SetPlaySpeed(100, 0);
    output->nSpeedM = 100;
    SetPriorityClass(kRtViewer);
    Notify(kMMgrNotifyPlayState, 0, 0);
  } else if (!pause && output->nSpeedM != 100) {
    // Reached from a trick speed or from stepping. The speed goes back to 100 with no play-state
    // notice sent here.
    SetPlaySpeed(100, 0);
  }
  MoveAudioToFirstOutput();
  output->fLiveM = 1;
  // The step flags are cleared only now because the branches above still read them.
  output->fStepBackM = output->fFrameStepM = 0;
}

// ---- clips ----

ZelStatus MediaManagerGuts::PlayFileListLooped(ZelCoreArray* files, int32_t handle) {
  ZelCoreArray clips(pPoolM, kOwnerMom);
  ZelCoreArray none(pPoolM, kOwnerMom);
  int32_t n = files ? files->Count() : 0;
  for (int32_t i = 0; i < n; i++) {
    auto* entry = dynamic_cast<ClipFileEntry*>(files->Get(i).get());
    if (!entry) continue;
    ref<MediaClip> clip = new (pPoolM) MediaClip();
    clip->SetFromStream(entry->GetFsid());
    // Only the clip at the last list position loops: three files play as 0, 0, 1, so the first two
    // run once and the third repeats.
    clip->SetLoop(i == n - 1);
    clips.Append(clip.get());
  }
  return PlayClips(&clips, &none, 0, handle);
}

// Matches by the identity of the player, not by clip. PlayClips calls it with the output's reader
// lock held.
void MediaManagerGuts::FindClipReader(ref<ClipReader>* out, ZelCoreArray* readers, ZelXfrm* transform) {
  *out = nullptr;
  for (int32_t i = 0; readers && i < readers->Count(); i++) {
    ref<ZelCore> r = readers->Get(i);
    if (XfrmOf(r.get()) == transform) {
      *out = static_cast<ClipReader*>(r.get());
      return;
    }
  }
}

// Gives each clip a reader with its own player, already set to its range, start position and loop
// mode. On an error the readers built so far stay in the list, so PlayClips empties it.
ZelStatus MediaManagerGuts::BuildClipReaders(ZelCoreArray* clips, ZelCoreArray* readers) {
  Empty(readers);
  for (int32_t i = 0; clips && i < clips->Count(); i++) {
    auto* clip = dynamic_cast<MediaClip*>(clips->Get(i).get());
    if (!clip || clip->GetFileCount() == 0) return errMMgrEmptyList;
    ref<ClipReader> handle = new (pPoolM) ClipReader(clip);
    uint32_t objectId = 0;
    int32_t subobject = 0;
    clip->GetRecordingRef(&objectId, &subobject);
    ref<ZelXfrm> player;
    ZelStatus status = OpenClipPlayer(&clip->filesM, static_cast<int32_t>(objectId), subobject, &player);
    if (status) {
      LogFailure(status, 1773, "mmguts");
      return status;
    }
    handle->pXfrmM = player.get();
    // Range commands take whole milliseconds, so 1500000000 ns is sent as 1500 and any remainder
    // is cut off.
    ToTransform(player.get(), Trick(31, static_cast<int32_t>(clip->GetBegin().Value() / kNsPerMs)));
    ToTransform(player.get(), Trick(32, static_cast<int32_t>(clip->GetEnd().Value() / kNsPerMs)));
    if (clip->GetStartOffset().Value() == 0) {
      if (clip->GetBegin().Value() > 0) ToTransform(player.get(), Position(kSetPosBeginning, 0));
    } else {
      // The position is absolute in the stream, so the clip's begin is added: a begin of 10 s and
      // a start offset of 5 s seek to 15 s.
      ToTransform(player.get(),
                  Position(kSetPosAbsolute, clip->GetBegin().Value() + clip->GetStartOffset().Value()));
    }
    if (clip->GetLoop()) ToTransform(player.get(), Trick(23));
    readers->Append(handle.get());
  }
  return 0;
}

ZelStatus MediaManagerGuts::BuildSecondClipReaders(ClipReader* current, ZelCoreArray* clips, int32_t position,
                                                   ZelCoreArray* readers) {
  Empty(readers);
  ZelCoreArray built(pPoolM, kOwnerMom);
  ZelStatus status = BuildClipReaders(clips, &built);
  if (status) return status;
  bool keep = false;
  int32_t from = 0;
  if (current && current->pClipM) {
    MediaClip* first = built.Count() > 0 ? static_cast<ClipReader*>(built.Get(0).get())->pClipM.get() : nullptr;
    // The reader on screen is kept in two cases. If its clip equals the first new one it takes
    // that one's place, so A, B becomes current, B. Otherwise, if its user value lies beyond
    // position and it doesn't loop, it goes ahead of them all: value 80 at position 50 gives
    // current, A, B.
    if (first && current->pClipM->Equals(first)) {
      keep = true;
      from = 1;
    } else if (current->pClipM->GetUserValue() > position && !current->pClipM->GetLoop()) {
      keep = true;
    }
  }
  if (keep) {
    readers->Append(current);
    for (int32_t i = from; i < built.Count(); i++) readers->Append(built.Get(i).get());
    if (from == 1) {
      // The dropped handle's player is not used.
      ZelXfrm* unused = XfrmOf(built.Get(0).get());
      // Its place is taken by the current reader, so the thread of this player has to be stopped
      // here.
      if (unused) unused->StopSecondaryThread();
    }
  } else {
    for (int32_t i = 0; i < built.Count(); i++) readers->Append(built.Get(i).get());
  }
  return 0;
}

ZelStatus MediaManagerGuts::PlayClips(ZelCoreArray* clips0, ZelCoreArray* clips1, int32_t position, int32_t handle) {
  // Both outputs must exist even when clips1 is empty, since both are unlinked below.
  if (!Output(0) || !Output(1)) return errMMgrNotFound;
  UnlinkOutput(0);
  UnlinkOutput(1);
  bool second = clips1 && clips1->Count() > 0;
  for (int32_t o = 0; o < (second ? 2 : 1); o++) {
    MMgrOutputSection* output = Output(o);
    if (output->nSpeedM != 100 && output->nSpeedM != 0) {
      SetPlaySpeed(100, o);
    } else if (output->fFrameStepM) {
      output->fFrameStepM = 0;
      EvtEvent run = EvtEvent::Make(0);
      run.SetByte(4, 1);
      ToSink(o, run);
    } else if (output->fStepBackM) {
      SetPlaySpeed(100, o);
    }
    output->fLiveM = output->fStepBackM = 0;
  }
  MMgrOutputSection* out0 = Output(0);
  MMgrOutputSection* out1 = Output(1);
  // The locks are taken in the order output 0, output 1 and released in reverse. They are held
  // across building and SetPlaylist, so every return from here on must call unlock.
  ZelSpinLock::Lock(&out0->lockReadersM);
  if (second) ZelSpinLock::Lock(&out1->lockReadersM);
  auto unlock = [&]() {
    if (second) ZelSpinLock::Unlock(&out1->lockReadersM);
    ZelSpinLock::Unlock(&out0->lockReadersM);
  };
  ref<ClipReader> found;
  if (second) {
    ref<ZelXfrm> shown;
    out1->GetShown(&shown);
    FindClipReader(&found, &out1->readersM, shown.get());
    // The list is built apart from readersM, and found holds its own reference, so the reader
    // being shown survives the emptying of the old list.
    ZelCoreArray list(pPoolM, kOwnerMom);
    ZelStatus status = BuildSecondClipReaders(found.get(), clips1, position, &list);
    if (status) {
      Empty(&out1->readersM);
      unlock();
      return status;
    }
    Empty(&out1->readersM);
    for (int32_t i = 0; i < list.Count(); i++) out1->readersM.Append(list.Get(i).get());
  }
  ZelStatus status = BuildClipReaders(clips0, &out0->readersM);
  if (status) {
    Empty(&out0->readersM);
    unlock();
    return status;
  }
  if (!second) {
    MoveAudioToFirstOutput();
  } else {
    MoveAudioToSecondOutput();
    // Zero only if the reader already being shown heads the new list, which tells SetPlaylist that
    // its first clip need not be started anew.
    int32_t startNew = !(found && out1->readersM.Count() > 0 && out1->readersM.Get(0).get() == found.get());
    SetPlaylist(1, &out1->readersM, handle, 0, 1, startNew);
  }
  if (out0->readersM.Count() > 0) SetPlaylist(0, &out0->readersM, handle, 0, 1, 1);
  unlock();
  return 0;
}

// ---- play times and clip events ----

ZelStatus MediaManagerGuts::GetPlayTimes(PlayTimes* times, int32_t out) {
  *times = PlayTimes{};
  if (!fInitializedM) return errMMgrNotFound;
  MMgrOutputSection* output = Output(out);
  ref<ZelXfrm> shown;
  // While a switch is under way nothing is read from the output, so the caller gets
  // errMMgrNotFound and zeroed times until OnClipSwitched clears the flag.
  if (output && !output->fSwitchingM) output->GetShown(&shown);
  if (!shown) return errMMgrNotFound;
  times->nWord0M = shown->aUdataM[0];
  times->nWord1M = shown->aUdataM[1];
  GetReaderTimes(shown.get(), &times->tBeginM, &times->tCurrentM, &times->tEndM);
  for (int32_t i = 0; i < nInputM; i++)
    if (Input(i)->pLiveCacheM.get() == shown.get()) times->fLiveM = 1;
  int64_t begin = times->tBeginM.Value(), current = times->tCurrentM.Value(), end = times->tEndM.Value();
  if (end < begin) end = begin;
  // Live play is reported within a window ending at the newest data. With begin 0, end 3600 s,
  // current 1500 s and a window of 1800 s, begin moves to 1800 s, current is raised to it, and the
  // result is current 0 and end 1800 s.
  if (output->fLiveM && GetInputOfOutput(out) != -1 && times->fLiveM) {
    int64_t windowStart = end - tLiveWindowM.Value();
    if (windowStart > begin) begin = windowStart;
  }
  if (current < begin) current = begin;
  if (current > end) current = end;
  // Times are handed out relative to the begin, which is why it is subtracted from both before
  // being reported as zero.
  times->tCurrentM = ZelTime(current - begin);
  times->tEndM = ZelTime(end - begin);
  times->tBeginM = ZelTime();
  return 0;
}

void MediaManagerGuts::OnClipDone(const EvtEvent& event) {
  // Sub-code 0 forwards word 1 as it is. For other codes word 1 is a player's narrowed pointer,
  // compared with what each output started last.
  if (event.SubCode() == 0) {
    Notify(kMMgrNotifyClipEvent, static_cast<int32_t>(event.Word(1)), 0);
    return;
  }
  for (int32_t o = 0; o < nOutputM; o++) {
    MMgrOutputSection* output = Output(o);
    if (Word(output->pLastStartedM) == event.Word(1)) {
      Notify(kMMgrNotifyClipDone, o, output->nHandleWordM);
      // Marks the end as reported, so a repeated event for the same player doesn't notify twice.
      output->pLastStartedM = reinterpret_cast<void*>(-1);
      return;
    }
  }
}

void MediaManagerGuts::OnClipSwitched(const EvtEvent& event) {
  int32_t out = static_cast<int32_t>(event.Word(3) & 0xff);
  MMgrOutputSection* output = Output(out);
  if (!output) return;
  ref<ClipReader> found;
  {
    // The lock covers only the search. The reference in found keeps the reader alive afterwards,
    // and the notices go out with the lock released.
    ZelSpinGuard guard(&output->lockReadersM);
    for (int32_t i = 0; i < output->readersM.Count() && !found; i++) {
      ref<ZelCore> r = output->readersM.Get(i);
      if (Word(XfrmOf(r.get())) == event.Word(2)) found = static_cast<ClipReader*>(r.get());
    }
  }
  // Cleared even if no reader matched, since GetPlayTimes gives no times while it is set.
  output->fSwitchingM = 0;
  // The special notice needs a clip that asks for it and a real change of player; if words 1 and 2
  // are equal, the ordinary one is sent.
  if (found && found->pClipM && found->pClipM->fReportSwitchM == 1 && event.Word(2) != event.Word(1)) {
    Notify(kMMgrNotifyReportSwitch, out, output->nHandleWordM);
  } else {
    Notify(kMMgrNotifySwitched, out, output->nHandleWordM);
  }
}

// ---- a stream's check ----

ZelStatus MediaManagerGuts::TestClipFile(ClipFileEntry* entry, int32_t* keptMs) {
  if (keptMs) *keptMs = 0;
  // The check runs on its own control rather than the manager's, and shuts it down before
  // returning, whether or not Setup succeeded.
  ref<EvtPipeControl> control = new (pPoolM) EvtPipeControl();
  ref<ZelMultiMpegClip> player = new (pPoolM) ZelMultiMpegClip(control.get(), "");
  uint32_t fsid = entry ? entry->GetFsid() : 0;
  ZelStatus status = player->Setup(&fsid, entry ? 1 : 0, 0x80000);
  printf("setup: %s\n", ZelErrorName(status));
  if (status == 0) {
    ZelTime first, last;
    player->getTime(&first, kXfrmPosEarliest);
    player->getTime(&last, kXfrmPosLatest);
    int64_t ms = (last - first).Value() / kNsPerMs;
    // The length is stored only if it is positive and below INT32_MAX milliseconds, about 24.8
    // days; otherwise it stays 0. A stream kept from 10 s to 100 s gives 90000.
    if (keptMs && first.Value() >= 0 && ms > 0 && ms < INT32_MAX) *keptMs = static_cast<int32_t>(ms);
    player->StopSecondaryThread();
    printf("shutdown\n");
  }
  fflush(stdout);
  control->Shutdown();
  return status;
}
