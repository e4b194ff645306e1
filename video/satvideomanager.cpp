// The satellite receiver's video manager: card messages, the transponder
// tune, the tune-away and the channel poll.
#include "video/satvideomanager.h"

#include <sys/time.h>

#include <cstdio>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbchannellist.h"
#include "db/schema/dbshowing.h"
#include "input/tuningdata.h"
#include "media/clips/onnow.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "satellite/card/cam.h"
#include "satellite/card/camcommands.h"
#include "satellite/card/camglobals.h"
#include "satellite/card/cammsgca.h"
#include "satellite/card/cammsgppv.h"
#include "satellite/card/cammsgtune.h"
#include "satellite/card/digitaltuning.h"
#include "video/outputstate.h"
#include "video/tunerpolicy.h"
#include "video/videolinks.h"
#include "video/videoproxy.h"

namespace {

// An unchecked cast, meant for what StelvixCam returns; an empty reference gives null, so test it
// first.
Cam* CardOf(const ref<ZelCore>& cam) { return static_cast<Cam*>(cam.get()); }

// The message carries its input only as a flag, so only inputs 0 and 1 can be named.
int32_t InputOf(const CamMsg* message) { return message->GetFlag() ? 1 : 0; }

}  // namespace

// Fetched anew for each use and possibly empty. The returned reference holds the object for as
// long as the caller keeps it.
ref<ZelCore> StelvixCam() {
  ref<Cam> cam;
  GetCamGlobalsCam(&cam);
  return ref<ZelCore>(cam.get());
}

// ---- inputs

StelvixInputState::StelvixInputState(TvVideoGuts* guts, int32_t inputId)
    : InputState(guts, inputId), channelWatchM(Pool()), bootWatchM(Pool()) {}

StelvixInputState::~StelvixInputState() {
  channelWatchM.Clear();
  bootWatchM.Clear();
}

// An idle input posts its signal state on every 30th beat only, because asking for it can wait on
// the card. Nothing here runs when the base class declines the beat.
int32_t StelvixInputState::Heartbeat() {
  if (!InputState::Heartbeat()) return 0;
  if (GetState() == kInputIdle && GetHeartbeatCount() % 30 == 0) PostSignalState();
  CheckGuideObjects();
  UpdateAvProcessing();
  return 1;
}

// The card can veto the picture, but a nonzero control still leaves the answer to the base class.
// FHasAudio differs: without a veto it answers 1 and does not ask the base.
int32_t StelvixInputState::FHasVideo() {
  ref<ZelCore> cam = StelvixCam();
  if (cam && CardOf(cam)->GetInputControlA(GetInputId()) == 0) return 0;
  return InputState::FHasVideo();
}

int32_t StelvixInputState::FHasAudio() {
  ref<ZelCore> cam = StelvixCam();
  if (cam && CardOf(cam)->GetInputControlB(GetInputId()) == 0) return 0;
  return 1;
}

// Passes the showings and whether a recording is running to the input check, and hands its mode to
// the card. A failing check leaves the card's mode as it was.
void StelvixInputState::UpdateAvProcessing() {
  ref<ZelCore> cam = StelvixCam();
  TvInputCheckFn check = GetInputCheck();
  if (!cam || !check) return;
  ref<DbShowing> current, scheduled;
  if (OnNow* now = GetOnNow()) {
    now->GetShowing(&current);
    now->GetNextShowing(&scheduled);
  }
  int32_t mode = 1;
  int32_t recording = GetRecordingProxy() != nullptr ? 1 : 0;
  if (check(Pool(), current.get(), scheduled.get(), recording, &mode) == 0)
    CardOf(cam)->SetInputStateMode(GetInputId(), mode != 0);
}

// The watches are dropped before the tune, so a change to the old channel's objects cannot start
// another one meanwhile.
void StelvixInputState::OnTuneBegin() {
  channelWatchM.Clear();
  bootWatchM.Clear();
}

// Clears first, so calling it again leaves no duplicates. A channel without a second reference is
// not watched, but the boot object is watched in any case.
void StelvixInputState::OnTuneEnd() {
  channelWatchM.Clear();
  bootWatchM.Clear();
  TuningData* tuning = GetTuningData();
  ref<DbChannelListItem> item = tuning ? tuning->GetChannel() : nullptr;
  if (item && item->GetSecondRef().idFile != 0) channelWatchM.Add(item->GetSecondRef().idFile);
  bootWatchM.Add(kStelvixBootFsid);
}

// Only this one status from a watch leads to a new tune; others are passed over.
void StelvixInputState::CheckGuideObjects() {
  ZelStatus channel = channelWatchM.FirstChanged();
  ZelStatus boot = bootWatchM.FirstChanged();
  if (!GetTuningData() || (channel != 0x10014 && boot != 0x10014)) return;
  GetLogger()->Log(priwarn, "APG %s object changed out from under us!  Attempting re-tune on %ld...",
                   channel == 0x10014 ? "Channel" : "Boot", static_cast<long>(GetInputId()));
  // A reference of our own keeps the tuning data alive through Tune, which may replace the
  // input's.
  ref<TuningData> own(GetTuningData());
  Tune(own.get(), 0);
  // Builds the watches anew, so the change just handled is not found again on the next beat.
  OnTuneEnd();
}

// An idle input has the card asked directly, for at most 100 ms (100000 microseconds). With no
// answer in time, or in other states, the base class decides.
int32_t StelvixInputState::GetSignalState() {
  ref<ZelCore> cam = StelvixCam();
  if (GetState() == kInputIdle && cam) {
    // A card message is a counted pool object, never a local.
    ref<QuerySignalStrength> query(new (Pool()) QuerySignalStrength());
    ref<SignalStrengthReport> report(new (Pool()) SignalStrengthReport());
    timeval wait = {0, 100000};
    if (CardOf(cam)->SendAndWait(GetInputId(), query.get(), report.get(), &wait)) return report->IsLocked() ? 1 : 0;
  }
  return InputState::GetSignalState();
}

// Both the base class and the card must agree; with no card object the base answer stands.
int32_t StelvixInputState::FIsReady() {
  if (!InputState::FIsReady()) return 0;
  ref<ZelCore> cam = StelvixCam();
  return !cam || CardOf(cam)->IsInputReady(GetInputId()) ? 1 : 0;
}

void StelvixInputState::OnShowStart() {
  static_cast<TvVideoStelvixGuts*>(GetGuts())->SetCardInputAllowed(GetInputId(), 1);
}

void StelvixInputState::OnShowStop() {
  static_cast<TvVideoStelvixGuts*>(GetGuts())->SetCardInputAllowed(GetInputId(), 0);
}

// Reached when no input is on screen: the card input is opened only if the card object exists and
// reports no card present.
void StelvixInputState::OnShowStartDefault() {
  ref<ZelCore> cam = StelvixCam();
  if (cam && !CardOf(cam)->IsCardPresent())
    static_cast<TvVideoStelvixGuts*>(GetGuts())->SetCardInputAllowed(GetInputId(), 1);
}

// Changes the audio and keeps the channel: the new tuning data joins the input's own channel with
// the stream id and Dolby flag of the given one. Without force, equal audio ends it early, which
// spares the viewer a pointless tune. The guts lock must be held, as GrabTunerLocked is called.
void StelvixInputState::Retune(TuningData* tuning, int32_t force) {
  if (GetState() == kInputDisabled || !tuning) return;
  TuningData* own = GetTuningData();
  ref<DbChannelListItem> channel = own ? own->GetChannel() : nullptr;
  if (!channel) return;
  auto* mine = dynamic_cast<ApgTuningData*>(own);
  auto* given = dynamic_cast<ApgTuningData*>(tuning);
  if (!given) return;
  if (!force && mine && mine->FSameAudio(given)) return;
  ref<ApgTuningData> next(new (Pool()) ApgTuningData(channel.get(), given->GetAudioStreamId(), given->GetDolbyDigital()));
  SetTuningData(next.get());
  // The same number goes to the tuner and to the input, so that a later answer can be matched to
  // this tune.
  uint16_t sequence = GetGuts()->NextTuneSequence();
  TvVideoTunerLink* tuner = GetGuts()->GetTunerManager();
  if (tuner) nGrabStatusM = tuner->GrabTunerLocked(next.get(), -1, GetInputId(), 0, 0, 0, sequence);
  SetTuneSequence(sequence);
}

// ---- guts

TvVideoStelvixGuts::TvVideoStelvixGuts(ZelMempool* pool, EvtPipeControl* graph, int32_t createMedia)
    : TvVideoGuts(pool, graph, createMedia), nChannelCheckStampM(ZelReadTimeBase()) {}

// Inputs are appended in id order and start closed on the card; showing one opens it. They are
// enabled only when the list is complete.
void TvVideoStelvixGuts::CreateStelvixInputs() {
  int32_t count = DigitalTunerCount();
  for (int32_t id = 0; id < count; id++) {
    ref<StelvixInputState> input(new (GetPool()) StelvixInputState(this, id));
    inputsM.Append(input.get());
    SetCardInputAllowed(id, 0);
  }
  EnableInputs();
}

// Both card settings move together; without a card object nothing happens.
void TvVideoStelvixGuts::SetCardInputAllowed(int32_t input, int32_t flag) {
  ref<ZelCore> cam = StelvixCam();
  if (!cam) return;
  CardOf(cam)->SetInputStateEnable(input, flag != 0);
  CardOf(cam)->SetInputStateFlag(input, flag != 0);
}

InputState* TvVideoStelvixGuts::GetInputShownOnOutput(int32_t output) {
  OutputState* out = GetOutputState(output);
  return out ? out->GetInputShown() : nullptr;
}

// Returns 1 when the message is dealt with here and 0 when it is left to others. The guts lock is
// held throughout, database lookup included.
int32_t TvVideoStelvixGuts::HandleCamMessage(CamMsg* message) {
  if (!message) return 0;
  TvVideoLocker hold(this);
  int32_t id = InputOf(message);
  ref<ZelCore> cam = StelvixCam();
  switch (message->GetCommand()) {
    case kCamTuneToChannel: {
      // The card's number is unsigned 16-bit; the lineup stops at 0x7FFF.
      ref<TuneToChannel> tune(new (GetPool()) TuneToChannel(message->GetBuffer()));
      uint16_t number = tune->GetChannel();
      if (number > kStelvixMaxChannel) number = kStelvixMaxChannel;
      ref<DbChannelListItem> item;
      // The job may run more than once, so the list is local to each run, and only item carries
      // the result out. A missing list becomes an error, so success means the list was searched.
      ZelStatus s = DbRetryJob(GetPool(), [&]() -> ZelStatus {
        ref<DbChannelList> list;
        ZelStatus f = DbGetChannelList(&list);
        if (f != kZelOk) return f;
        if (!list) return errDbNotFound;
        return list->GetChannelByNumber(number, -1, &item);
      });
      if (s != kZelOk) {
        char text[16];
        snprintf(text, sizeof text, "%u", static_cast<unsigned>(number));
        GetLogger()->Log(prierr, "CamMsg TuneToChannel %s failed: %s", text, ZelErrorName(s));
        return 1;
      }
      ref<TuningData> tuning = CreateTuningData(GetPool(), item.get());
      InputState* input = GetInputState(id);
      // A disabled input is left alone, yet the message still counts as handled.
      if (input && input->GetState() != kInputDisabled) input->StartCaching(nullptr, tuning.get(), 4);
      return 1;
    }
    case kCamChannelChangeResponse: {
      InputState* input = GetInputState(id);
      // Only the answer to the latest tune updates the channel: with sequence 7 stored, a late
      // answer with cookie 6 is dropped.
      if (input && static_cast<uint32_t>(input->GetTuneSequence()) == message->GetCookie()) UpdateCurrentChannel(input);
      return 1;
    }
    case kCamDisplayMessage:
      // For an input nobody is watching, the card gets its answer here, as no screen will give
      // one.
      if (cam && CardOf(cam)->IsCardPresent() && !IsInputShown(id)) {
        ref<DisplayMessageResponse> answer(new (GetPool()) DisplayMessageResponse(3));
        CardOf(cam)->SendMessage(id, answer.get());
        return 1;
      }
      return 0;
    case kCamHandlePurchaseOffer:
      if (IsInputShown(id)) return 0;  // the screens present it
      if (cam) {
        ref<HandlePurchaseOfferResponse> answer(new (GetPool()) HandlePurchaseOfferResponse(1));
        CardOf(cam)->SendMessage(id, answer.get());
      }
      return 1;
    default: return 0;
  }
}

// The transponder counts from 1 and the lookup from 0, so 5 is looked up as 4. The fields are
// preset because they are sent even if the lookup fails.
void TvVideoStelvixGuts::TuneTransponder(int32_t id, uint32_t network, int32_t transponder) {
  InputState* input = GetInputState(id);
  if (!input) return;
  TransponderParams params;
  params.frequency = 0;
  params.streamIdA = 0xFFFF;
  params.streamIdB = 0xFFFF;
  params.pipChannel = 0xFFFE;
  // The lookup's own status does not stop the tune: the record keeps its
  // defaults where it found nothing.
  DbRetryJob(GetPool(), [&]() -> ZelStatus {
    return GetDigitalTuningParams(GetPool(), network, transponder - 1, &params, false);
  });
  uint32_t cookie = 0;
  ref<ZelCore> cam = StelvixCam();
  if (cam) {
    ref<ChannelChange> change(new (GetPool()) ChannelChange());
    change->SetTransponder(params);
    cookie = CardOf(cam)->SendMessage(id, change.get());
  }
  // The cookie of the sent message becomes the tune sequence, which the channel change response is
  // matched against; without a card object it is 0.
  input->SetTuneSequence(static_cast<int32_t>(cookie));
}

void TvVideoStelvixGuts::TuneawayTunerRequest(TvVideoProxy* proxy) {
  ref<TvVideoPolicy> policy = GetPolicy();
  if (policy) policy->TuneawayTunerRequest(proxy);
}

// Needs an input that belongs to the proxy and has signal. The pipeline is told before the card is
// asked, and the result is 1 only if the card answered.
int32_t TvVideoStelvixGuts::PerformPipTuneaway(TvVideoProxy* proxy, CamMsg* request, CamMsg* response) {
  InputState* input = FindInputForProxy(proxy);
  if (!input || input->GetSignalState() != 1) return 0;
  GetLogger()->Log(priinfo, "PerformPipTuneaway %ld", static_cast<long>(proxy->GetSessionId()));
  TvVideoMediaLink* media = GetMediaManager();
  EvtPipeElem* element = media ? media->Element() : nullptr;
  if (element) {
    EvtEvent e = EvtEvent::Make(kEvtPipTuneaway);
    // The input id sits in the top byte: input 1 gives 0x01000000.
    e.SetWord(1, static_cast<uint32_t>(input->GetInputId()) << 24);
    EvtPipeGraph::SendTo(element->Control(), element, e);
  }
  ref<ZelCore> cam = StelvixCam();
  if (!cam) return 0;
  return CardOf(cam)->SendAndWait(input->GetInputId(), request, response) ? 1 : 0;
}

void TvVideoStelvixGuts::PollInputsHook() {
  // The stamp starts at construction, so the first check comes a full interval later. The LL
  // factor makes the nanosecond product 64-bit.
  if (ZelTimeBaseInterval(ZelReadTimeBase() - nChannelCheckStampM).Value() < kStelvixPollMs * 1000000LL) return;
  ref<DbChannelList> list;
  // One run of the job: a list that cannot be read now (a conflict, the
  // background hold-off) is not waited for under the guts lock; the next
  // heartbeat tries again.
  ZelStatus s = kZelOk;
  {
    DbJobEndGuard guard;
    DbJobBegin(GetPool(), 1);
    s = DbGetChannelList(&list);
    DbJobEnd();
    guard.doneM = 1;
  }
  if (s != kZelOk || !list) return;
  // Walks the outputs, so only inputs on screen are checked.
  for (int32_t id = 0; id < GetOutputCount(); id++) {
    InputState* input = GetInputShownOnOutput(id);
    if (input) input->CheckChannelStale(list.get());
  }
  // Moved only after a completed check; the early return above leaves it, which is what makes the
  // next heartbeat try again.
  nChannelCheckStampM = ZelReadTimeBase();
}

// Only outputs playing live are touched. The tuning data is made from the channel alone, and
// Retune without force acts only if its audio differs from what is playing.
void TvVideoStelvixGuts::ReapplyAudioSettings() {
  TvVideoLocker hold(this);
  if (!GetMediaManager()) return;
  for (int32_t id = 0; id < GetOutputCount(); id++) {
    OutputState* output = GetOutputState(id);
    InputState* input = GetInputShownOnOutput(id);
    if (!output || output->GetMode() != kOutputPlayLive || !input) continue;
    ref<DbChannelListItem> channel = input->GetTuningData() ? input->GetTuningData()->GetChannel() : nullptr;
    if (!channel) continue;
    ref<ApgTuningData> fresh(new (GetPool()) ApgTuningData(channel.get()));
    input->Retune(fresh.get(), 0);
  }
}

// Looks at output 0 only. The answer is -1 when it is not playing live, shows no input, or its
// tuning names no audio stream.
int32_t TvVideoStelvixGuts::GetCurrentAudio() {
  TvVideoLocker hold(this);
  OutputState* output = GetOutputState(0);
  InputState* input = GetInputShownOnOutput(0);
  if (!output || output->GetMode() != kOutputPlayLive || !input) return -1;
  auto* tuning = dynamic_cast<ApgTuningData*>(input->GetTuningData());
  return tuning && tuning->HasAudioStream() ? tuning->GetAudioStreamId() : -1;
}

namespace {

// The caller's hold keeps the manager alive while the plain pointer is in use, so it must outlive
// that pointer. Null comes back when there is no manager or it is of another kind.
TvVideoStelvixGuts* StelvixGuts(ref<TvVideoManager>* hold) {
  *hold = GetVideoManager();
  return dynamic_cast<TvVideoStelvixGuts*>(hold->get());
}

}  // namespace

void StelvixReapplyAudioSettings() {
  ref<TvVideoManager> hold;
  if (TvVideoStelvixGuts* guts = StelvixGuts(&hold)) guts->ReapplyAudioSettings();
}

int32_t StelvixPlayingAudioStream() {
  ref<TvVideoManager> hold;
  TvVideoStelvixGuts* guts = StelvixGuts(&hold);
  return guts ? guts->GetCurrentAudio() : -1;
}
