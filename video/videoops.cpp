// What the guts do for their proxies: live viewing, playback, tuner
// requests and their results, recordings and live caches. All of it runs
// with the guts lock held.
#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/config/dbsetuputil.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbshowing.h"
#include "input/tuningdata.h"
#include "media/clips/onnow.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "video/outputstate.h"
#include "video/tunerpolicy.h"
#include "video/videolinks.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

// Carries out what proxies ask for by moving them between inputs and outputs. Tuner requests go to
// the policy; the matching result methods take the chosen input, or null for a refusal, change the
// input and notify the proxy. A recording takes two steps: a grant leaves it pending on the input,
// and a later start or conversion call picks it up from there. Playback goes to the output named
// by the proxy's output id. The inputs, outputs and current tuning are shared state, so the guts
// lock must cover each call.
InputState* AsInput(ZelCore* core) { return static_cast<InputState*>(core); }

// A null proxy is logged as session 0; the cast to long matches the %ld in the log formats.
long Session(TvVideoProxy* proxy) { return proxy ? static_cast<long>(proxy->GetSessionId()) : 0L; }

// Gives 0 for a null tuning as well as for one without a channel. LiveTunerResult takes either as
// a refusal, even when it was handed an input.
int32_t NamesChannel(TuningData* tuning) { return tuning && tuning->GetChannel(); }

// The test depends on the numeric values of the session types, 8 to 11 with both ends included, so
// renumbering them changes which recordings go back to the previous tuning in StopRecording.
int32_t IsCaptureType(int32_t type) { return type >= 8 && type <= 11; }

// The first in-guide channel of the source (-1: any), the walk retried when
// the list reloads under it.
ZelStatus FirstValidChannel(ZelMempool* pool, int32_t source, ref<DbChannelListItem>* out) {
  ref<DbChannelList> list;
  DbChannelList::Create(pool, &list);
  ZelStatus status = errDbNotFound;
  // At most five walks are made, each with a new iterator. Only errDbRetryNow leads to another
  // one; if the fifth walk ends that way too, the caller gets errDbRetryNow as the result.
  for (int32_t attempt = 0; attempt < 5; attempt++) {
    ref<DbChannelList::Iterator> it = list->GetInGuideItems();
    for (; it->FValid(); it->Next()) {
      if (source == -1 || it->GetItem()->GetSource() == source) {
        *out = it->GetItem();
        return kZelOk;
      }
    }
    // The walk ended without a match: either the iterator failed, or the list holds no channel for
    // this source, which is reported as errDbNotFound.
    status = it->GetError() != kZelOk ? it->GetError() : static_cast<ZelStatus>(errDbNotFound);
    if (status != errDbRetryNow) break;
  }
  return status;
}

}  // namespace

// The policy gets a TuningData built on null, the flag 1 and the caller's mode, where
// RequestChannelChange sends a real tuning with 0 and 0. With no policy installed the request is
// dropped and no event is sent from here.
void TvVideoGuts::PlayLive(TvVideoProxy* proxy, int32_t mode) {
  pLoggerM->Log(priinfo, "PlayLive for Proxy %ld", Session(proxy));
  ref<TuningData> empty = new (pPoolM) TuningData(nullptr);
  if (pPolicyM) pPolicyM->LiveTunerRequest(proxy, empty, 1, mode);
}

void TvVideoGuts::RequestChannelChange(TvVideoProxy* proxy, TuningData* tuning) {
  pLoggerM->Log(priinfo, "RequestChannelChange for Proxy %ld", Session(proxy));
  if (pPolicyM) pPolicyM->LiveTunerRequest(proxy, tuning, 0, 0);
}

// A grant needs both an input and a tuning that names a channel; anything else falls through to
// the refusal at the end. On a grant the proxy leaves its old input before it is put on the new
// one.
void TvVideoGuts::LiveTunerResult(TvVideoProxy* proxy, TuningData* tuning, InputState* input, int32_t start,
                                  int32_t mode) {
  if (NamesChannel(tuning) && input) {
    pLoggerM->Log(priinfo, "LiveTunerResult ALLOWED %ld", Session(proxy));
    if (input->GetExclusiveHolder()) input->ReleaseExclusive();
    InputState* holder = FindInputForProxy(proxy);
    // Skipped when the proxy is on the granted input already, so that a channel change on the same
    // tuner does not take the viewer off it first.
    if (holder && holder != input) holder->UnassociateProxy(proxy);
    // An input already on the channel is only attached to the output, with the mode unchanged, and
    // keeps what it has cached. Otherwise caching starts anew with a translated mode: 2 and 3
    // become 3, the rest become 4, so mode 0 starts with 4.
    if (input->FIsTunedTo(tuning))
      input->AttachProxyForOutput(proxy, mode);
    else
      input->StartCaching(proxy, tuning, (mode == 2 || mode == 3) ? 3 : 4);
    // A grant is announced only when start is set; with start 0 the proxy hears nothing from here.
    // Refusals below are announced in both cases, under different codes.
    if (start && proxy) proxy->Notify(kCodeLiveGrantedAsked, tuning, 0);
    return;
  }
  if (NamesChannel(tuning)) pLoggerM->Log(priinfo, "LiveTunerResult DENIED %ld", Session(proxy));
  if (proxy) proxy->Notify(start ? kCodeLiveRefusedAsked : kCodeLiveRefused, tuning, kVideoErrRefused);
}

void TvVideoGuts::RequestRecordingTuner(TvVideoProxy* proxy, TuningData* tuning, DbObjId recording, ZelTime start) {
  if (pPolicyM) pPolicyM->RecordingTunerRequest(proxy, tuning, recording, start);
}

// A grant does not start the recording and sends no event here. It leaves the proxy, tuning and
// recording id pending on the input, where FindPendingInput looks for them when the proxy goes on.
void TvVideoGuts::RecordingTunerResult(TvVideoProxy* proxy, TuningData* tuning, DbObjId recording,
                                       InputState* input, int32_t refusedForViewer) {
  if (input) {
    pLoggerM->Log(priinfo, "RecordingTunerResult ALLOWED %ld", Session(proxy));
    input->SetPendingRecording(proxy, tuning, recording);
    return;
  }
  pLoggerM->Log(priinfo, "RecordingTunerResult DENIED %ld", Session(proxy));
  int32_t status = kVideoErrRecordingRefused;
  // Two refusals are told apart for the proxy: the recording lost to a viewer, or no input could
  // be chosen. The second is also logged as an error.
  if (!refusedForViewer) {
    status = kVideoErrRecordingNoChoice;
    pLoggerM->Log(prierr, "RecordingTunerResult %ld DENIED due to internal error", Session(proxy));
  }
  if (proxy) proxy->Notify(kCodeRecordingRefused, nullptr, status);
}

// A grant only ties the proxy to the input; tuning is left as it is. An exclusive hold on that
// input ends first.
void TvVideoGuts::TuneawayTunerResult(TvVideoProxy* proxy, InputState* input) {
  if (input) {
    pLoggerM->Log(priinfo, "TuneawayTunerResult ALLOWED %ld", Session(proxy));
    if (input->GetExclusiveHolder()) input->ReleaseExclusive();
    input->AssociateProxy(proxy);
    if (proxy) proxy->Notify(kCodeTuneawayGranted, nullptr, 0);
    return;
  }
  pLoggerM->Log(priinfo, "TuneawayTunerResult DENIED %ld", Session(proxy));
  if (proxy) proxy->Notify(kCodeTuneawayRefused, nullptr, kVideoErrRefused);
}

void TvVideoGuts::ChooseExclusive(TvVideoProxy* proxy, int32_t input) {
  if (pPolicyM) pPolicyM->ExclusiveTunerRequest(proxy, input);
}

// Here n is -1 for a refusal, kVideoAnyInput for the whole set of enabled inputs, or the index of
// a single input. The refusal is tested first, so kVideoAnyInput must keep a value other than -1.
// A grant sends no event from here.
void TvVideoGuts::ExclusiveTunerResult(TvVideoProxy* proxy, int32_t n) {
  if (n == -1) {
    pLoggerM->Log(priinfo, "ExclusiveTunerResult DENIED %ld", Session(proxy));
    if (proxy) proxy->Notify(kCodeExclusiveRefused, nullptr, kVideoErrRefused);
    return;
  }
  pLoggerM->Log(priinfo, "ExclusiveTunerResult ALLOWED %ld", Session(proxy));
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    InputState* input = AsInput(inputsM[id]);
    if (input->GetState() == kInputDisabled || (n != kVideoAnyInput && id != n)) continue;
    // The old holder goes, the tuner is idled and the remaining proxies are cleared before the new
    // holder is attached, so that the clearing cannot take the new holder off again.
    if (input->GetExclusiveHolder()) input->ReleaseExclusive();
    input->IdleTuner();
    input->UnassociateAllProxies();
    input->AttachExclusive(proxy);
  }
}

// The output is found by the proxy's output id and not by association, so a proxy that is not yet
// on the output can start playback. Without an output the error is only returned; later failures
// are also sent as an event.
int32_t TvVideoGuts::PlayRecording(TvVideoProxy* proxy, DbObjId recording, ZelTime start, int32_t a, int32_t loop) {
  pLoggerM->Log(priinfo, "PlayRecording for Proxy %ld", Session(proxy));
  OutputState* output = GetOutputState(proxy ? proxy->GetOutputId() : kVideoNoOutput);
  if (!output) return kVideoErrNoPosition;
  int32_t status = output->PlayRecording(proxy, recording, start, a, loop);
  if (status == 0) {
    // 100 is normal speed and 0 is pause. Setting it here keeps a speed left over from earlier
    // playback from carrying into this recording.
    if (pMediaManagerM) pMediaManagerM->SetPlaySpeed(100, output->GetOutputId());
    if (proxy) proxy->Notify(kCodePlayRecordingStarted, nullptr, 0);
  } else if (proxy) {
    proxy->Notify(kCodePlayRecordingFailed, nullptr, status);
  }
  return status;
}

// Follows the same steps as PlayRecording, with events of its own. The proxy has stored clipStart
// before this call, because tag lookup needs it later.
int32_t TvVideoGuts::PlayClip(TvVideoProxy* proxy, DbObjId recording, ZelTime clipStart, ZelTime b, ZelTime c,
                              int32_t loop) {
  pLoggerM->Log(priinfo, "PlayClip for Proxy %ld", Session(proxy));
  OutputState* output = GetOutputState(proxy ? proxy->GetOutputId() : kVideoNoOutput);
  if (!output) return kVideoErrNoPosition;
  int32_t status = output->PlayClip(proxy, recording, clipStart, b, c, loop);
  if (status == 0) {
    if (pMediaManagerM) pMediaManagerM->SetPlaySpeed(100, output->GetOutputId());
    if (proxy) proxy->Notify(kCodePlayClipStarted, nullptr, 0);
  } else if (proxy) {
    proxy->Notify(kCodePlayClipFailed, nullptr, status);
  }
  return status;
}

// Sends no event and leaves the speed alone; the caller learns of a failure from the returned
// status.
int32_t TvVideoGuts::PlayLoopset(TvVideoProxy* proxy, ZelCoreArray* segments, ZelCoreArray* followOn,
                                 int32_t value) {
  OutputState* output = GetOutputState(proxy ? proxy->GetOutputId() : kVideoNoOutput);
  if (!output) return kVideoErrNoPosition;
  return output->PlayLoopset(proxy, segments, followOn, value);
}

// Returns 1 when the viewer was moved, and 0, with nothing changed, when there is no current
// input, no tuning on it or no next input.
int32_t TvVideoGuts::RotateCurrentInput(TvVideoProxy* proxy) {
  pLoggerM->Log(priinfo, "RotateCurrentInput for Proxy %ld", Session(proxy));
  InputState* first = FindInputForProxy(proxy);
  InputState* next = first ? NextInput(first) : nullptr;
  if (!first || !first->GetTuningData() || !next) return 0;
  ref<TuningData> tuning = first->GetTuningData();
  // Only an idle input is tuned to the viewer's channel. A busy one keeps its own channel, and the
  // viewer then gets what that input is on.
  if (next->GetState() == kInputIdle) next->StartCaching(proxy, tuning, 4);
  first->UnassociateProxy(proxy);
  next->AttachProxyForOutput(proxy, 0);
  return 1;
}

// Starts the next input on the viewer's channel if it is idle, then reports on it. A busy input is
// reported without being retuned.
void TvVideoGuts::TuneOtherInput(TvVideoProxy* proxy, ref<ZelCore>* showing, int32_t* recording) {
  InputState* first = FindInputForProxy(proxy);
  InputState* next = first ? NextInput(first) : nullptr;
  if (first && next && next->GetState() == kInputIdle) {
    ref<TuningData> tuning = first->GetTuningData();
    next->StartCaching(proxy, tuning, 4);
  }
  GetOtherInputInfo(proxy, showing, recording);
}

// Both results are cleared first, so a caller gets null and 0 when the proxy has no input or there
// is no other one.
void TvVideoGuts::GetOtherInputInfo(TvVideoProxy* proxy, ref<ZelCore>* showing, int32_t* recording) {
  *showing = nullptr;
  *recording = 0;
  InputState* first = FindInputForProxy(proxy);
  InputState* next = first ? NextInput(first) : nullptr;
  if (!first || !next) return;
  ref<DbShowing> current;
  next->GetOnNow()->GetShowing(&current);
  *showing = current.get();
  *recording = next->GetRecordingProxy() != nullptr;
}

InputState* TvVideoGuts::FindPendingInput(TvVideoProxy* proxy) {
  // The policy is called before the lookup, so that an answer it settles by default is already in
  // place when the input is searched for.
  if (pPolicyM) pPolicyM->ResolveByDefault(proxy);
  InputState* input = FindInputForProxy(proxy);
  return input && input->GetPendingProxy() == proxy ? input : nullptr;
}

// Returns 0 whether or not a cache can be converted; the caller must look at liveCache, which
// stays null when none fits. A fit means that the input is in live cache state and already tuned
// to what the pending recording wants.
int32_t TvVideoGuts::CheckConvertCache(TvVideoProxy* proxy, DbObjId* liveCache) {
  *liveCache = DbNullObjId;
  InputState* input = FindPendingInput(proxy);
  if (!input) return kVideoErrNotExpectedProxy;
  if (input->GetState() == kInputLiveCache && input->FIsTunedTo(input->GetPendingTuningData())) {
    // StartRecordingConvertCache refuses to run without this mark, so the check has to come before
    // the conversion.
    input->SetTakeOverMark(1);
    *liveCache = input->GetLiveCacheId();
  }
  return 0;
}

int32_t TvVideoGuts::StartRecording(TvVideoProxy* proxy, int32_t streamFileId, int32_t value) {
  InputState* input = FindPendingInput(proxy);
  if (!input) return kVideoErrNotExpectedProxy;
  pLoggerM->Log(priinfo, "StartRecording %ld", Session(proxy));
  if (input->GetExclusiveHolder()) input->ReleaseExclusive();
  // The input takes a list of files; a recording started here begins with just one.
  ZelArray files(pPoolM, kOwnerExecutive);
  files.Append(static_cast<uint32_t>(streamFileId));
  return input->StartRecording(files, value);
}

int32_t TvVideoGuts::StartRecordingConvertCache(TvVideoProxy* proxy, DbObjId liveCache, int32_t value) {
  pLoggerM->Log(priinfo, "StartRecordingConvertCache %ld", Session(proxy));
  InputState* input = FindPendingInput(proxy);
  if (!input || !input->GetTakeOverMark()) return kVideoErrNotExpectedProxy;
  return input->StartRecordingConvertCache(value, liveCache);
}

// Takes the first input that has no cache keeper. With two inputs, once input 0 reports a keeper,
// the next call gets input 1.
int32_t TvVideoGuts::AssociateWithLiveCache(TvVideoProxy* proxy, DbObjId liveCache) {
  pLoggerM->Log(priinfo, "AsociateWithLiveCache %ld", Session(proxy));
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    InputState* input = AsInput(inputsM[id]);
    if (input->GetMaintainCacheProxy()) continue;
    input->AssociateProxy(proxy);
    input->SetLiveCacheId(liveCache);
    return 0;
  }
  // Every input keeps a live cache already: no input serves this one.
  return kVideoErrNoInput;
}

int32_t TvVideoGuts::AddStreamFile(TvVideoProxy* proxy, int32_t streamFileId) {
  InputState* input = FindInputForProxy(proxy);
  if (!input) return kVideoErrNoInput;
  // The session type decides where the file goes: a cache keeper adds a live file, types 7 to 14
  // add a recording file, and others add nothing and return 0. That range is wider than the one in
  // IsCaptureType and also rests on the numeric values.
  int32_t type = proxy->GetSessionType();
  if (!pMediaManagerM) return 0;
  if (type == kSessionMaintainCache) return pMediaManagerM->AddLiveFile(streamFileId, input->GetInputId());
  if (type >= 7 && type <= 14) return pMediaManagerM->AddRecordFile(streamFileId, input->GetInputId());
  return 0;
}

void TvVideoGuts::RecordingStopPending(TvVideoProxy* proxy) {
  InputState* input = FindInputForProxy(proxy);
  if (!input || input->GetRecordingProxy() != proxy) return;
  pLoggerM->Log(priinfo, "RecordingStopPending %ld", Session(proxy));
  input->fRecordingStopPendingM = 1;
}

// Turns a pending recording into plain viewing: the pending state is cancelled and its channel
// goes to the first live viewer found on an enabled input.
int32_t TvVideoGuts::PerformPendingWatchOnlyPPV(TvVideoProxy* proxy) {
  InputState* input = FindInputForProxy(proxy);
  if (!input || input->GetPendingProxy() != proxy) return kVideoErrNotExpectedProxy;
  pLoggerM->Log(priinfo, "PerformPendingWatchOnlyPPV %ld", Session(proxy));
  // Kept in a reference of its own, because cancelling may drop the one held by the input.
  ref<TuningData> kept = input->GetPendingTuningData();
  input->CancelPendingRecording();
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    InputState* candidate = AsInput(inputsM[id]);
    if (candidate->GetState() == kInputDisabled) continue;
    if (TvVideoProxy* watch = candidate->GetProxyOfType(kSessionWatchLive)) {
      ref<TvVideoProxy> hold = watch;
      RequestChannelChange(watch, kept);
      return 0;
    }
  }
  // With nobody watching live there is no proxy to retune, so the channel is only noted as the
  // current tuning.
  SetCurrentTuningData(kept);
  return 0;
}

// Does nothing unless the proxy is the recorder on its input. Afterwards the input caches the
// previous tuning for capture sessions, or the policy's fallback for others; with neither, the
// tuner goes idle.
void TvVideoGuts::StopRecording(TvVideoProxy* proxy, int32_t mode) {
  InputState* input = FindInputForProxy(proxy);
  if (!input || input->GetRecordingProxy() != proxy) return;
  pLoggerM->Log(priinfo, "StopRecording %ld", Session(proxy));
  ref<TuningData> next;
  if (IsCaptureType(proxy->GetSessionType()))
    next = pPreviousTuningDataM;
  else if (pPolicyM)
    next = pPolicyM->GetRecordingFallback(input);
  if (next)
    input->StartCaching(nullptr, next, mode);
  else
    input->IdleTuner();
}

// The proxy here is the viewer, and the recorder is looked up on the viewer's input. It is held in
// a reference because stopping may drop the input's own.
void TvVideoGuts::StopRecordingFromWatchLive(TvVideoProxy* proxy) {
  InputState* input = FindInputForProxy(proxy);
  if (!input || !input->GetRecordingProxy()) return;
  ref<TvVideoProxy> recorder = input->GetRecordingProxy();
  int32_t type = recorder->GetSessionType();
  // For these two session types, an output playing the recording is first moved to live. If none
  // was moved, that is logged and the recording is stopped all the same.
  if (type == kSessionRecordingFuzzy || type == kSessionDataCapturePlanY) {
    DbObjId recording = input->GetRecordingId();
    if (!ReleaseRecording(recording))
      pLoggerM->Log(priinfo, "StopRecordingFromWatchLive: Failed to release recording %ld",
                    static_cast<long>(recording.idFile));
  }
  StopRecording(recorder, 0);
}

// Returns 1 after moving the first output that plays this recording and has an input to show. 0
// means nothing was moved, which includes the ordinary case that nobody was playing it.
int32_t TvVideoGuts::ReleaseRecording(DbObjId recording) {
  if (recording == DbNullObjId) return 0;
  for (int32_t id = 0; id < outputsM.Count(); id++) {
    OutputState* output = static_cast<OutputState*>(outputsM[id].get());
    InputState* shown = output->GetInputShown();
    if (output->GetPlayingRecording() == recording && shown) {
      pLoggerM->Log(priinfo, "ReleaseRecording: Catching up to live on input %ld",
                    static_cast<long>(shown->GetInputId()));
      output->PlayLive(nullptr, shown, 4);
      return 1;
    }
  }
  return 0;
}

// Takes the guts lock itself, unlike its neighbours here, and goes on through the remaining inputs
// after a match.
void TvVideoGuts::StopRecordingById(DbObjId recording) {
  TvVideoLocker hold(this);
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    InputState* input = AsInput(inputsM[id]);
    if (input->GetRecordingProxy() && input->GetRecordingId() == recording) {
      ref<TvVideoProxy> recorder = input->GetRecordingProxy();
      StopRecording(recorder, 0);
    }
  }
}

void TvVideoGuts::ReloadTuners(int32_t source) {
  if (pTunerManagerM) pTunerManagerM->LoadTunersLocked();
  // Negative numbers count as -1, meaning a channel from whichever source comes first. With two
  // sources, 0 and 1 are valid; 2 is logged and also becomes -1.
  if (source < 0) source = -1;
  int32_t sources = GetNumSignalSources(pPoolM);
  if (source >= sources) {
    pLoggerM->Log(prierr, "ReloadTuners -- invalid source: %d", source);
    source = -1;
  }
  ref<DbChannelListItem> channel;
  ZelStatus status = FirstValidChannel(pPoolM, source, &channel);
  // The tuner manager's default channel is used only once setup is marked complete. Before that, a
  // failed search leaves the inputs as they are.
  if (status != 0 && TestSetupCompleteBits(kSetupCompleteBit1, 1)) {
    pLoggerM->Log(prierr, "ReloadTuners found no valid channel! err %s source %d", ZelErrorName(status), source);
    if (pTunerManagerM) channel = pTunerManagerM->GetDefaultChannel();
  }
  if (!channel) return;
  ref<TuningData> tuning = CreateTuningData(pPoolM, channel);
  for (int32_t id = 0; id < inputsM.Count(); id++) AsInput(inputsM[id])->StartCaching(nullptr, tuning, 4);
}

// Unlike ReloadTuners, this also records the channel as the current tuning before the inputs start
// on it.
void TvVideoGuts::TuneAllToDefaultChannel() {
  ref<DbChannelListItem> channel = pTunerManagerM ? pTunerManagerM->GetDefaultChannel() : nullptr;
  if (!channel) return;
  ref<TuningData> tuning = CreateTuningData(pPoolM, channel);
  SetCurrentTuningData(tuning);
  for (int32_t id = 0; id < inputsM.Count(); id++) AsInput(inputsM[id])->StartCaching(nullptr, tuning, 4);
}

// Builds new tuning data from the channel each input already has, so the channel stays while the
// data behind it is made afresh.
void TvVideoGuts::RetuneAllInputs() {
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    InputState* input = AsInput(inputsM[id]);
    ref<DbChannelListItem> channel = input->GetTuningData() ? input->GetTuningData()->GetChannel() : nullptr;
    ref<TuningData> fresh = CreateTuningData(pPoolM, channel);
    input->Retune(fresh, 1);
  }
}

int32_t TvVideoGuts::ReadOnlyTuner(DbChannelListItem* channel, int32_t value) {
  return pTunerManagerM ? pTunerManagerM->ReadOnlyTuner(channel, value) : 0;
}

void TvVideoGuts::ActivateStream(int32_t value, int32_t output) {
  if (pMediaManagerM) pMediaManagerM->ActivateStream(value, output);
}
