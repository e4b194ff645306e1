// The video manager's core: creation, the input and output lists, session
// ids and the proxy table, the current channel, the status text and dump.
#include "video/videomanager.h"

#include <time.h>

#include <cstdarg>
#include <cstdlib>
#include <initializer_list>

#include "db/cache/lists/dbchannellist.h"
#include "db/config/dbsetupavconfig.h"
#include "db/schema/dbshowing.h"
#include "graphics/resourcemanager.h"
#include "input/tuningdata.h"
#include "media/clips/mediaglobals.h"
#include "media/clips/momglobals.h"
#include "media/clips/onnow.h"
#include "media/sound/tvsoundplayer.h"
#include "mfs/fsfile.h"
#include "mfs/tmtrans.h"
#include "runtime/hwcap.h"
#include "runtime/mempool.h"
#include "runtime/zeldumper.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelthread.h"
#include "video/outputstate.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "video/satvideomanager.h"
#include "video/medialink.h"
#include "video/tunerlink.h"
#include "video/tunerpolicy.h"
#include "video/videolinks.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

// The constructor makes this many OutputState objects and nothing adds more here, so every loop
// over outputsM below runs at most once. The loops still index by id, which keeps them right if
// the number grows.
constexpr int32_t kOutputCount = 1;
constexpr int32_t kFocusTimeoutResource = 0x180038;
constexpr int32_t kOtherTimeoutResource = 0x180039;

// These three casts are unchecked. Each may be given only an element of its own collection:
// proxiesM, inputsM or outputsM.
TvVideoProxy* AsProxy(ZelCore* core) { return static_cast<TvVideoProxy*>(core); }
InputState* AsInput(ZelCore* core) { return static_cast<InputState*>(core); }
OutputState* AsOutput(ZelCore* core) { return static_cast<OutputState*>(core); }

int32_t ConfiguredTunerCount() {
  // One tuner is the answer if GetTunerCount leaves the variable untouched.
  int32_t count = 1;
  GetTunerCount(&count);
  return count;
}

// "%d", "%d-%d" or "???" of a channel number word.
void ChannelText(char* out, size_t size, const DbChannelListItem* item) {
  if (!item) {
    snprintf(out, size, "NULL");
    return;
  }
  int32_t n = static_cast<int32_t>(item->GetNumber());
  // The test for -1 has to precede the sign test, because -1 is negative too and would print as a
  // pair. In any other negative word the low 16 bits are the first number and the next 15 bits the
  // second: 0x80020005 gives "5-2". A plain 7 gives "7".
  if (n == -1)
    snprintf(out, size, "???");
  else if (n < 0)
    snprintf(out, size, "%d-%d", n & 0xFFFF, (n >> 16) & 0x7FFF);
  else
    snprintf(out, size, "%d", n & 0xFFFF);
}

__attribute__((format(printf, 4, 5))) void Appendf(char* buf, size_t size, size_t* used, const char* format, ...) {
  // After a cut text *used can lie beyond the buffer, and size - *used would then wrap to a huge
  // unsigned value. This test turns later calls into no-ops instead.
  if (*used >= size) return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf + *used, size - *used, format, args);
  va_end(args);
  // vsnprintf answers the length it wanted, not what it wrote. With size 2048 and *used 2040, a
  // 20-character text stores 7 characters and the terminator, and *used becomes 2060, which marks
  // the buffer as full.
  if (n > 0) *used += static_cast<size_t>(n);
}

}  // namespace

// --- the interface ---

TvVideoManager::VideoStatus::VideoStatus(ZelMempool* pool)
    : ZelCore(kOwnerExecutive),
      nInputM(0),
      nTunerM(0),
      recordedChannelsM(pool),
      recordedShowingsM(pool),
      tuningDataM(pool, kOwnerExecutive) {
  // The text starts as an empty string object, not null, until GetVideoStatus replaces it.
  pTextM = new (pool) ZelString("");
}

TvVideoManager::VideoStatus::~VideoStatus() = default;

TvVideoManager::TvVideoManager(EvtPipeControl* control) : EvtPipeElem(control, "TvVideoManager") {}

TvVideoManager::~TvVideoManager() = default;

void TvVideoManager::StopSecondaryThread() {
  // Event 2 is among the types Initialize subscribes to. It is queued before the base class ends
  // the thread, and only if there is a thread to receive it.
  if (SecondaryThread()) SendToSelf(EvtEvent::Make(2));
  EvtPipeElem::StopSecondaryThread();
}

// --- the guts ---

TvVideoGuts::TvVideoGuts(ZelMempool* pool, EvtPipeControl* graph, int32_t createMedia)
    : TvVideoManager(graph),
      pMediaManagerM(nullptr),
      pTunerManagerM(nullptr),
      pMediaPoolM(nullptr),
      proxiesM(pool, kOwnerExecutive),
      inputsM(pool, kOwnerExecutive),
      outputsM(pool, kOwnerExecutive),
      nLastSessionIdM(1),
      pLockM(nullptr),
      fTunersStartedM(0),
      nFocusActiveTimeoutM(0),
      nOtherActiveTimeoutM(0),
      nTuneSequenceM(0),
      nCreationStampM(ZelReadTimeBase()),
      nLastHeartbeatEndM(nCreationStampM),
      fOutputSwitchM(0),
      pPoolM(pool),
      pGraphM(graph),
      nSettleWaitMsM(2000),
      pOwnTunerLinkM(nullptr),
      pOwnMediaLinkM(nullptr),
      fStandbyM(0),
      fDeferGrabsM(0) {
  // The lock has to exist before the locker on the next line can take it. The destructor deletes
  // it as its last step.
  pLockM = new (pool) ZelLockUnshared();
  TvVideoLocker hold(this);
  ZelLogger* logger = new (pool) ZelLogger();
  logger->nDefaultLevelM = priinfo;
  logger->pNameM = new (pool) ZelString("VideoGuts");
  pLoggerM = logger;
  // The media manager comes with its link (SetLinks); the tuner manager is
  // the guts' own. Without media creation (tests) both are installed.
  if (createMedia) {
    pPipeControlM = graph;
    // The box media comes before the tuner manager, which is handed pOwnMediaLinkM when it is
    // made. Where FBoxMedia() is false that pointer is still null from the initialiser list, and
    // the tuner manager gets null.
    if (FBoxMedia()) CreateBoxMedia();
    TunerManager* tuner = new (pool) TunerManager(graph, static_cast<TvMediaManagerLink*>(pOwnMediaLinkM));
    pOwnTunerLinkM = new (pool) TvTunerManagerLink(tuner);
    pTunerManagerM = pOwnTunerLinkM;
  }
  // Each output's id equals its index in outputsM. GetOutputState and the Find methods count on
  // that, so entries must not be reordered or removed singly.
  for (int32_t id = 0; id < kOutputCount; id++) outputsM.Append(new (pool) OutputState(this, id));
  // Both stamps are read again so that they date from the end of construction, leaving out the
  // time spent making the managers.
  nCreationStampM = ZelReadTimeBase();
  nLastHeartbeatEndM = nCreationStampM;
}

TvVideoGuts::~TvVideoGuts() {
  // Inputs and outputs go before the managers they work with. Proxies still registered at this
  // point are dumped to stdout before the table is emptied, which shows who kept a session open.
  inputsM.SetCount(0);
  outputsM.SetCount(0);
  if (!proxiesM.IsEmpty()) {
    ZelDumper out(stdout);
    for (proxiesM.First(); proxiesM.IsValid(); proxiesM.Next()) AsProxy(proxiesM.Current())->Dump(&out);
  }
  proxiesM.RemoveAll();
  pLoggerM = nullptr;
  pFocusInputM = nullptr;
  pCurrentTuningDataM = nullptr;
  pPreviousTuningDataM = nullptr;
  pPolicyM = nullptr;
  ReleaseManagers();
  pPipeControlM = nullptr;
  delete pLockM;
}

// Runs from ShutdownVideoManager and again from the destructor. The tuner link is cleared once
// destroyed, so the second run skips that part.
void TvVideoGuts::ReleaseManagers() {
  if (pOwnTunerLinkM) {
    // pTunerManagerM may point to a link installed from outside, which the guts do not own. It is
    // cleared only when it is the link about to be destroyed.
    if (pTunerManagerM == pOwnTunerLinkM) pTunerManagerM = nullptr;
    // The link was made with the pool's placement new, so it is destroyed by hand and its memory
    // returned to the same pool. The virtual destructor reaches the derived class.
    pOwnTunerLinkM->~TvVideoTunerLink();
    operator delete(pOwnTunerLinkM, pPoolM);
    pOwnTunerLinkM = nullptr;
  }
  // The media side goes last because the tuner manager was given its link at construction.
  DestroyBoxMedia();
}

void TvVideoGuts::SettleWait() {
  if (nSettleWaitMsM <= 0) return;
  // The milliseconds are split into seconds and nanoseconds: 2500 becomes 2 s and 500000000 ns.
  // nanosleep writes the time left back into t, so a sleep broken by a signal resumes for the
  // remainder only.
  struct timespec t = {nSettleWaitMsM / 1000, (nSettleWaitMsM % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

int32_t TvVideoGuts::DigitalTunerCount() {
  // Static and without the lock, since CreateVideoManager asks for this before any guts exist. The
  // object therefore comes from the current thread's pool, not from pPoolM.
  ref<ZelHwCap> hw = new (ZelThread::CurrentPool()) ZelHwCap();
  return hw->GetDigitalTunerCount();
}

void TvVideoGuts::CreateInputs() {
  TvVideoLocker hold(this);
  int32_t count;
  // INPUT_COUNT replaces the hardware's count. atoi turns text that is not a number into 0, which
  // leaves the manager with no inputs.
  if (const char* env = getenv("INPUT_COUNT")) {
    count = atoi(env);
  } else {
    ref<ZelHwCap> hw = new (pPoolM) ZelHwCap();
    count = hw->GetAnalogTunerCount();
  }
  // As with the outputs, id and index must agree: GetInputState and NextInput both turn an id into
  // an index.
  for (int32_t id = 0; id < count; id++) inputsM.Append(new (pPoolM) InputState(this, id));
  EnableInputs();
}

void TvVideoGuts::EnableInputs() {
  int32_t tuners = ConfiguredTunerCount();
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    InputState* input = AsInput(inputsM[id]);
    // Inputs are matched to tuners by position. With two inputs and one configured tuner, input 0
    // is enabled if it was disabled, and input 1 is disabled. An input within the count that is
    // already in use keeps its state, so calling this again does not disturb it.
    if (id >= tuners)
      input->DisableTuner();
    else if (input->GetState() == kInputDisabled)
      input->EnableTuner();
  }
  // Sent on every call, even when no input changed.
  Send(EvtEvent::Make(23, 18));
}

void TvVideoGuts::Initialize(const ZelArray& files, ZelTime start) {
  TvVideoLocker hold(this);
  if (pMediaManagerM) {
    // A failure here is only logged. The outputs, timeouts, thread and subscriptions are still set
    // up, so the manager runs on even without a working live cache.
    int32_t status = pMediaManagerM->Initialize(files, start);
    if (status != 0)
      pLoggerM->LogIdent("TvVideoGuts", "Error initializing media manager = %s", ZelErrorName(status));
    // Only asked for where there are digital tuners. An aspect ratio value of 1 gives flag 0,
    // every other value gives 1.
    if (DigitalTunerCount() > 0) pMediaManagerM->SetWideScreen(GetAspectRatio() != 1);
    pMediaManagerM->StartOutputs();
  }
  if (pTunerManagerM && pMediaManagerM && pTunerManagerM->Element() && pMediaManagerM->Element() && Control())
    Control()->Connect(pTunerManagerM->Element(), pMediaManagerM->Element());
  nFocusActiveTimeoutM = RmGetInteger(kFocusTimeoutResource);
  nOtherActiveTimeoutM = RmGetInteger(kOtherTimeoutResource);
  // One environment value overrides both timeouts, so it has to be read after the resources.
  if (const char* env = getenv("ACTIVE_TIMEOUT")) nFocusActiveTimeoutM = nOtherActiveTimeoutM = atoi(env);
  StartSecondaryThread("TvVideoManager", 0);
  // Among these, 2 is the event StopSecondaryThread sends, 22 the heartbeat, 72 a finished tune
  // and 73 a conflict question. A type missing from this list does not reach the guts by
  // subscription.
  for (int32_t type : {22, 2, 80, 32, 72, 73, 75, 78, 44, 65}) Subscribe(type);
  SetTickInterval(100);
}

void TvVideoGuts::LoadTuners() {
  TvVideoLocker hold(this);
  if (pTunerManagerM) pTunerManagerM->LoadTunersLocked();
}

void TvVideoGuts::StartTuners() {
  TvVideoLocker hold(this);
  // From here on GetCurrentChannelLocked answers a channel; before, it answers null.
  fTunersStartedM = 1;
  if (pTunerManagerM) pTunerManagerM->LoadTunersLocked();
  // This connection brings the tuner manager's events, such as 72 for a finished tune, to the
  // guts.
  if (pTunerManagerM && pTunerManagerM->Element() && Control()) Control()->Connect(pTunerManagerM->Element(), this);
  // The cached tuning is dropped so that GetCurrentTuningData below asks the freshly loaded tuner
  // manager for its start channel instead of answering an older choice.
  pCurrentTuningDataM = nullptr;
  pPreviousTuningDataM = nullptr;
  ref<TuningData> current = GetCurrentTuningData();
  // With no start or default channel there is nothing to tune, and the inputs do not begin
  // caching.
  if (!current) return;
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    InputState* input = AsInput(inputsM[id]);
    if (input->GetState() == kInputDisabled) continue;
    // The tuners were loaded afresh: whatever an input was asked to tune
    // before (a viewer quicker than the start, whose grab found no tuner)
    // is tuned by none of them, so caching grabs the tuner again.
    input->SetTuningData(nullptr);
    input->StartCaching(nullptr, current, 0);
  }
}

void TvVideoGuts::SetTunerCallbacks(TunerManager::QualityFn quality, TunerManager::ResolutionFn resolution,
                                    TunerManager::BitRateFn bitRate, TunerManager::FilterFn filter) {
  TvVideoLocker hold(this);
  if (pTunerManagerM) pTunerManagerM->SetCallbacks(quality, resolution, bitRate, filter);
}

void TvVideoGuts::SetParentalControlsCallbacks(TvOutputCheckFn output, TvInputCheckFn input) {
  TvVideoLocker hold(this);
  // The checks go only to inputs and outputs that exist now. Inputs created later do not receive
  // them, so this call has to follow the creation of the inputs.
  for (int32_t id = 0; id < inputsM.Count(); id++) AsInput(inputsM[id])->SetInputCheck(input);
  for (int32_t id = 0; id < outputsM.Count(); id++) AsOutput(outputsM[id])->SetOutputCheck(output);
}

void TvVideoGuts::SetUserSource(ZelCore* device) {
  TvVideoLocker hold(this);
  if (pMediaManagerM) pMediaManagerM->SetUserSource(device);
  if (pTunerManagerM) pTunerManagerM->SetIrDevice(device);
}

void TvVideoGuts::SetPolicy(int32_t type) {
  TvVideoLocker hold(this);
  pLoggerM->Log(priinfo, "Setting policy to %s", GetVideoPolicyTypeName(type));
  ref<TvVideoPolicy> policy = CreateTvVideoPolicy(type, this);
  // When no policy can be made for the type, the one in force stays.
  if (policy) pPolicyM = policy;
}

int32_t TvVideoGuts::GetPolicyType() {
  TvVideoLocker hold(this);
  return pPolicyM ? pPolicyM->GetPolicyType() : -1;
}

ref<TvVideoPolicy> TvVideoGuts::GetPolicy() const { return pPolicyM; }

void TvVideoGuts::SetMediaManagerHook(ZelCore* object) {
  TvVideoLocker hold(this);
  if (pMediaManagerM) pMediaManagerM->SetHook(object);
}

int32_t TvVideoGuts::CloseOutRecordingFile(int32_t streamFileId, int32_t* keptMs) {
  TvVideoLocker hold(this);
  // Cleared first, so the caller reads 0 rather than an unset value when there is no media manager
  // and the call is refused.
  if (keptMs) *keptMs = 0;
  return pMediaManagerM ? pMediaManagerM->CloseOutRecordingFile(streamFileId, keptMs) : kVideoErrRefused;
}

// Builds a snapshot under the lock. Each input adds one stretch of text, for example "Input 0:
// <mode>* 5 FOCUS (12/34) || ", where the star means an active user, 5 is the channel and 12/34
// the object id of the showing on that output.
ref<TvVideoManager::VideoStatus> TvVideoGuts::GetVideoStatus(ZelMempool* pool) {
  TvVideoLocker hold(this);
  ref<VideoStatus> status = new (pool) VideoStatus(pool);
  status->nInputM = inputsM.Count();
  status->nTunerM = ConfiguredTunerCount();
  char text[2048] = "";
  size_t used = 0;
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    InputState* input = AsInput(inputsM[id]);
    TuningData* tuning = input->GetTuningData();
    ref<DbChannelListItem> item = tuning ? tuning->GetChannel() : nullptr;
    if (tuning) status->tuningDataM.Append(tuning);
    // The channel and the showing are each added only when found, so the two lists can differ in
    // length. Entries at the same index need not belong to the same input.
    if (input->GetState() == kInputRecording) {
      if (item) status->recordedChannelsM.Append(item->GetChannelRef());
      ref<DbShowing> showing;
      input->GetOnNow()->GetShowing(&showing);
      if (showing) status->recordedShowingsM.Append(showing->GetObjectId());
    }
    char channel[32];
    ChannelText(channel, sizeof channel, item);
    Appendf(text, sizeof text, &used, "Input %ld: %s%s %s ", static_cast<long>(id), GetInputModeName(input->GetState()),
        input->FUserActive() ? "*" : "", channel);
    // FOCUS here means that an output is showing the input. It is not taken from pFocusInputM.
    if (OutputState* output = FindOutputShowingInput(input)) {
      Appendf(text, sizeof text, &used, "%s", "FOCUS");
      ref<DbShowing> showing;
      output->GetOnNow()->GetShowing(&showing);
      if (showing) {
        DbObjId ref = showing->GetObjectId();
        Appendf(text, sizeof text, &used, " (%ld/%ld)", static_cast<long>(ref.idFile), static_cast<long>(ref.idSubobject));
      }
    }
    Appendf(text, sizeof text, &used, "%s", " || ");
  }
  status->pTextM = new (pool) ZelString(text);
  return status;
}

ref<DbChannelListItem> TvVideoGuts::GetCurrentChannelLocked() {
  // The Locked methods of this class take the lock themselves; GetCurrentChannel and the lookups
  // further down expect it to be held already.
  TvVideoLocker hold(this);
  return fTunersStartedM ? GetCurrentChannel() : nullptr;
}

ref<TuningData> TvVideoGuts::GetCurrentTuningDataLocked() {
  TvVideoLocker hold(this);
  return GetCurrentTuningData();
}

void TvVideoGuts::GetInputTuningData(ZelCoreArray* list) {
  TvVideoLocker hold(this);
  // The caller's list is refilled from scratch. Inputs without tuning data are left out, so an
  // index in the list is not an input id.
  list->Remove(0, list->Count());
  for (int32_t id = 0; id < inputsM.Count(); id++)
    if (TuningData* t = AsInput(inputsM[id])->GetTuningData()) list->Append(t);
}

int32_t TvVideoGuts::IsRecordingPlaying(DbObjId recording) {
  TvVideoLocker hold(this);
  // A null id names no recording. Answering here keeps it from matching an output whose own
  // recording id is null.
  if (recording == DbNullObjId) return 0;
  for (int32_t id = 0; id < outputsM.Count(); id++)
    if (AsOutput(outputsM[id])->GetPlayingRecording() == recording) return 1;
  return 0;
}

int32_t TvVideoGuts::IsRecordingInProgress(DbObjId recording) {
  // Takes no lock: the caller must hold it, or use IsRecordingInProgressLocked.
  if (recording == DbNullObjId) return 0;
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    InputState* input = AsInput(inputsM[id]);
    // Both tests are needed: the id counts only while the input also has a recording proxy.
    if (input->GetRecordingProxy() && input->GetRecordingId() == recording) return 1;
  }
  return 0;
}

int32_t TvVideoGuts::IsRecordingInProgressLocked(DbObjId recording) {
  TvVideoLocker hold(this);
  return IsRecordingInProgress(recording);
}

int32_t TvVideoGuts::IsAnyInputRecording() {
  TvVideoLocker hold(this);
  for (int32_t id = 0; id < inputsM.Count(); id++)
    if (AsInput(inputsM[id])->GetState() == kInputRecording) return 1;
  return 0;
}

void TvVideoGuts::ForceOutputsBlack() {
  TvVideoLocker hold(this);
  for (int32_t id = 0; id < outputsM.Count(); id++) AsOutput(outputsM[id])->ForceBlack();
}

void TvVideoGuts::OutputSwitchOn() {
  TvVideoLocker hold(this);
  // The flag is kept even when there is no media manager to pass it to.
  fOutputSwitchM = 1;
  if (pMediaManagerM) pMediaManagerM->SetOutputSwitch(1);
}

void TvVideoGuts::OutputSwitchOff() {
  TvVideoLocker hold(this);
  fOutputSwitchM = 0;
  if (pMediaManagerM) pMediaManagerM->SetOutputSwitch(0);
}

void TvVideoGuts::BlankAllOutputs() {
  TvVideoLocker hold(this);
  for (int32_t id = 0; id < outputsM.Count(); id++) AsOutput(outputsM[id])->BlankOutput(id);
}

void TvVideoGuts::EnterStandby() {
  TvVideoLocker hold(this);
  fStandbyM = 1;
  if (auto* sound = static_cast<TvSoundPlayer*>(pSoundPlayerM.get())) sound->SetEffectsMuted(1);
  CatchUpPausedLive();
  for (int32_t id = 0; id < outputsM.Count(); id++) AsOutput(outputsM[id])->BlankOutput(id);
  // The decoders power down as well, whatever their outputs play: a
  // television's screen is dark in standby.
  if (pMediaManagerM) pMediaManagerM->SetStandby(1);
}

// A box woken from standby shows live television, not a picture paused
// hours before: a paused live output catches up to the live end and plays
// (before it is blanked), and no input keeps its pause for the next play.
void TvVideoGuts::CatchUpPausedLive() {
  for (int32_t id = 0; id < outputsM.Count(); id++) {
    OutputState* output = AsOutput(outputsM[id]);
    InputState* shown = output->GetInputShown();
    if (output->GetMode() == kOutputPlayLive && shown && shown->GetPausedFlag()) output->PlayLive(nullptr, shown, 4);
  }
  for (int32_t i = 0; i < inputsM.Count(); i++) static_cast<InputState*>(inputsM[i].get())->SetPausedFlag(0);
}

void TvVideoGuts::LeaveStandby() {
  TvVideoLocker hold(this);
  fStandbyM = 0;
  // The picture comes back with the next play on each output.
  if (auto* sound = static_cast<TvSoundPlayer*>(pSoundPlayerM.get())) sound->SetEffectsMuted(0);
  if (pMediaManagerM) pMediaManagerM->SetStandby(0);
}

void TvVideoGuts::DumpLocked(ZelDumper* dumper) {
  TvVideoLocker hold(this);
  dumper->Begin("videoMgr");
  dumper->DumpInt("nProxy", proxiesM.Count());
  dumper->DumpInt("fStandbyM", fStandbyM);
  int32_t i = 0;
  // The table keeps its own iteration position, so nothing called in this loop may iterate over
  // proxiesM as well. The number in the name is the position in this walk, not the session id.
  for (proxiesM.First(); proxiesM.IsValid(); proxiesM.Next(), i++) {
    char name[24];
    snprintf(name, sizeof name, "proxy%d", i);
    dumper->Begin(name);
    AsProxy(proxiesM.Current())->Dump(dumper);
    dumper->End();
  }
  dumper->DumpInt("nInput", inputsM.Count());
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    char name[24];
    snprintf(name, sizeof name, "input%d", id);
    dumper->Begin(name);
    AsInput(inputsM[id])->Dump(dumper);
    dumper->End();
  }
  dumper->DumpInt("nOutput", outputsM.Count());
  for (int32_t id = 0; id < outputsM.Count(); id++) {
    char name[24];
    snprintf(name, sizeof name, "output%d", id);
    dumper->Begin(name);
    AsOutput(outputsM[id])->Dump(dumper);
    dumper->End();
  }
  dumper->End();
  if (pMediaManagerM) {
    dumper->Begin("mediaMgr");
    pMediaManagerM->Dump(dumper);
    dumper->End();
  }
}

void TvVideoGuts::SetMediaInt(int32_t value) {
  // The media side keeps it and does not act on it (the hidden-mode flag).
  TvVideoLocker hold(this);
  // The value goes to the MOMGlobals registry, not through the media link, and is dropped if that
  // registry does not exist.
  ref<MOMGlobals> globals;
  GetMOMGlobals(&globals);
  if (globals) globals->SetVideoManagerValue(static_cast<uint32_t>(value));
}

void TvVideoGuts::SetInterfaceThread(ZelThread* thread) {
  TvVideoLocker hold(this);
  if (pMediaManagerM) pMediaManagerM->SetPriorityThread(thread);
}

// --- lookups (lock held) ---

TvVideoGuts* TvVideoGuts::GetVideoGuts() {
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  if (!globals) return nullptr;
  ref<ZelCore> guts;
  globals->GetVideoGuts(&guts);
  // The registry keeps its reference while the manager is registered.
  return static_cast<TvVideoGuts*>(guts.get());
}

InputState* TvVideoGuts::GetInputState(int32_t id) {
  // The two reserved ids are legitimate and answer null silently; any other id out of range is
  // logged as an error. Callers have to test for null in both cases.
  if (id == kVideoNoInput || id == kVideoAnyInput) return nullptr;
  if (id < 0 || id >= inputsM.Count()) {
    pLoggerM->Log(prierr, "GetInputState with invalid input id of %ld", static_cast<long>(id));
    return nullptr;
  }
  return AsInput(inputsM[id]);
}

OutputState* TvVideoGuts::GetOutputState(int32_t id) {
  if (id == kVideoNoOutput) return nullptr;
  if (id < 0 || id >= outputsM.Count()) {
    pLoggerM->Log(prierr, "GetOutputState with invalid output id of %ld", static_cast<long>(id));
    return nullptr;
  }
  return AsOutput(outputsM[id]);
}

InputState* TvVideoGuts::FindInputForProxy(TvVideoProxy* proxy) {
  if (!proxy) return nullptr;
  for (int32_t id = 0; id < inputsM.Count(); id++)
    if (AsInput(inputsM[id])->FHasProxy(proxy)) return AsInput(inputsM[id]);
  return nullptr;
}

OutputState* TvVideoGuts::FindOutputForProxy(TvVideoProxy* proxy) {
  if (!proxy) return nullptr;
  for (int32_t id = 0; id < outputsM.Count(); id++)
    if (AsOutput(outputsM[id])->FHasProxy(proxy)) return AsOutput(outputsM[id]);
  return nullptr;
}

OutputState* TvVideoGuts::FindOutputShowingInput(InputState* input) {
  // An output that shows nothing answers null from GetInputShown, so a null input would otherwise
  // match it.
  if (!input) return nullptr;
  for (int32_t id = 0; id < outputsM.Count(); id++)
    if (AsOutput(outputsM[id])->GetInputShown() == input) return AsOutput(outputsM[id]);
  return nullptr;
}

int32_t TvVideoGuts::IsInputShown(int32_t id) {
  for (int32_t o = 0; o < outputsM.Count(); o++) {
    InputState* shown = AsOutput(outputsM[o])->GetInputShown();
    if (shown && shown->GetInputId() == id) return 1;
  }
  return 0;
}

InputState* TvVideoGuts::NextInput(InputState* input) {
  if (!input || inputsM.Count() == 0) return nullptr;
  // Wraps round the list: with two inputs, input 1 leads to (1 + 1) % 2 = 0. A single input leads
  // back to itself and answers null. Only this one neighbour is considered, so null also means
  // that the neighbour is disabled.
  int32_t next = (input->GetInputId() + 1) % inputsM.Count();
  InputState* candidate = AsInput(inputsM[next]);
  if (candidate == input || candidate->GetState() == kInputDisabled) return nullptr;
  return candidate;
}

int32_t TvVideoGuts::NewSessionId() {
  do {
    // Runs from 1 to 2147483647 and wraps without overflow: 5 gives 6, and 2147483647 gives 0 + 1
    // = 1. Zero and negative ids do not occur. Since the count starts at 1, the first id handed
    // out is 2. After a wrap, ids still held by a registered proxy are skipped.
    nLastSessionIdM = nLastSessionIdM % 2147483647 + 1;
  } while (proxiesM.Contains(static_cast<uint32_t>(nLastSessionIdM)));
  return nLastSessionIdM;
}

void TvVideoGuts::RegisterProxy(TvVideoProxy* proxy) {
  proxiesM.Add(static_cast<uint32_t>(proxy->GetSessionId()), proxy);
}

void TvVideoGuts::UnregisterProxy(TvVideoProxy* proxy) {
  uint32_t key = static_cast<uint32_t>(proxy->GetSessionId());
  // The test lets a proxy be unregistered when it is not in the table, for instance a second time.
  if (proxiesM.Contains(key)) proxiesM.Remove(key);
}

ref<TvVideoProxy> TvVideoGuts::LookupProxy(int32_t sessionId) {
  ref<ZelCore> found = proxiesM.Lookup(static_cast<uint32_t>(sessionId));
  return ref<TvVideoProxy>(AsProxy(found.get()));
}

void TvVideoGuts::DetachProxy(TvVideoProxy* proxy) {
  // Cuts the proxy's ties to every output and input but leaves it in proxiesM, where
  // UnregisterProxy removes it.
  for (int32_t id = 0; id < outputsM.Count(); id++) AsOutput(outputsM[id])->UnassociateProxy(proxy);
  for (int32_t id = 0; id < inputsM.Count(); id++) AsInput(inputsM[id])->UnassociateProxy(proxy);
}

void TvVideoGuts::SendEventToProxies(const EvtEvent& event) {
  // The events go out from a copy of the table. A proxy that registers or unregisters another
  // while handling its event therefore does not upset the walk, and one added meanwhile does not
  // get this event.
  ZelCoreArray list(pPoolM, kOwnerExecutive);
  for (proxiesM.First(); proxiesM.IsValid(); proxiesM.Next()) list.Append(proxiesM.Current());
  for (int32_t i = 0; i < list.Count(); i++)
    if (AsProxy(list[i])->FAcceptsEvents()) AsProxy(list[i])->SendEvent(event);
}

void TvVideoGuts::SetFocusInput(InputState* input) { pFocusInputM = input; }

InputState* TvVideoGuts::GetFocusInput() const { return AsInput(pFocusInputM.get()); }

void TvVideoGuts::AnnounceInputs() {
  for (int32_t id = 0; id < inputsM.Count(); id++) AsInput(inputsM[id])->PostSignalState();
}

// --- the current channel ---

ref<TuningData> TvVideoGuts::GetCurrentTuningData() {
  // The choice is made on first need and then kept. START_DEFAULT_CHANNEL in the environment skips
  // the start channel. If neither channel is found the field stays null, and the next call tries
  // again.
  if (!pCurrentTuningDataM && pTunerManagerM) {
    ref<DbChannelListItem> channel;
    if (!getenv("START_DEFAULT_CHANNEL")) channel = pTunerManagerM->GetStartChannel();
    if (!channel) channel = pTunerManagerM->GetDefaultChannel();
    if (channel) pCurrentTuningDataM = CreateTuningData(pPoolM, channel);
  }
  return pCurrentTuningDataM;
}

void TvVideoGuts::SetCurrentTuningData(TuningData* td) {
  if (!td) return;
  // Previous changes only when the channel does. Going from 5 to 7 makes 5 the previous one;
  // tuning 7 again replaces the current data but leaves 5, so a jump back still has somewhere to
  // go.
  if (pCurrentTuningDataM && !pCurrentTuningDataM->FSameChannel(td)) pPreviousTuningDataM = pCurrentTuningDataM;
  pCurrentTuningDataM = td;
}

ref<TuningData> TvVideoGuts::GetPreviousTuningData() const { return pPreviousTuningDataM; }

ref<DbChannelListItem> TvVideoGuts::GetCurrentChannel() {
  ref<TuningData> td = GetCurrentTuningData();
  return td ? td->GetChannel() : nullptr;
}

ref<DbChannelListItem> TvVideoGuts::GetPreviousChannel() {
  return pPreviousTuningDataM ? pPreviousTuningDataM->GetChannel() : nullptr;
}

void TvVideoGuts::UpdateCurrentChannel(InputState* input) {
  if (!input) return;
  // The tune is closed on the input that finished, but the current channel is then chosen over all
  // inputs: a shown input comes first, even when another one was tuned.
  input->TuneDone();
  input->SetTuneSequence(0);
  for (int32_t id = 0; id < inputsM.Count(); id++) {
    if (IsInputShown(id)) {
      SetCurrentTuningData(AsInput(inputsM[id])->GetTuningData());
      return;
    }
  }
  ZelCoreArray enabled(pPoolM, kOwnerExecutive);
  for (int32_t id = 0; id < inputsM.Count(); id++)
    if (AsInput(inputsM[id])->GetState() != kInputDisabled) enabled.Append(inputsM[id]);
  // Nothing is shown. With fewer than two enabled inputs there is no choice to make, and the tuned
  // one counts.
  if (enabled.Count() < 2) {
    SetCurrentTuningData(input->GetTuningData());
    return;
  }
  // Sorting puts the most recently used input first, and its tuning becomes the current one. If it
  // has none, SetCurrentTuningData ignores the null and the old value stays.
  TvVideoPolicy::SortByRecentUseDescending(&enabled);
  SetCurrentTuningData(AsInput(enabled[0])->GetTuningData());
}

// --- the process's one manager ---

namespace {
// A live cache's stream: 600 records of 128 KB, over a minute at the
// board's highest rate.
constexpr int32_t kLiveCacheKb = 600 * 128;
}  // namespace

ref<TvVideoManager> CreateVideoManager(ZelMempool* pool, EvtPipeControl* graph) {
  // The registry has to exist first, as the guts are registered in it below.
  CreateMediaGlobals();
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  ref<TvVideoGuts> guts;
  if (TvVideoGuts::DigitalTunerCount() <= 0) {
    guts = new (pool) TvVideoGuts(pool, graph, 1);
    // Registered before the inputs are made, so GetVideoManager already finds the manager while
    // they are being created.
    if (globals) globals->SetVideoManager(guts);
    guts->CreateInputs();
  } else {
    ref<TvVideoStelvixGuts> satellite = new (pool) TvVideoStelvixGuts(pool, graph, 1);
    guts = satellite.get();
    if (globals) globals->SetVideoManager(guts);
    // CreateInputs in the other branch locks for itself, while here the caller holds the lock. The
    // hold ends with this block, before SetPolicy takes the lock on its own.
    TvVideoLocker hold(guts);
    satellite->CreateStelvixInputs();
  }
  guts->SetPolicy(kTvPolicyToggle);
  return ref<TvVideoManager>(guts.get());
}

ref<TvVideoManager> GetVideoManager() {
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  if (!globals) return nullptr;
  ref<ZelCore> manager;
  globals->GetVideoManager(&manager);
  return ref<TvVideoManager>(static_cast<TvVideoManager*>(manager.get()));
}

void ShutdownVideoManager() {
  ref<TvVideoManager> manager = GetVideoManager();
  if (manager) {
    // The thread stops before the managers go, so that no event is handled against a released one.
    // ReleaseManagers is called outright because another holder's reference could put off the
    // guts' destructor.
    manager->StopThread();
    static_cast<TvVideoGuts*>(manager.get())->ReleaseManagers();
  }
  // The local references to the manager and to the registry are dropped before
  // DestroyMediaGlobals, so that this function does not keep either alive.
  manager = nullptr;
  ref<MediaGlobals> globals;
  GetMediaGlobals(&globals);
  if (globals) globals->SetVideoManager(nullptr);
  globals = nullptr;
  DestroyMediaGlobals();
}

ref<TvVideoManager> StartVideoSide(ZelMempool* pool, EvtPipeControl* graph, ZelCore* remote) {
  ref<TvVideoManager> manager = CreateVideoManager(pool, graph);
  if (remote) manager->SetUserSource(remote);
  // The live caches' streams come from the media manager; without one the
  // list stays empty and the inputs cache nothing.
  ZelArray files(pool, kOwnerExecutive);
  auto* guts = static_cast<TvVideoGuts*>(manager.get());
  // The cast on the next line is unchecked and relies on this test: only the box's own media link
  // is a TvMediaManagerLink.
  if (TvVideoGuts::FBoxMedia() && guts->GetMediaManager()) {
    MediaManager* media = static_cast<TvMediaManagerLink*>(guts->GetMediaManager())->Media();
    for (int32_t id = 0; id < guts->GetInputCount(); id++) {
      // Each input has its own transaction, so a failure costs only that input's stream. A file id
      // is listed only once its reference is committed, and the list can be shorter than the
      // number of inputs.
      TmTransaction t;
      uint32_t fsid = 0;
      if (media->CreateStream(kLiveCacheKb, &fsid) == 0 && FsFile::Ref(&t, fsid) == 0 && t.Commit() == 0)
        files.Append(fsid);
    }
  }
  ZelTime now;
  now.SetNow();
  manager->Initialize(files, now);
  // Until setup is complete the tuners stay off. The manager is still answered, but it reports no
  // current channel until StartTuners is called.
  if (FSetupComplete(1)) manager->StartTuners();
  return manager;
}
