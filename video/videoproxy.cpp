// Proxies: each locked entry takes the guts lock for its whole run and
// hands the request to the input or output that serves the proxy, or to
// the guts.
#include "video/videoproxy.h"

#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dblinktag.h"
#include "db/schema/dbshowing.h"
#include "input/tuningdata.h"
#include "media/clips/mediaglobals.h"
#include "media/clips/onnow.h"
#include "media/tags/tvtagmanager.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "video/medialink.h"
#include "video/satvideomanager.h"
#include "video/loopset.h"
#include "video/tunerpolicy.h"
#include "video/videolinks.h"
#include "video/videostate.h"

namespace {

// Gives clients one object per video session and turns its calls into work on the guts, on the
// input or output serving it, or on the media manager. The proxy keeps no pointer to its input or
// output but looks them up under the guts lock, since they can change between calls. Results that
// come later return through Notify as events to the proxy's target. The factories at the end
// create and register a proxy; Close detaches and unregisters it. Subclasses add clip start,
// recording and loop set state.
void LogNotAssociated(const char* text) { ZelLog(0, priwarn, "TvVideoWatchProxy", "%s", text); }

}  // namespace

// Starts out as no input and idle, which is what a caller of GetStatus sees for a proxy that is
// not on an input.
SessionStatus::SessionStatus()
    : ZelCore(kOwnerExecutive), nInputIdM(kVideoNoInput), nSessionIdM(0), nInputStateM(kInputIdle) {}
SessionStatus::~SessionStatus() = default;

// The session id comes from the guts and is the one sent in events. The proxy starts open but is
// not yet in the guts' table; Make registers it.
TvVideoProxy::TvVideoProxy(TvVideoGuts* guts, int32_t sessionType, EvtPipeElem* target)
    : ZelCore(kOwnerExecutive),
      pGutsM(guts),
      sessionIdM(guts->NewSessionId()),
      reasonM(sessionType),
      pTargetM(target),
      fOpenM(1) {}

TvVideoProxy::~TvVideoProxy() = default;

// The caller must hold the guts lock, and go on holding it while using the result, because the
// association can change as soon as it is released.
InputState* TvVideoProxy::InputLocked() { return pGutsM->FindInputForProxy(this); }
OutputState* TvVideoProxy::OutputLocked() { return pGutsM->FindOutputForProxy(this); }

ref<SessionStatus> TvVideoProxy::GetStatus() {
  TvVideoLocker hold(pGutsM);
  ref<SessionStatus> status = new (Pool()) SessionStatus();
  status->nSessionIdM = sessionIdM;
  if (InputState* input = InputLocked()) {
    status->nInputIdM = input->GetInputId();
    status->nInputStateM = input->GetState();
    status->pTuningDataM = input->GetTuningData();
  }
  return status;
}

int32_t TvVideoProxy::GetFinalClipPosition(ZelCore*) { return 0; }

void TvVideoProxy::Notify(int32_t code, TuningData* tuning, int32_t status) {
  // The event's first value carries the code in its upper 16 bits and the event type in the lower
  // ones: code 5 gives 0x00050000 combined with kEvtVideoSession.
  EvtEvent event(static_cast<uint32_t>(code) << 16 | kEvtVideoSession);
  event.SetWord(TvSessionEventLayout::kWordSession, static_cast<uint32_t>(sessionIdM));
  event.SetWord(TvSessionEventLayout::kWordStatus, static_cast<uint32_t>(status));
  ref<DbChannelListItem> item = tuning ? tuning->GetChannel() : nullptr;
  if (item) {
    // Words 3 and 4 normally carry the channel's database reference, file id and then subobject
    // id, with the number flag at 0.
    DbObjId channel = item->GetChannelRef();
    event.SetWord(3, channel.idFile);
    event.SetWord(4, static_cast<uint32_t>(channel.idSubobject));
    event.SetByte(TvSessionEventLayout::kOffsetSource, static_cast<uint8_t>(item->GetSource()));
    event.SetByte(TvSessionEventLayout::kOffsetIsNumber, 0);
    // A channel without a database reference is sent by its number: word 3 is 0, word 4 is the
    // number and the flag is 1. A receiver must read the flag before it interprets word 4.
    if (channel == DbNullObjId) {
      event.SetWord(3, 0);
      event.SetWord(4, item->GetNumber());
      event.SetByte(TvSessionEventLayout::kOffsetIsNumber, 1);
    }
  }
  SendEvent(event);
}

void TvVideoProxy::SendEvent(const EvtEvent& event) {
  // A proxy created without a target can still be used; its events are dropped.
  if (pTargetM) EvtPipeGraph::SendTo(pTargetM->Control(), pTargetM, event);
}

// Needs the guts lock, which Close and ReleaseOutput take first. Watch and loop set proxies do
// work of their own before this step.
void TvVideoProxy::Detach() { pGutsM->DetachProxy(this); }

void TvVideoProxy::Dump(ZelDumper* dumper) {
  dumper->DumpCString("reason", GetVideoSessionTypeName(reasonM));
  dumper->DumpInt("sessionIdM", sessionIdM);
  dumper->DumpBool("fOpenM", fOpenM);
}

void TvVideoProxy::Close() {
  // Declared before keep, so it is destroyed after it: if keep holds the last reference, the proxy
  // is destroyed with the guts lock still held.
  TvVideoLocker hold(pGutsM);
  ref<TvVideoProxy> keep = this;  // the table's reference may be the last but ours
  Detach();
  fOpenM = 0;
  pGutsM->UnregisterProxy(this);
}

// Detaches as Close does, but the proxy stays open and registered and can be used again.
void TvVideoProxy::ReleaseOutput() {
  TvVideoLocker hold(pGutsM);
  Detach();
}

// Taking and dropping the lock is the whole purpose: the call returns only after a request that
// was running under the lock has finished.
void TvVideoProxy::Synchronize() { TvVideoLocker hold(pGutsM); }

// --- tuner requests and recordings ---

void TvVideoProxy::PlayLive(int32_t mode) {
  TvVideoLocker hold(pGutsM);
  if (reasonM != kSessionMaintainCache) {
    // Live viewing has no clip offset. A start left over from an earlier clip would shift the time
    // GetTagAtPosition works out for later playback.
    if (auto* watch = dynamic_cast<TvVideoWatchProxy*>(this)) watch->SetClipStart(ZelTime());
  }
  pGutsM->PlayLive(this, mode);
}

void TvVideoProxy::RequestChannelChange(DbChannelListItem* channel) {
  if (!channel) return;
  TvVideoLocker hold(pGutsM);
  // Declared after the lock, so its end, with whatever it put off until then, comes while the lock
  // is still held.
  TvVideoGrabsDeferred deferred(pGutsM);
  ref<TuningData> tuning = CreateTuningData(Pool(), channel);
  pGutsM->RequestChannelChange(this, tuning);
}

int32_t TvVideoProxy::RotateCurrentInput() {
  TvVideoLocker hold(pGutsM);
  return pGutsM->RotateCurrentInput(this);
}

// Asks for exclusive use of the inputs as a whole, not of the one the proxy is on.
void TvVideoProxy::SelectInput() {
  TvVideoLocker hold(pGutsM);
  pGutsM->ChooseExclusive(this, kVideoAnyInput);
}

// Returns before the answer is known to the caller. A refusal arrives as an event; a grant leaves
// the recording pending until one of the PerformPending methods takes it up.
void TvVideoProxy::RecordingTunerRequest(TuningData* tuning, DbObjId recording, ZelTime start) {
  TvVideoLocker hold(pGutsM);
  pGutsM->RequestRecordingTuner(this, tuning, recording, start);
}

// Fails with kVideoErrNotExpectedProxy unless this proxy has a recording pending on its input.
int32_t TvVideoProxy::PerformPendingRecording(int32_t clipId, ZelCore*, int32_t quality) {
  TvVideoLocker hold(pGutsM);
  return pGutsM->StartRecording(this, clipId, quality);
}

// FindLiveCacheToConvert must have found a cache first, as it sets the mark this call depends on;
// otherwise the result is kVideoErrNotExpectedProxy.
int32_t TvVideoProxy::PerformPendingLiveCacheConversion(DbObjId newLiveCache, int32_t clipId, ZelCore*) {
  TvVideoLocker hold(pGutsM);
  return pGutsM->StartRecordingConvertCache(this, newLiveCache, clipId);
}

int32_t TvVideoProxy::PerformPendingWatchOnlyPPV() {
  TvVideoLocker hold(pGutsM);
  return pGutsM->PerformPendingWatchOnlyPPV(this);
}

int32_t TvVideoProxy::FindLiveCacheToConvert(DbObjId* liveCache) {
  TvVideoLocker hold(pGutsM);
  return pGutsM->CheckConvertCache(this, liveCache);
}

int32_t TvVideoProxy::AssociateWithLiveCache(DbObjId liveCache) {
  TvVideoLocker hold(pGutsM);
  return pGutsM->AssociateWithLiveCache(this, liveCache);
}

int32_t TvVideoProxy::AddFile(int32_t clipId, ZelCore*) {
  TvVideoLocker hold(pGutsM);
  return pGutsM->AddStreamFile(this, clipId);
}

void TvVideoProxy::RecordingStopPending() {
  TvVideoLocker hold(pGutsM);
  pGutsM->RecordingStopPending(this);
}

void TvVideoProxy::StopRecording() {
  TvVideoLocker hold(pGutsM);
  pGutsM->StopRecording(this, 0);
}

void TvVideoProxy::StopRecordingFromWatchLive() {
  TvVideoLocker hold(pGutsM);
  pGutsM->StopRecordingFromWatchLive(this);
}

int32_t TvVideoProxy::FlushRecording() {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  if (!input) return kVideoErrNoInput;
  input->FlushRecording();
  return 0;
}

// Unwritten files are asked of the input itself, while RemoveWrittenLiveFile asks the media
// manager with the input's id.
int32_t TvVideoProxy::RemoveUnwrittenLiveFile(int32_t* fileId) {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  // A proxy no longer associated with an input can still name one by its own input id, so its
  // files can be removed after it was detached.
  if (!input) input = pGutsM->GetInputState(GetInputId());
  if (!input) return kVideoErrNoInput;
  return input->RemoveUnwrittenLiveFile(fileId);
}

int32_t TvVideoProxy::RemoveWrittenLiveFile(int32_t* fileId) {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  if (!input) input = pGutsM->GetInputState(GetInputId());
  if (!input) return kVideoErrNoInput;
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  return media ? media->RemoveWrittenLiveFile(fileId, input->GetInputId()) : kVideoErrRefused;
}

int32_t TvVideoProxy::GetRecordPosition(ZelCore* report) {
  TvVideoLocker hold(pGutsM);
  InputState* recording = nullptr;
  // Searches for the input on which this proxy is the recorder. Association would not be enough,
  // since a viewer is associated too without recording.
  for (int32_t id = 0; id < pGutsM->GetInputCount() && !recording; id++) {
    InputState* input = pGutsM->GetInputState(id);
    if (input && input->GetRecordingProxy() == this) recording = input;
  }
  if (!recording) return kVideoErrNoInput;
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  return media ? media->GetRecordPosition(report, recording->GetInputId()) : kVideoErrRefused;
}

// Goes by association, so a viewer of the input can ask as well as the proxy that keeps its cache.
int32_t TvVideoProxy::GetLivePosition(ZelCore* report) {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  if (!input) return kVideoErrNoInput;
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  return media ? media->GetLivePosition(report, input->GetInputId()) : kVideoErrRefused;
}

void TvVideoProxy::ReloadTuners(int32_t source) {
  TvVideoLocker hold(pGutsM);
  pGutsM->ReloadTuners(source);
}

void TvVideoProxy::TuneAllToDefaultChannel() {
  TvVideoLocker hold(pGutsM);
  pGutsM->TuneAllToDefaultChannel();
}

void TvVideoProxy::EnableInputs() {
  TvVideoLocker hold(pGutsM);
  pGutsM->EnableInputs();
}

void TvVideoProxy::RetuneAllInputs() {
  // Tested before the lock is taken, so a box without digital tuners does not wait for it.
  if (TvVideoGuts::DigitalTunerCount() <= 0) return;
  TvVideoLocker hold(pGutsM);
  pGutsM->RetuneAllInputs();
}

void TvVideoProxy::RetuneInput(TuningData* tuning) {
  if (!tuning) return;
  TvVideoLocker hold(pGutsM);
  // Affects only the proxy's own input and passes 0 as the second argument, where retuning the
  // whole set passes 1.
  if (InputState* input = InputLocked()) input->Retune(tuning, 0);
}

int32_t TvVideoProxy::GetSignalState() {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  return input ? input->GetSignalState() : 0;
}

int32_t TvVideoProxy::FInputHasVideo() {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  return input ? input->FHasVideo() : 0;
}

// True when the input is being recorded by whichever proxy, not necessarily this one.
int32_t TvVideoProxy::FIsRecording() {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  return input && input->GetRecordingProxy() != nullptr;
}

// With a policy, two things must hold: the proxy's input is among the recording candidates, and
// the policy can choose an input for its tuning. The second test asks only whether there is a
// choice, not whether it is this input. Without a policy, an input is enough.
int32_t TvVideoProxy::FInputRecordable() {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  if (!input) return 0;
  ref<TvVideoPolicy> policy = pGutsM->GetPolicy();
  if (!policy) return 1;
  ZelCoreArray candidates(Pool(), kOwnerMom);
  policy->GetRecordingCandidates(&candidates, this);
  bool listed = false;
  for (int32_t i = 0; i < candidates.Count() && !listed; i++) listed = candidates.Get(i).get() == input;
  // A policy that grants no recording (the evil one) chooses none at all.
  return listed && policy->ChooseRecordingInputFor(this, input->GetTuningData()) ? 1 : 0;
}

void TvVideoProxy::TuneOtherInput(ref<ZelCore>* showing, int32_t* recording) {
  TvVideoLocker hold(pGutsM);
  pGutsM->TuneOtherInput(this, showing, recording);
}

void TvVideoProxy::GetOtherInputInfo(ref<ZelCore>* showing, int32_t* recording) {
  TvVideoLocker hold(pGutsM);
  pGutsM->GetOtherInputInfo(this, showing, recording);
}

ref<DbChannelListItem> TvVideoProxy::GetPreviousChannel() {
  TvVideoLocker hold(pGutsM);
  return pGutsM->GetPreviousChannel();
}

// --- playback and output control ---

int32_t TvVideoProxy::GetPlaySpeed() {
  // Takes no lock of its own; the caller must hold it, as QueryPlaySpeed does for callers outside.
  OutputState* output = OutputLocked();
  if (!output) {
    LogNotAssociated("GetPlaySpeed: not associated (yet) with an output!");
    // A proxy without an output reports 100, normal speed, so that callers do not take it for
    // paused.
    return 100;
  }
  return output->GetPlaySpeed();
}

int32_t TvVideoProxy::QueryPlaySpeed() {
  TvVideoLocker hold(pGutsM);
  return GetPlaySpeed();
}

void TvVideoProxy::SetPlaySpeed(int32_t speed) {
  // Like GetPlaySpeed, this expects the lock to be held; ChangePlaySpeed is the entry that takes
  // it.
  OutputState* output = OutputLocked();
  if (!output) {
    LogNotAssociated("SetPlaySpeed: not associated (yet) with an output!");
    return;
  }
  // The input on screen is told about the pause as well: speed 0 sets its flag and other speeds
  // clear it. An output showing a recording may have no such input.
  if (InputState* shown = output->GetInputShown()) shown->SetPausedFlag(speed == 0);
  output->SetPlaySpeed(speed);
}

void TvVideoProxy::ChangePlaySpeed(int32_t speed) {
  TvVideoLocker hold(pGutsM);
  SetPlaySpeed(speed);
}

// Defines a locked method that runs one call on the proxy's output and does nothing when it has
// none. The call text is expanded where the local variable output exists, so the arguments below
// must use that name.
#define TV_PROXY_OUTPUT_CALL(name, call)         \
  void TvVideoProxy::name() {                    \
    TvVideoLocker hold(pGutsM);                  \
    if (OutputState* output = OutputLocked()) { \
      call;                                      \
    }                                            \
  }

// Pause and resume set the output's speed directly, 0 or 100, without touching the paused flag
// that SetPlaySpeed puts on the shown input.
TV_PROXY_OUTPUT_CALL(PauseOutput, output->SetPlaySpeed(0))
TV_PROXY_OUTPUT_CALL(ResumeOutput, output->SetPlaySpeed(100))
TV_PROXY_OUTPUT_CALL(StepForward, output->StepForward())
TV_PROXY_OUTPUT_CALL(StepBackward, output->StepBackward())
TV_PROXY_OUTPUT_CALL(JumpToStart, output->JumpToStart())
TV_PROXY_OUTPUT_CALL(JumpToLive, output->JumpToLive())
TV_PROXY_OUTPUT_CALL(ForceBlack, output->ForceBlack())
TV_PROXY_OUTPUT_CALL(UnforceBlack, output->UnforceBlack())
TV_PROXY_OUTPUT_CALL(SuspendShowing, output->SuspendShowing())
TV_PROXY_OUTPUT_CALL(ResumeShowing, output->ResumeShowing())
#undef TV_PROXY_OUTPUT_CALL

void TvVideoProxy::SeekBy(ZelTime interval) {
  TvVideoLocker hold(pGutsM);
  if (OutputState* output = OutputLocked()) output->SeekBy(interval);
}

void TvVideoProxy::SkipBy(ZelTime interval) {
  TvVideoLocker hold(pGutsM);
  if (OutputState* output = OutputLocked()) output->SkipBy(interval);
}

void TvVideoProxy::ShowVideo(int32_t flag) {
  TvVideoLocker hold(pGutsM);
  if (OutputState* output = OutputLocked()) output->ShowVideo(flag);
}

// Has an effect only on satellite guts. Card access is switched off for the proxy's input, or for
// input 0 when it has none, and EndModal makes the same choice when switching it back on.
void TvVideoProxy::BeginModal() {
  TvVideoLocker hold(pGutsM);
  auto* satellite = dynamic_cast<TvVideoStelvixGuts*>(pGutsM);
  if (!satellite) return;
  InputState* input = InputLocked();
  satellite->SetCardInputAllowed(input ? input->GetInputId() : 0, 0);
}

void TvVideoProxy::EndModal() {
  TvVideoLocker hold(pGutsM);
  auto* satellite = dynamic_cast<TvVideoStelvixGuts*>(pGutsM);
  if (!satellite) return;
  InputState* input = InputLocked();
  const int32_t id = input ? input->GetInputId() : 0;
  // An input off screen keeps its permissions off until it is shown.
  if (satellite->IsInputShown(id)) satellite->SetCardInputAllowed(id, 1);
}

void TvVideoProxy::BlankOutput() {
  TvVideoLocker hold(pGutsM);
  // Found by output id and not by association, so blanking also works for a proxy that is not
  // attached.
  if (OutputState* output = pGutsM->GetOutputState(GetOutputId())) output->BlankOutput(GetOutputId());
}

int32_t TvVideoProxy::FVideoShown() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  return output ? output->FVideoShown() : 0;
}

int32_t TvVideoProxy::FIsNearLive(int32_t ms) {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  return output ? output->FIsNearLive(ms) : 0;
}

int32_t TvVideoProxy::HasOutput() {
  TvVideoLocker hold(pGutsM);
  return OutputLocked() != nullptr;
}

// Returns 0 when there is no such output or an output control session is already on it, so a
// second controller cannot join.
int32_t TvVideoProxy::AttachToOutput() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = pGutsM->GetOutputState(GetOutputId());
  if (!output || output->FHasProxyOfType(kSessionOutputControl)) return 0;
  output->AssociateProxy(this);
  return 1;
}

// The result is cleared at the start and again when the output calls its position invalid, so a
// caller that overlooks the error reads zeros and not a half-filled position.
int32_t TvVideoProxy::GetPosition(TvOutputPosition* out) {
  TvVideoLocker hold(pGutsM);
  *out = TvOutputPosition{};
  OutputState* output = OutputLocked();
  if (!output) return kVideoErrNoPosition;
  int32_t invalid = 0;
  output->GetPosition(out, &invalid);
  if (invalid) {
    *out = TvOutputPosition{};
    return kVideoErrNoPosition;
  }
  return 0;
}

int32_t TvVideoProxy::FIsLive() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  return output ? output->FIsLive() : 0;
}

void TvVideoProxy::GetPlayingRecording(DbObjId* out) {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  *out = output ? output->GetPlayingRecording() : DbNullObjId;
}

// Asks about the recording on the output, whichever proxy is making it; 0 also covers a proxy
// without an output.
int32_t TvVideoProxy::FPlayingRecordingInProgress() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  return output ? pGutsM->IsRecordingInProgress(output->GetPlayingRecording()) : 0;
}

ref<DbChannelListItem> TvVideoProxy::GetTunedChannel() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  // The tuning comes from what the output shows, which need not be the channel the proxy's input
  // is tuned to.
  TuningData* shown = output ? output->GetTuningDataOnScreen() : nullptr;
  return shown ? shown->GetChannel() : nullptr;
}

// Reads what is on now at the input, whereas GetCurrentShowing reads it at the output; the two can
// differ while a recording plays. Null means no input or no showing known.
ref<DbShowing> TvVideoProxy::GetInputSource() {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  ref<DbShowing> showing;
  if (input && input->GetOnNow()) input->GetOnNow()->GetShowing(&showing);
  return showing;
}

int32_t TvVideoProxy::IsInputReady() {
  TvVideoLocker hold(pGutsM);
  InputState* input = InputLocked();
  return input ? input->FIsReady() : 0;
}

ref<DbShowing> TvVideoProxy::GetCurrentShowing() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  ref<DbShowing> showing;
  if (output && output->GetOnNow()) output->GetOnNow()->GetShowing(&showing);
  return showing;
}

// Reads the next showing from the output's on-now data, where GetCurrentShowing reads the present
// one.
ref<DbShowing> TvVideoProxy::GetCurrentScheduledShowing() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  ref<DbShowing> showing;
  if (output && output->GetOnNow()) output->GetOnNow()->GetNextShowing(&showing);
  return showing;
}

ZelTime TvVideoProxy::GetShowingTime() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  return output ? output->GetShownTime() : ZelTime();
}

void TvVideoProxy::SetMediaProperty(int32_t key, int32_t value) {
  TvVideoLocker hold(pGutsM);
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->SetMediaProperty(key, value);
}

int32_t TvVideoProxy::GetMediaProperty(int32_t key) {
  TvVideoLocker hold(pGutsM);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  return media ? media->GetMediaProperty(key) : 0;
}

// Goes by association and gives 0 without an output, unlike GetOutputStatusB, which goes by output
// id and gives 6.
int32_t TvVideoProxy::GetOutputStatusA() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = OutputLocked();
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  return output && media ? media->GetOutputStatusA(output->GetOutputId()) : 0;
}

int32_t TvVideoProxy::GetAudioMode(int32_t selector) {
  constexpr int32_t kNoOutputValue = 6;
  TvVideoLocker hold(pGutsM);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  // The 6 is returned in place of a mode, not as an error code, so a caller has to compare against
  // it. The id is tested before it is used for a lookup, since a proxy without an output has a
  // negative one.
  if (GetOutputId() < 0 || !media || !pGutsM->GetOutputState(GetOutputId())) return kNoOutputValue;
  return media->GetAudioMode(selector, GetOutputId());
}

int32_t TvVideoProxy::GetOutputStatusB() {
  constexpr int32_t kNoOutputValue = 6;
  TvVideoLocker hold(pGutsM);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  if (GetOutputId() < 0 || !media || !pGutsM->GetOutputState(GetOutputId())) return kNoOutputValue;
  return media->GetOutputStatusB(GetOutputId());
}

int32_t TvVideoProxy::GetOutputStatusReport(TvOutputStatusReport* out) {
  TvVideoLocker hold(pGutsM);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  int32_t id = GetOutputId();
  // The checks come before the first write, so on failure the caller's report is left untouched.
  if (!out || id < 0 || !media || !pGutsM->GetOutputState(id)) return kVideoErrNoPosition;
  out->statusA = media->GetOutputStatusA(id);
  out->statusB = media->GetOutputStatusB(id);
  out->output = id;
  return 0;
}

int32_t TvVideoProxy::SetAudioMode(int32_t mode, int32_t selector) {
  constexpr int32_t kNoOutputValue = 6;
  TvVideoLocker hold(pGutsM);
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  if (GetOutputId() < 0 || !media || !pGutsM->GetOutputState(GetOutputId())) return kNoOutputValue;
  return media->SetAudioMode(mode, selector, GetOutputId());
}

void TvVideoWatchProxy::RequestOutputMode() {
  TvVideoLocker hold(pGutsM);
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->RequestOutputMode(nOutputIdM);
}

// The output is the one the caller names, not the proxy's own.
void TvVideoProxy::SetRfChannel(int32_t channel, int32_t output) {
  TvVideoLocker hold(pGutsM);
  if (TvVideoMediaLink* media = pGutsM->GetMediaManager()) media->SetRfChannel(channel, output);
}

int32_t TvVideoProxy::ReadOnlyTuner(DbChannelListItem* channel, int32_t value) {
  TvVideoLocker hold(pGutsM);
  return pGutsM->ReadOnlyTuner(channel, value);
}

void TvVideoProxy::SetOutputAspect(int32_t mode) {
  TvVideoLocker hold(pGutsM);
  // Applies to output 0 whatever output the proxy has. Mode 1 is passed on as 1 and other values
  // as 0.
  if (OutputState* output = pGutsM->GetOutputState(0)) output->SetOutputAspect(mode == 1 ? 1 : 0);
}

void TvVideoProxy::ResetTags() {
  TvVideoLocker hold(pGutsM);
  OutputState* output = GetOutputId() >= 0 ? pGutsM->GetOutputState(GetOutputId()) : nullptr;
  if (output) output->ResetTags();
}

int32_t TvVideoProxy::SetVideoWindow(int32_t width, int32_t height) {
  TvVideoLocker hold(pGutsM);
  OutputState* output = GetOutputId() >= 0 ? pGutsM->GetOutputState(GetOutputId()) : nullptr;
  return output ? output->SetVideoWindow(width, height) : kVideoErrRefused;
}

int32_t TvVideoProxy::SetVideoRect(const TvVideoRect& rect, const ZelTime* transition) {
  TvVideoLocker hold(pGutsM);
  OutputState* output = GetOutputId() >= 0 ? pGutsM->GetOutputState(GetOutputId()) : nullptr;
  if (!output) return kVideoErrRefused;
  // A null transition means 0, so the caller need not build a time for a change without one.
  output->SetVideoRect(rect, transition ? transition->Value() : 0);
  return 0;
}

// Finds the link tag for the moment on screen. Playback looks it up by recording and time within
// that recording, live viewing by input and the input's record time. A result of 0 with a null tag
// means that no tag was found or no tag manager is there to ask.
int32_t TvVideoProxy::GetTagAtPosition(int32_t kind, ref<DbLinkTag>* out) {
  TvVideoLocker hold(pGutsM);
  *out = nullptr;
  ref<TvTagManager> tags;
  ::GetTagManager(&tags);
  if (!tags) return 0;
  OutputState* output = OutputLocked();
  if (!output) return kVideoErrNoPosition;
  TvOutputPosition position{};
  int32_t invalid = 0;
  output->GetPosition(&position, &invalid);
  if (invalid) return kVideoErrNoPosition;
  // A position before the start of the range is moved up to it, so the offset computed from it
  // below cannot become negative.
  int64_t at = position.position < position.begin ? position.begin : position.position;
  constexpr int64_t kNsPerMs = 1000000;
  if (!position.live) {
    auto* watch = dynamic_cast<TvVideoWatchProxy*>(this);
    int64_t clipStart = watch ? watch->GetClipStart().Value() : 0;
    // Position and begin share one time base, so their difference is the time into the clip; the
    // clip's start in the recording is added to that. With a clip start of 60 s, begin 5 s and
    // position 7 s, the sum is 62 s, looked up as 62000 ms.
    uint32_t ms = static_cast<uint32_t>((clipStart + at - position.begin) / kNsPerMs);
    *out = tags->GetLinkTag(output->GetPlayingRecording(), kind, ms);
    return 0;
  }
  InputState* input = InputLocked();
  TvVideoMediaLink* media = pGutsM->GetMediaManager();
  if (!input || !media) return 0;
  ref<TvClipPositions> report = new (Pool()) TvClipPositions(Pool());
  // Live tags are looked up by how far the input has recorded, so the output's position is not
  // used here. An error from the media manager goes back to the caller as it is.
  int32_t status = media->GetLivePosition(report.get(), input->GetInputId());
  if (status) return status;
  uint32_t ms = static_cast<uint32_t>(report->reportM.recordTimeM.Value() / kNsPerMs);
  *out = tags->GetLinkTagForInput(input->GetInputId(), kind, ms);
  return 0;
}

int32_t TvVideoProxy::PlayRecording(DbObjId recording, ZelTime start, int32_t value, int32_t loop) {
  TvVideoLocker hold(pGutsM);
  // A whole recording has no clip offset, so one left by an earlier PlayClip is cleared before
  // playback starts.
  if (auto* watch = dynamic_cast<TvVideoWatchProxy*>(this)) watch->SetClipStart(ZelTime());
  return pGutsM->PlayRecording(this, recording, start, value, loop);
}

int32_t TvVideoProxy::PlayClip(DbObjId recording, ZelTime clipStart, ZelTime b, ZelTime c, int32_t loop) {
  TvVideoLocker hold(pGutsM);
  // Stored before playback starts, so that a tag lookup during the clip adds the right offset.
  if (auto* watch = dynamic_cast<TvVideoWatchProxy*>(this)) watch->SetClipStart(clipStart);
  return pGutsM->PlayClip(this, recording, clipStart, b, c, loop);
}

// --- subclasses ---

TvVideoWatchProxy::TvVideoWatchProxy(TvVideoGuts* guts, int32_t sessionType, int32_t outputId, EvtPipeElem* target)
    : TvVideoProxy(guts, sessionType, target), nOutputIdM(outputId) {}

void TvVideoWatchProxy::Detach() {
  if (OutputState* output = OutputLocked()) {
    output->SuspendShowing();
    int32_t speed = output->GetPlaySpeed();
    // A fast or slow speed is put back to 100 so that it does not stay on the output for the next
    // user. A paused output stays paused: 300 becomes 100, while 0 is left alone.
    if (speed != 0 && speed != 100) output->SetPlaySpeed(100);
  }
  // Must come last: once the proxy is detached, OutputLocked can no longer be counted on to find
  // the output used above.
  TvVideoProxy::Detach();
}

// Starts with no input id; until one is set, the fallback in the live file methods has nothing to
// find.
TvVideoRecordingProxy::TvVideoRecordingProxy(TvVideoGuts* guts, int32_t sessionType, EvtPipeElem* target)
    : TvVideoProxy(guts, sessionType, target), nInputIdM(kVideoNoInput) {}

TvVideoRecordingProxy::~TvVideoRecordingProxy() { pFinalPositionM = nullptr; }

int32_t TvVideoRecordingProxy::GetFinalClipPosition(ZelCore* out) {
  TvVideoLocker hold(pGutsM);
  (void)out;  // the record is the media side's; callers read GetFinalPositions
  return 0;
}

void TvVideoRecordingProxy::SetFinalClipPosition(ZelCore* positions) { pFinalPositionM = positions; }

TvVideoLoopsetProxy::TvVideoLoopsetProxy(TvVideoGuts* guts, EvtPipeElem* target)
    : TvVideoProxy(guts, kSessionPlayLoopset, target) {}

TvVideoLoopsetProxy::~TvVideoLoopsetProxy() { pLoopSetM = nullptr; }

void TvVideoLoopsetProxy::Detach() {
  // Off the output the next lead-in starts afresh.
  if (pLoopSetM) static_cast<LoopSet*>(pLoopSetM.get())->ClearCurrentState();
  TvVideoProxy::Detach();
}

// The loop set is made on first use and kept, so a later load goes into the same object, together
// with an audio priority set before.
ZelStatus TvVideoLoopsetProxy::LoadLoopSet(const DbObjId& loopSet) {
  if (!pLoopSetM) pLoopSetM = new (Pool()) LoopSet();
  return static_cast<LoopSet*>(pLoopSetM.get())->Load(loopSet);
}

void TvVideoLoopsetProxy::GotoState(int32_t state) {
  if (!pLoopSetM) return;
  ZelCoreArray segments(Pool(), kOwnerMom), audio(Pool(), kOwnerMom);
  int32_t priority = 0;
  // Segments are worked out before the guts lock is taken, which is needed only for handing them
  // to the output.
  static_cast<LoopSet*>(pLoopSetM.get())->GotoState(state, &segments, &audio, &priority);
  // With nothing to play the output is left as it is, and no error is logged.
  if (segments.Count() == 0) return;
  TvVideoLocker hold(pGutsM);
  int32_t status = pGutsM->PlayLoopset(this, &segments, &audio, priority);
  if (status != 0)
    ZelLog(0, 3, "TvVideoLoopsetProxy::GotoState", "PlayLoopset failed with 0x%lx", static_cast<unsigned long>(status));
}

int32_t TvVideoLoopsetProxy::FillSegmentList(int32_t port, ZelArray* list) {
  if (!pLoopSetM) {
    // The caller's list is emptied so that entries from an earlier call are not taken for
    // follow-on segments.
    list->Remove(0, list->Count());
    return 0;
  }
  static_cast<LoopSet*>(pLoopSetM.get())->ComputeFollowOn(port, list);
  return list->Count();
}

// Gives -1 without a loop set, which keeps "none loaded" apart from state 0.
int32_t TvVideoLoopsetProxy::GetCurrentState() {
  return pLoopSetM ? static_cast<LoopSet*>(pLoopSetM.get())->GetCurrentState() : -1;
}

DbObjId TvVideoLoopsetProxy::GetLoopSetRef() {
  return pLoopSetM ? static_cast<LoopSet*>(pLoopSetM.get())->GetLoopSetRef() : DbNullObjId;
}

int32_t TvVideoLoopsetProxy::GetAudioPriority() {
  return pLoopSetM ? static_cast<LoopSet*>(pLoopSetM.get())->GetAudioPriority() : 0;
}

// Makes the loop set if need be, so the priority can be chosen before anything is loaded.
void TvVideoLoopsetProxy::SetAudioPriority(int32_t value) {
  if (!pLoopSetM) pLoopSetM = new (Pool()) LoopSet();
  static_cast<LoopSet*>(pLoopSetM.get())->SetAudioPriority(value);
}

// Returns true only when the output accepted the segments. Without a loop set, with no segments or
// after a failed start it returns false, and only the failed start is logged.
bool TvVideoLoopsetProxy::LeadIn(const ZelArray* promotion, int32_t port, int32_t state) {
  if (!pLoopSetM) return false;
  ZelCoreArray segments(Pool(), kOwnerMom), audio(Pool(), kOwnerMom);
  int32_t priority = 0;
  static_cast<LoopSet*>(pLoopSetM.get())->ComputeLeadIn(promotion, port, state, &segments, &audio, &priority);
  TvVideoLocker hold(pGutsM);
  if (segments.Count() == 0) return false;
  int32_t status = pGutsM->PlayLoopset(this, &segments, &audio, priority);
  if (status != 0)
    ZelLog(0, 3, "TvVideoLoopsetProxy::LeadIn", "PlayLoopset failed with 0x%lx", static_cast<unsigned long>(status));
  return status == 0;
}

// The extra value is only stored here, for the policy to weigh this tuneaway by.
TvVideoTuneawayProxy::TvVideoTuneawayProxy(TvVideoGuts* guts, int32_t sessionType, int32_t policyValue,
                                           EvtPipeElem* target)
    : TvVideoProxy(guts, sessionType, target), nPolicyValueM(policyValue) {}

// --- factories ---

namespace {

// Common to the factories below: passes the guts first and then the arguments in the order given,
// so that order must match the constructor of P. Without guts it returns null, which callers of
// the factories must expect.
template <class P, class... A>
ref<P> Make(A... args) {
  TvVideoGuts* guts = TvVideoGuts::GetVideoGuts();
  if (!guts) return nullptr;
  // Held from construction to registration, so taking a session id and entering the table are one
  // step for other threads.
  TvVideoLocker hold(guts);
  ref<P> proxy = new (guts->Pool()) P(guts, args...);
  // Pairs with UnregisterProxy in Close. The table may hold a reference of its own, so a proxy
  // should be closed and not merely let go.
  guts->RegisterProxy(proxy);
  return proxy;
}

}  // namespace

ref<TvVideoWatchProxy> CreateWatchProxy(int32_t sessionType, int32_t outputId, EvtPipeElem* target) {
  return Make<TvVideoWatchProxy>(sessionType, outputId, target);
}

ref<TvVideoRecordingProxy> CreateRecordingProxy(int32_t sessionType, EvtPipeElem* target) {
  return Make<TvVideoRecordingProxy>(sessionType, target);
}

ref<TvVideoLoopsetProxy> CreateLoopsetProxy(EvtPipeElem* target) { return Make<TvVideoLoopsetProxy>(target); }

ref<TvVideoSetupProxy> CreateSetupProxy(int32_t sessionType, EvtPipeElem* target) {
  return Make<TvVideoSetupProxy>(sessionType, target);
}

ref<TvVideoTuneawayProxy> CreateTuneawayProxy(int32_t sessionType, int32_t policyValue, EvtPipeElem* target) {
  return Make<TvVideoTuneawayProxy>(sessionType, policyValue, target);
}
