// The per-record part every video state shares: its proxies, its
// what's-on-now record and its logger; and the input's state machine.
#include "video/videostate.h"

#include <time.h>

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbshowing.h"
#include "input/tuningdata.h"
#include "media/clips/onnow.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelstring.h"
#include "video/outputstate.h"
#include "video/tunerpolicy.h"
#include "video/videolinks.h"
#include "video/videoproxy.h"

namespace {

// The cast is unchecked: the map and the ref slots hold plain ZelCore, so nothing but a proxy may
// be stored in them. A null passes through as null.
TvVideoProxy* AsProxy(ZelCore* core) { return static_cast<TvVideoProxy*>(core); }

// Proxies are keyed by session id, so two with the same id would share one entry. It dereferences
// the proxy, hence the null tests before each use.
uint32_t Key(TvVideoProxy* proxy) { return static_cast<uint32_t>(proxy->GetSessionId()); }

}  // namespace

VideoState::VideoState(TvVideoGuts* guts, const char* name)
    : ZelCore(kOwnerExecutive), pGutsM(guts), proxiesM(Pool(), kOwnerExecutive) {
  pOnNowM = new (Pool()) OnNow();
  ZelLogger* logger = new (Pool()) ZelLogger();
  logger->nDefaultLevelM = priinfo;
  logger->pNameM = new (Pool()) ZelString(name);
  pLoggerM = logger;
}

VideoState::~VideoState() {
  pLoggerM = nullptr;
  pOnNowM = nullptr;
  proxiesM.RemoveAll();
}

void VideoState::AssociateProxy(TvVideoProxy* proxy) {
  if (proxy) proxiesM.Add(Key(proxy), proxy);
}

// Removing a proxy that was not associated does nothing, so callers need not test first.
void VideoState::UnassociateProxy(TvVideoProxy* proxy) {
  if (proxy && proxiesM.Contains(Key(proxy))) proxiesM.Remove(Key(proxy));
}

int32_t VideoState::FHasProxy(TvVideoProxy* proxy) { return proxy && proxiesM.Contains(Key(proxy)); }

// The count covers the map alone; a proxy kept in a slot outside it, as InputState does, does not
// make this 0.
int32_t VideoState::FIsOnlyProxy(TvVideoProxy* proxy) { return FHasProxy(proxy) && proxiesM.Count() == 1; }

// Appends without clearing the list. The walk uses the map's own cursor, so the map must not be
// walked or changed inside such a loop; code that calls out to proxies takes this copy first.
void VideoState::ListProxies(ZelCoreArray* out) {
  for (proxiesM.First(); proxiesM.IsValid(); proxiesM.Next()) out->Append(proxiesM.Current());
}

// Starts from 0, which is therefore the answer without proxies: types 3, 7 and 5 give 7.
int32_t VideoState::GetHighestSessionType() {
  int32_t highest = 0;
  for (proxiesM.First(); proxiesM.IsValid(); proxiesM.Next()) {
    int32_t t = AsProxy(proxiesM.Current())->GetSessionType();
    if (t > highest) highest = t;
  }
  return highest;
}

// With several proxies of the type, the first in the map's order wins.
TvVideoProxy* VideoState::GetProxyOfType(int32_t type) {
  for (proxiesM.First(); proxiesM.IsValid(); proxiesM.Next()) {
    TvVideoProxy* p = AsProxy(proxiesM.Current());
    if (p->GetSessionType() == type) return p;
  }
  return nullptr;
}

void VideoState::Dump(ZelDumper* dumper) {
  ZelCoreArray list(Pool(), kOwnerExecutive);
  ListProxies(&list);
  dumper->DumpInt("nSession", list.Count());
  for (int32_t i = 0; i < list.Count(); i++) {
    // Large enough for any index: "session" takes 7 characters, an int32_t at most 11, and the
    // terminator one, 19 in all.
    char name[24];
    snprintf(name, sizeof name, "session%d", i);
    dumper->Begin(name);
    AsProxy(list[i])->Dump(dumper);
    dumper->End();
  }
  ref<DbShowing> showing;
  pOnNowM->GetShowing(&showing);
  if (showing) dumper->DumpObjectRef("CurrentShowingId", showing.get());
}

// Goes through UnassociateProxy rather than emptying the map, so that a derived state can end
// whatever the proxy was doing. Each round starts again from First because the removal, and what
// it sets off, may change the map under the cursor.
void VideoState::UnassociateAllProxies() {
  while (!proxiesM.IsEmpty()) {
    proxiesM.First();
    // Holds the proxy while its map entry goes away. The key is read now too, since the cursor may
    // no longer stand on this entry after the call.
    ref<ZelCore> first = proxiesM.Current();
    uint32_t key = proxiesM.CurrentKey();
    UnassociateProxy(AsProxy(first));
    // An override that keeps it would loop for ever.
    if (proxiesM.Contains(key)) proxiesM.Remove(key);
  }
}

void VideoState::NotifyProxies(int32_t code, TuningData* tuning, int32_t status) {
  // A notified client may close its proxy from its handler; walk a copy.
  ZelCoreArray list(Pool(), kOwnerExecutive);
  ListProxies(&list);
  for (int32_t i = 0; i < list.Count(); i++) AsProxy(list[i])->Notify(code, tuning, status);
}

void VideoState::SendToProxies(const EvtEvent& event) {
  ZelCoreArray list(Pool(), kOwnerExecutive);
  ListProxies(&list);
  for (int32_t i = 0; i < list.Count(); i++) AsProxy(list[i])->SendEvent(event);
}

// --- InputState ---

InputState::InputState(TvVideoGuts* guts, int32_t inputId)
    : VideoState(guts, "InputState"),
      inputIdM(inputId),
      recordingStateM(kInputDisabled),
      idLiveCacheM(DbNullObjId),
      idRecordingInProgressId(DbNullObjId),
      fRecordingStopPendingM(0),
      idRecordingPendingId(DbNullObjId),
      fTakeOverM(0),
      nReevaluateStampM(ZelReadTimeBase()),
      fPausedM(0),
      pInputCheckM(nullptr),
      nTuneSequenceM(0),
      nHeartbeatCountM(0),
      nGrabStatusM(0),
      fGrabDeferredM(0),
      nDeferredSequenceM(0),
      nDeferredWaitM(0) {}

InputState::~InputState() {
  tuningDataM = nullptr;
  recordingInProgressProxyM = nullptr;
  recordingPendingProxyM = nullptr;
  pendingTuningDataM = nullptr;
  exclusiveHolderM = nullptr;
  maintainCacheM = nullptr;
  pDeferredLookUpM = nullptr;
}

TvVideoProxy* InputState::GetRecordingProxy() const { return AsProxy(recordingInProgressProxyM.get()); }
TvVideoProxy* InputState::GetPendingProxy() const { return AsProxy(recordingPendingProxyM.get()); }
TvVideoProxy* InputState::GetExclusiveHolder() const { return AsProxy(exclusiveHolderM.get()); }
TvVideoProxy* InputState::GetMaintainCacheProxy() const { return AsProxy(maintainCacheM.get()); }
// Records the tuning without tuning. A grab still deferred was prepared for the old tuning, so it
// is dropped first.
void InputState::SetTuningData(TuningData* tuning) {
  DropDeferredGrab();
  tuningDataM = tuning;
}

// Clears the flag and the look-up only. The request already posted to the guts is not withdrawn,
// and the deferred sequence and wait keep their old values, which count only while the flag is
// set.
void InputState::DropDeferredGrab() {
  fGrabDeferredM = 0;
  pDeferredLookUpM = nullptr;
}

// While a recording runs its id is the current one; otherwise the input writes to its live cache.
DbObjId InputState::GetCurrentRecordingId() const {
  return recordingInProgressProxyM ? idRecordingInProgressId : idLiveCacheM;
}

// The cache-maintaining proxy has a slot of its own outside the map. NotifyProxies, SendToProxies
// and the session type queries that walk the map therefore pass it by, and a second one replaces
// the first.
void InputState::AssociateProxy(TvVideoProxy* proxy) {
  if (!proxy) return;
  if (proxy->GetSessionType() == kSessionMaintainCache)
    maintainCacheM = proxy;
  else
    VideoState::AssociateProxy(proxy);
}

// A proxy waiting for its recording counts as present although it need not be in the map yet. The
// slots are compared by pointer, the map by session id.
int32_t InputState::FHasProxy(TvVideoProxy* proxy) {
  if (!proxy) return 0;
  if (proxy->GetSessionType() == kSessionMaintainCache) return maintainCacheM.get() == proxy;
  return recordingPendingProxyM.get() == proxy || VideoState::FHasProxy(proxy);
}

TvVideoProxy* InputState::GetProxyOfType(int32_t type) {
  if (type == kSessionMaintainCache) return GetMaintainCacheProxy();
  return VideoState::GetProxyOfType(type);
}

// Ends the first role that matches, in this order: pending recording, exclusive use, cache
// maintenance, recording in progress, plain association. One call ends one role, so a proxy
// holding two may still be known to the input afterwards.
void InputState::UnassociateProxy(TvVideoProxy* proxy) {
  if (!proxy) return;
  if (recordingPendingProxyM.get() == proxy) {
    CancelPendingRecording();
  } else if (exclusiveHolderM.get() == proxy) {
    ReleaseExclusive();
  } else if (maintainCacheM.get() == proxy) {
    maintainCacheM = nullptr;
  } else if (recordingInProgressProxyM.get() == proxy) {
    pLoggerM->Log(priinfo, "Cancelled a recording through UnassociateProxy.");
    // Caching goes on with the present tuning, so the channel stays while the recording ends. In
    // the recording state StartCaching reaches FinishRecordingProxy, which takes the proxy out of
    // the map.
    ref<TuningData> same = tuningDataM;
    StartCaching(nullptr, same, 0);
  } else {
    VideoState::UnassociateProxy(proxy);
  }
}

int32_t InputState::GetSignalState() {
  // Without a media manager the answer is 1, which PostSignalState reports as a signal being
  // there.
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  return media ? media->GetSignalState(inputIdM) : 1;
}

// A proxy names its output by id, and the base proxy's id is kVideoNoOutput. Without a proxy, the
// output already showing this input is meant. The result may be null, so callers test it.
OutputState* InputState::ChooseOutput(TvVideoProxy* proxy) {
  if (proxy) return pGutsM->GetOutputState(proxy->GetOutputId());
  return pGutsM->FindOutputShowingInput(this);
}

void InputState::SetPendingRecording(TvVideoProxy* proxy, TuningData* tuning, DbObjId recording) {
  // At most one recording is pending: the earlier proxy is told that its recording was dropped
  // before the new one is told that it is granted.
  CancelPendingRecording();
  recordingPendingProxyM = proxy;
  pendingTuningDataM = tuning;
  idRecordingPendingId = recording;
  if (proxy) proxy->Notify(kCodeRecordingGranted, tuning, 0);
}

// Does nothing when no recording is pending, so the dropped notice goes out once. StartRecording
// empties the same slots itself, because a recording that starts must not send this notice.
void InputState::CancelPendingRecording() {
  if (!recordingPendingProxyM) return;
  // Keeps the proxy alive past the clearing of its slot.
  ref<ZelCore> proxy = recordingPendingProxyM;
  AsProxy(proxy)->Notify(kCodeRecordingDropped, nullptr, kVideoErrRefused);
  recordingPendingProxyM = nullptr;
  pendingTuningDataM = nullptr;
  idRecordingPendingId = DbNullObjId;
  fTakeOverM = 0;
}

// A null proxy just empties the holder slot, without a notice.
void InputState::AttachExclusive(TvVideoProxy* proxy) {
  AssociateProxy(proxy);
  exclusiveHolderM = proxy;
  if (proxy) proxy->Notify(kCodeExclusiveGranted, tuningDataM, 0);
}

void InputState::ReleaseExclusive() {
  ref<ZelCore> holder = exclusiveHolderM;
  // The slot must be empty before UnassociateProxy runs: that method calls back here for the
  // current holder, and the two would recurse without end.
  exclusiveHolderM = nullptr;
  if (!holder) return;
  UnassociateProxy(AsProxy(holder));
  // Told directly, since the proxy has just left the map and NotifyProxies would no longer reach
  // it.
  AsProxy(holder)->Notify(kCodeExclusiveEnded, tuningDataM, 0);
}

int32_t InputState::GetExclusiveType() { return exclusiveHolderM ? GetExclusiveHolder()->GetSessionType() : 0; }

// First half of a channel change; TuneComplete is the other half and undoes the black and the
// suspended showing. It must run before the new tuning data is stored, because the test for black
// compares the new tuning with the one still in tuningDataM.
void InputState::BeginTune(TvVideoProxy* proxy, TuningData* tuning, OutputState* output, int32_t mode) {
  // Forgets the sequence of the tune before; Tune sets a new one when it is asked to wait.
  nTuneSequenceM = 0;
  // Associated before the notice, so that the new proxy hears of the begin as well.
  if (proxy) AssociateProxy(proxy);
  NotifyProxies(kCodeTuneBegin, tuning, 0);
  if (output) {
    TvVideoTunerLink* tuner = pGutsM->GetTunerManager();
    // Black needs a tuner that asks for it and a real change of channel, and then either mode 3 or
    // 4 or a picture near live. A viewer far back in the cache keeps the recorded picture.
    if (tuner && tuner->FBlackChannelChange(tuning) && !FIsTunedTo(tuning) &&
        (mode == 3 || mode == 4 || output->FIsNearLive(OutputState::kNearLiveMs)))
      output->ForceBlack();
    output->SuspendShowing();
  }
  OnTuneBegin();
}

// Stores the tuning even when the grab is then refused: nGrabStatusM keeps the refusal, and
// AttachProxyForOutput uses both to try the same channel again.
void InputState::Tune(TuningData* tuning, int32_t wait) {
  DropDeferredGrab();
  tuningDataM = tuning;
  ref<DbChannelListItem> channel = tuning ? tuning->GetChannel() : nullptr;
  TvVideoTunerLink* tuner = pGutsM->GetTunerManager();
  if (!channel || !tuner) {
    // Without a tuner there is nothing to grab: the same answer as no channel.
    nGrabStatusM = kVideoErrRefused;
    NotifyProxies(kCodeTuneFailed, tuning, kVideoErrRefused);
    return;
  }
  // Drawn before the choice of path, so a deferred grab runs later under the number given to it
  // here.
  int32_t sequence = pGutsM->NextTuneSequence();
  // A viewer's channel change leaves the grab to the guts' thread, which
  // does its look-up without the lock: the viewer's thread takes keys and
  // every screen call waits on the lock. The tune completes (or fails) there
  // as it always did, by the proxies' notices.
  ref<ZelCore> lookUp = pGutsM->FDeferGrabs() ? tuner->PrepareLookUp(tuning) : nullptr;
  // When there is no look-up to defer, or the guts do not take the request, the grab is made right
  // here instead.
  if (lookUp && pGutsM->PostDeferredGrab(inputIdM, sequence)) {
    fGrabDeferredM = 1;
    nDeferredSequenceM = sequence;
    nDeferredWaitM = wait;
    pDeferredLookUpM = lookUp;
    // Not failed so far: the refusal of an earlier tune must not be reported for this one while
    // its grab is outstanding.
    nGrabStatusM = 0;
    if (wait) nTuneSequenceM = sequence;
    return;
  }
  // Quality -1, no recording and no capture; GrabForRecording fills these same arguments with real
  // values.
  nGrabStatusM = tuner->GrabTunerLocked(tuning, -1, inputIdM, 0, 0, wait, sequence);
  if (wait) nTuneSequenceM = sequence;
  if (nGrabStatusM != 0) NotifyProxies(kCodeTuneFailed, tuning, nGrabStatusM);
}

// Completes what Tune left over, with the sequence and wait kept there. It does not test
// fGrabDeferredM or the sequence itself: the caller must know that the grab is still wanted, since
// tuningDataM as it is now gets grabbed.
void InputState::RunDeferredGrab() {
  ref<ZelCore> lookUp = pDeferredLookUpM;
  int32_t sequence = nDeferredSequenceM;
  int32_t wait = nDeferredWaitM;
  // The three values are copied first because this call clears the look-up; the local reference
  // keeps it alive for the grab.
  DropDeferredGrab();
  ref<TuningData> tuning = tuningDataM;
  TvVideoTunerLink* tuner = pGutsM->GetTunerManager();
  if (!tuning || !tuner) return;
  tuner->OfferLookUp(lookUp.get());
  nGrabStatusM = tuner->GrabTunerLocked(tuning, -1, inputIdM, 0, 0, wait, sequence);
  // The look-up was offered for this one grab; it is withdrawn so that a later grab cannot pick it
  // up.
  tuner->OfferLookUp(nullptr);
  if (nGrabStatusM != 0) NotifyProxies(kCodeTuneFailed, tuning, nGrabStatusM);
}

// The result tells whether there was a channel to grab, not whether the grab succeeded. A refusal
// by the tuner still returns 1, with the error in nGrabStatusM and told to the proxies, and the
// callers go on. The grab is made at once here, never deferred, and with wait set.
int32_t InputState::GrabForRecording(TvVideoProxy* proxy, TuningData* tuning, int32_t quality, int32_t record,
                                     int32_t capture) {
  DropDeferredGrab();
  tuningDataM = tuning;
  ref<DbChannelListItem> channel = tuning ? tuning->GetChannel() : nullptr;
  TvVideoTunerLink* tuner = pGutsM->GetTunerManager();
  if (!channel) {
    nGrabStatusM = kVideoErrRefused;
    NotifyProxies(kCodeTuneFailed, tuning, kVideoErrRefused);
    return 0;
  }
  (void)proxy;
  int32_t sequence = pGutsM->NextTuneSequence();
  nGrabStatusM = tuner ? tuner->GrabTunerLocked(tuning, quality, inputIdM, record, capture, 1, sequence)
                       : kVideoErrRefused;
  nTuneSequenceM = sequence;
  if (nGrabStatusM != 0) NotifyProxies(kCodeTuneFailed, tuning, nGrabStatusM);
  return 1;
}

// Second half of a tune, called on completion and also directly where BeginTune ran but no grab
// was needed. An input that shows on no output skips the viewer's part: it does not become the
// guts' current tuning.
void InputState::TuneComplete() {
  if (recordingStateM == kInputDisabled) return;
  OutputState* output = pGutsM->FindOutputShowingInput(this);
  if (output) {
    ref<DbChannelListItem> channel = tuningDataM ? tuningDataM->GetChannel() : nullptr;
    // Flag 0x100000 marks a channel that is in the guide. A channel without it is reported as
    // failed, yet the rest still runs: the picture comes back and the end notice follows. An input
    // with a session of the exempt type is not reported.
    if (channel && !(channel->GetFlags() & 0x100000) && !GetProxyOfType(kSessionDataCapturePlanY)) {
      nGrabStatusM = kVideoErrNotInGuide;
      NotifyProxies(kCodeTuneFailed, tuningDataM, kVideoErrNotInGuide);
    }
    pGutsM->SetCurrentTuningData(tuningDataM);
    output->UnforceBlack();
    output->ResumeShowing();
  }
  OnTuneEnd();
  NotifyProxies(kCodeTuneEnd, tuningDataM, 0);
}

void InputState::TuneDone() { TuneComplete(); }

// Brings the input to live caching from any enabled state: an idle input is activated and tuned, a
// caching one is retuned only if needed, a recording one ends its recording. A disabled input is
// left alone.
void InputState::StartCaching(TvVideoProxy* proxy, TuningData* tuning, int32_t mode) {
  pLoggerM->Log(priinfo, "StartCaching %ld", static_cast<long>(inputIdM));
  ref<TuningData> keep = tuning;  // may be our own tuning data, replaced below
  OutputState* output = ChooseOutput(proxy);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  switch (recordingStateM) {
    case kInputIdle:
      recordingStateM = kInputLiveCache;
      if (media) media->ActivateInput(inputIdM);
      BeginTune(proxy, keep, output, mode);
      Tune(keep, 1);
      if (output) output->PlayLive(proxy, this, mode);
      break;
    case kInputLiveCache: {
      // An exclusive holder forces a tune even on the same channel. Decided before Tune, which
      // replaces the tuning data compared here.
      int32_t retune = exclusiveHolderM || !FIsTunedTo(keep);
      BeginTune(proxy, keep, output, mode);
      if (retune) Tune(keep, 1);
      if (output) output->PlayLive(proxy, this, mode);
      // With no grab there is no completion to wait for, so the showing suspended by BeginTune has
      // to be resumed here.
      if (!retune) TuneComplete();
      break;
    }
    case kInputRecording:
      recordingStateM = kInputLiveCache;
      BeginTune(proxy, keep, output, mode);
      StopRecordingAndCache(keep);
      if (output) output->PlayLive(proxy, this, mode);
      break;
    default:
      break;
  }
}

// Uses up the recording left by SetPendingRecording; without one it refuses. The 0 returned
// otherwise does not say that the recording runs: a refused grab is told by notice, and a failed
// start is logged.
int32_t InputState::StartRecording(const ZelArray& files, int32_t quality) {
  if (!recordingPendingProxyM) return kVideoErrNotExpectedProxy;
  pLoggerM->Log(priinfo, "StartRecording %ld", static_cast<long>(inputIdM));
  ref<ZelCore> proxyRef = recordingPendingProxyM;
  ref<TuningData> tuning = pendingTuningDataM;
  DbObjId recording = idRecordingPendingId;
  // The slots are emptied before anything else runs, so that nothing below can treat the recording
  // as still pending.
  recordingPendingProxyM = nullptr;
  pendingTuningDataM = nullptr;
  idRecordingPendingId = DbNullObjId;
  fTakeOverM = 0;
  TvVideoProxy* proxy = AsProxy(proxyRef);
  OutputState* output = ChooseOutput(proxy);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  switch (recordingStateM) {
    case kInputIdle:
      recordingStateM = kInputRecording;
      // An idle input must be activated and given its settling time; from there on the steps are
      // those of a caching input.
      if (media) media->ActivateInput(inputIdM);
      pGutsM->SettleWait();
      [[fallthrough]];
    case kInputLiveCache:
      recordingStateM = kInputRecording;
      BeginTune(proxy, tuning, output, 0);
      ChannelChangeAndStartRecording(proxy, tuning, quality, files, recording);
      break;
    case kInputRecording:
      BeginTune(proxy, tuning, output, 0);
      // The input is recording already, so the old recording is ended and the new one begun in one
      // step of the media manager.
      SwitchRecording(proxy, tuning, quality, files, recording);
      break;
    default:
      return 0;
  }
  if (output) output->PlayLive(proxy, this, 0);
  return 0;
}

void InputState::ChannelChangeAndStartRecording(TvVideoProxy* proxy, TuningData* tuning, int32_t quality,
                                                const ZelArray& files, DbObjId recording) {
  int32_t capture = proxy && (proxy->GetSessionType() == kSessionDataCapturePlanY ||
                              proxy->GetSessionType() == kSessionDataCaptureRadizure);
  if (!GrabForRecording(proxy, tuning, quality, 1, capture)) return;
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  if (media) {
    int32_t status = media->StartRecording(files, recording, inputIdM);
    if (status != 0) {
      pLoggerM->Log(prierr, "Error %s ChannelChangeAndStartRecording on %ld", ZelErrorName(status),
                    static_cast<long>(inputIdM));
      return;
    }
  }
  // Reached when the media manager accepted the recording, or when there is none; after an error
  // the proxy is not made the recording's owner.
  recordingInProgressProxyM = proxy;
  idRecordingInProgressId = recording;
}

// Closes the books on the recording in progress; the state is left to the caller. Without a
// recording proxy it only clears the fields.
void InputState::FinishRecordingProxy(TuningData* tuning, int32_t status, ZelCore* positions) {
  ref<ZelCore> old = recordingInProgressProxyM;
  if (old && positions) {
    // Positions and input id are handed over before the notice, so a client that reacts to the end
    // of the recording finds them in its proxy.
    AsProxy(old)->SetFinalClipPosition(positions);
    AsProxy(old)->SetInputId(inputIdM);
  } else if (old) {
    AsProxy(old)->SetInputId(inputIdM);
  }
  if (old) AsProxy(old)->Notify(kCodeRecordingEnded, tuning, status);
  recordingInProgressProxyM = nullptr;
  idRecordingInProgressId = DbNullObjId;
  fRecordingStopPendingM = 0;
  // Calls the base method on purpose: this class's override would look at the roles first and
  // could cancel a new pending recording of the same proxy.
  if (old) VideoState::UnassociateProxy(AsProxy(old));
}

void InputState::SwitchRecording(TvVideoProxy* proxy, TuningData* tuning, int32_t quality, const ZelArray& files,
                                 DbObjId recording) {
  int32_t capture = proxy && (proxy->GetSessionType() == kSessionDataCapturePlanY ||
                              proxy->GetSessionType() == kSessionDataCaptureRadizure);
  if (!GrabForRecording(proxy, tuning, quality, 1, capture)) return;
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  int32_t status = 0;
  ref<ZelCore> positions;
  if (media) status = media->SwitchRecording(&positions, files, recording, inputIdM);
  // Must come before the new proxy is stored: it notifies and clears whatever the slot holds, so
  // the new proxy would otherwise be told that its recording ended.
  FinishRecordingProxy(tuning, status, positions);
  recordingInProgressProxyM = proxy;
  idRecordingInProgressId = recording;
}

// The channel is grabbed first and the recording stopped after it; the final positions then go to
// the proxy. The caller has already set the new state.
void InputState::StopRecordingAndCache(TuningData* tuning) {
  if (!GrabForRecording(nullptr, tuning, -1, 1, 0)) return;
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  ref<ZelCore> positions;
  if (media && recordingInProgressProxyM) media->StopRecording(&positions, inputIdM);
  FinishRecordingProxy(tuning, 0, positions);
}

// Turns what the live cache already holds into the recording, without tuning. The id given to
// SetPendingRecording is discarded, because the recording takes the cache's id.
int32_t InputState::StartRecordingConvertCache(int32_t streamFileId, DbObjId newLiveCache) {
  if (!recordingPendingProxyM) return kVideoErrNotExpectedProxy;
  pLoggerM->Log(priinfo, "StartRecordingConvertCache %ld", static_cast<long>(inputIdM));
  ref<ZelCore> proxyRef = recordingPendingProxyM;
  ref<TuningData> tuning = pendingTuningDataM;
  recordingPendingProxyM = nullptr;
  pendingTuningDataM = nullptr;
  idRecordingPendingId = DbNullObjId;
  fTakeOverM = 0;
  TvVideoProxy* proxy = AsProxy(proxyRef);
  OutputState* output = ChooseOutput(proxy);
  recordingStateM = kInputRecording;
  BeginTune(proxy, tuning, output, 0);
  recordingInProgressProxyM = proxy;
  // The order matters: with cache A and new cache B, the recording becomes A and the cache B.
  // Swapped, both would be B.
  idRecordingInProgressId = idLiveCacheM;
  idLiveCacheM = newLiveCache;
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  if (media) {
    ZelArray files(Pool(), kOwnerExecutive);
    files.Append(static_cast<uint32_t>(streamFileId));
    int32_t status = media->ConvertCacheToRecording(files, idRecordingInProgressId, inputIdM);
    if (status != 0) return status;
  }
  if (output) output->PlayLive(proxy, this, 0);
  // No grab was made, so the tune opened by BeginTune is ended here.
  TuneComplete();
  return 0;
}

void InputState::AttachProxyForOutput(TvVideoProxy* proxy, int32_t mode) {
  pLoggerM->Log(priinfo, "AttachProxyForOutput %ld", static_cast<long>(inputIdM));
  OutputState* output = ChooseOutput(proxy);
  BeginTune(proxy, tuningDataM, output, mode);
  AssociateProxy(proxy);
  // After a refused grab the tuner still carries the channel before it:
  // attached without a tune, the viewer would see that channel's picture
  // under this one's name. It is tuned again, black until it completes; a
  // refusal again keeps it black. A channel only missing from the guide is
  // tuned already.
  const int32_t retune = nGrabStatusM != 0 && nGrabStatusM != kVideoErrNotInGuide;
  if (retune) {
    // BeginTune was given the input's own tuning and so saw no change of channel; the black has to
    // be asked for here.
    if (output) output->ForceBlack();
    ref<TuningData> same = tuningDataM;
    Tune(same, 1);
  }
  if (output) output->PlayLive(proxy, this, mode);
  if (!retune) TuneComplete();
}

// Tunes to the current channel once and then goes idle, which also clears the tuning data.
// IdleTuner is what moves the input out of the disabled state, even when there was no channel to
// tune.
void InputState::EnableTuner() {
  if (recordingStateM != kInputDisabled) return;
  pLoggerM->Log(priinfo, "EnableTuner %ld", static_cast<long>(inputIdM));
  ref<DbChannelListItem> channel = pGutsM->GetCurrentChannel();
  ref<TuningData> tuning = channel ? CreateTuningData(Pool(), channel) : nullptr;
  // Tune's failure path tells proxies; an enabled input has none yet.
  Tune(tuning, 1);
  IdleTuner();
}

void InputState::DisableTuner() {
  if (recordingStateM == kInputDisabled) return;
  pLoggerM->Log(priinfo, "DisableTuner %ld", static_cast<long>(inputIdM));
  CancelPendingRecording();
  IdleTuner();
  // Set last, because IdleTuner leaves the input idle whatever state it found.
  recordingStateM = kInputDisabled;
}

void InputState::IdleTuner() {
  pLoggerM->Log(priinfo, "IdleTuner %ld", static_cast<long>(inputIdM));
  fPausedM = 0;
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  switch (recordingStateM) {
    case kInputDisabled:
    case kInputIdle:
      recordingStateM = kInputIdle;
      break;
    case kInputRecording: {
      recordingStateM = kInputIdle;
      // The grab inside StopRecordingAndCache assigns tuningDataM; this reference keeps the data
      // alive meanwhile.
      ref<TuningData> own = tuningDataM;
      StopRecordingAndCache(own);
    }
      // A stopped recording leaves the input caching, so it is idled in the media manager like any
      // caching input.
      [[fallthrough]];
    case kInputLiveCache:
      recordingStateM = kInputIdle;
      if (media) {
        pGutsM->SettleWait();
        media->IdleInput(inputIdM);
      }
      break;
    default:
      return;
  }
  // Cleared at the end, since stopping a recording above still needs the tuning.
  DropDeferredGrab();
  tuningDataM = nullptr;
}

int32_t InputState::FIsTunedTo(TuningData* tuning) {
  // An input without tuning matches nothing, so its next tune is not skipped. The answer is about
  // the channel recorded, not whether its grab succeeded.
  if (!tuning || !tuningDataM) return 0;
  return tuningDataM->FSameChannel(tuning);
}

int32_t InputState::FIsFocus() {
  if (recordingStateM == kInputDisabled || recordingStateM == kInputIdle) return 0;
  return pGutsM->GetFocusInput() == this;
}

int32_t InputState::FUserActive() {
  if (recordingStateM == kInputDisabled || recordingStateM == kInputIdle) return 0;
  ZelTime now;
  now.SetNow();
  // If the clock was set back, the stamp lies in the future and would count as activity until the
  // clock caught up; it is pulled back to now. This query can therefore change the stamp.
  if (userActivityM.Value() > now.Value()) userActivityM = now;
  int64_t seconds = (now.Value() - userActivityM.Value()) / ZelTime::kNsPerSec;
  int32_t limit = pGutsM->GetFocusInput() == this ? pGutsM->GetFocusActiveTimeout() : pGutsM->GetOtherActiveTimeout();
  // Whole seconds, fraction dropped: with a limit of 60, 59.9 seconds count as 59 and are active,
  // 60 are not.
  return seconds < limit;
}

void InputState::NoteUserActivity(const ZelTime* time) {
  // The stamp only moves forward here, so an older key press reported late changes nothing.
  if (time && time->Value() > userActivityM.Value()) userActivityM = *time;
}

void InputState::NoteShown() { userActivityM.SetNow(); }

// Silent while the input is disabled or held exclusively.
void InputState::PostSignalState() {
  if (recordingStateM == kInputDisabled || exclusiveHolderM) return;
  // The first word is 0x10020 with a signal and 0x20 without; the input id goes into the byte
  // after it.
  EvtEvent event(static_cast<uint32_t>(32 | (GetSignalState() != 0 ? 0x10000 : 0)));
  event.SetByte(4, static_cast<uint8_t>(inputIdM));
  pGutsM->HandleSignalEvent(event);
  // A failed tune is told again while the input is shown, so proxies that joined since then hear
  // of it too.
  if (pGutsM->FindOutputShowingInput(this) && nGrabStatusM != 0)
    NotifyProxies(kCodeTuneFailed, tuningDataM, nGrabStatusM);
}

// Looks the channel up again, by number and source, once the list's change count differs from the
// item's. The input starts over only if its status and the guide disagree: failed but now listed,
// or working but no longer listed. Otherwise just the tuning data is replaced.
void InputState::CheckChannelStale(ZelCore* channels) {
  if (recordingStateM == kInputDisabled || recordingStateM == kInputIdle || !tuningDataM ||
      GetProxyOfType(kSessionDataCapturePlanY) || !channels)
    return;
  DbChannelList* list = static_cast<DbChannelList*>(channels);
  ref<DbChannelListItem> item = tuningDataM->GetChannel();
  if (!item || item->changeCountM == list->GetChangeCount()) return;
  pLoggerM->Log(priinfo, "Channel (%s) has become stale (%d) on %ld", "", item->changeCountM,
                static_cast<long>(inputIdM));
  ref<DbChannelListItem> best = list->GetBestChannelForNumber(item->GetNumber(), item->GetSource());
  ref<TuningData> fresh = CreateTuningData(Pool(), best);
  int32_t inGuide = best && (best->GetFlags() & 0x100000);
  if (nGrabStatusM != 0 && inGuide) {
    pLoggerM->Log(priinfo, "Channel on %ld reappeared", static_cast<long>(inputIdM));
    // Without this StartCaching could find the same channel in place and skip the tune that failed
    // before.
    tuningDataM = nullptr;
    StartCaching(nullptr, fresh, 4);
  } else if (nGrabStatusM == 0 && !inGuide) {
    pLoggerM->Log(priinfo, "Channel on %ld disappeared", static_cast<long>(inputIdM));
    StartCaching(nullptr, fresh, 4);
  }
  tuningDataM = fresh;
}

// Concerns inputs that nobody uses: they cache the channel the policy names, or go idle when it
// names none. One already on that channel is left undisturbed.
void InputState::ReevaluateIdle() {
  if (FHasProxies() || recordingStateM == kInputDisabled) return;
  ref<TvVideoPolicy> policy = pGutsM->GetPolicy();
  ref<TuningData> where = policy ? policy->GetRecordingFallback(this) : nullptr;
  if (where) {
    if (!FIsTunedTo(where)) StartCaching(nullptr, where, 0);
  } else if (recordingStateM != kInputIdle) {
    IdleTuner();
  }
}

// Returns 0 for a disabled input, which is still counted but does no work, and 1 otherwise.
int32_t InputState::Heartbeat() {
  nHeartbeatCountM++;
  if (recordingStateM == kInputDisabled) return 0;
  uint64_t now = ZelReadTimeBase();
  if (ZelTimeBaseSeconds(now - nReevaluateStampM) > 4) {
    ReevaluateIdle();
    // Read anew, so the interval runs from the end of the work and not from its start.
    nReevaluateStampM = ZelReadTimeBase();
  }
  ref<DbChannelListItem> channel = tuningDataM ? tuningDataM->GetChannel() : nullptr;
  ZelTime t;
  t.SetNow();
  // Refreshed only when the record no longer fits the channel or the time, which keeps the look-up
  // of showings out of most beats.
  if (pOnNowM->IsStale(channel, &t)) {
    ref<DbShowing> current, next;
    OnNow::Refresh(Pool(), channel, t, &current, &next);
    pOnNowM->Set(channel, current, next);
  }
  return 1;
}

void InputState::FlushRecording() {
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->FlushRecording(inputIdM);
}

int32_t InputState::RemoveUnwrittenLiveFile(int32_t* fileId) {
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  return media ? media->RemoveUnwrittenLiveFile(fileId, inputIdM) : kVideoErrRefused;
}

void InputState::Dump(ZelDumper* dumper) {
  dumper->DumpInt("inputIdM", inputIdM);
  dumper->DumpCString("recordingStateM", GetInputModeName(recordingStateM));
  dumper->DumpId("idLiveCacheM", static_cast<int32_t>(idLiveCacheM.idFile), idLiveCacheM.idSubobject);
  dumper->DumpBool("fRecordingInProgress", recordingInProgressProxyM != nullptr);
  if (recordingInProgressProxyM) {
    dumper->DumpInt("RecordingInProgressProxy", GetRecordingProxy()->GetSessionId());
    dumper->DumpId("idRecordingInProgressId", static_cast<int32_t>(idRecordingInProgressId.idFile),
                   idRecordingInProgressId.idSubobject);
    dumper->DumpBool("fRecordingStopPendingM", fRecordingStopPendingM);
  }
  dumper->DumpBool("fPendingRecording", recordingPendingProxyM != nullptr);
  if (recordingPendingProxyM) {
    dumper->DumpInt("RecordingPendingProxy", GetPendingProxy()->GetSessionId());
    if (pendingTuningDataM) {
      dumper->Begin("pendingTuningData");
      pendingTuningDataM->Dump(dumper);
      dumper->End();
    }
    dumper->DumpId("idRecordingPendingId", static_cast<int32_t>(idRecordingPendingId.idFile),
                   idRecordingPendingId.idSubobject);
  }
  if (tuningDataM) {
    dumper->Begin("tuningData");
    tuningDataM->Dump(dumper);
    dumper->End();
  }
  // Dumped separately because this proxy is not in the map that VideoState::Dump lists.
  if (maintainCacheM) {
    dumper->Begin("maintainCache");
    GetMaintainCacheProxy()->Dump(dumper);
    dumper->End();
  }
  dumper->DumpBool("FUserActive", FUserActive());
  VideoState::Dump(dumper);
}
