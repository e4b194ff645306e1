// The tuner policies' requests: each is granted or refused at once, or
// opens a pending request and asks the viewer (event 73) until a deadline.
#include "db/cache/lists/dbchannellist.h"
#include "input/tuningdata.h"
#include "runtime/zellog.h"
#include "video/tunerpolicy.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

// Picks an input through the policy's Choose methods and hands the outcome to the guts' result
// methods, unless taking that input would disturb somebody. A contested request goes through
// OpenRequest, which files it in pendingM under the proxy's session id and asks with AskViewer.
// HandleAnswer, or ResolveByDefault when time is short or Heartbeat finds the deadline passed,
// leads to SettleRequest, which removes the entry and chooses the input afresh. An entry keeps the
// input's id and not its state, since inputs can change while the viewer decides.
constexpr const char* kIdent = "TvVideoPolicy";

// Recordings of these types yield: a live request takes their input without a question, and as
// requesters they give up an input that has an active user.
int32_t FBackground(int32_t type) { return type == kSessionRecordingFuzzy || type == kSessionDataCapturePlanY; }
int32_t FRecording(InputState* in) { return in && in->GetState() == kInputRecording; }
int32_t RecordingType(InputState* in) {
  TvVideoProxy* p = in ? in->GetRecordingProxy() : nullptr;
  return p ? p->GetSessionType() : -1;
}
int32_t FTunedTo(InputState* in, TuningData* tuning) { return in && in->FIsTunedTo(tuning); }

ZelTime WallNow() {
  ZelTime now;
  now.SetNow();
  return now;
}

ZelTime SecondsFromNow(int32_t seconds) { return ZelTime(WallNow().Value() + seconds * ZelTime::kNsPerSec); }

// A channel without a file id is named by its number: number 12 gives {0, 12}. No tuning or no
// channel gives {0, 0}, so idFile must be looked at before idSubobject is taken for an object id.
DbObjId QuestionChannelRef(TuningData* tuning) {
  ref<DbChannelListItem> item = tuning ? tuning->GetChannel() : nullptr;
  if (!item) return DbObjId{0, 0};
  DbObjId r = item->GetChannelRef();
  if (r.idFile == 0) return DbObjId{0, static_cast<int32_t>(item->GetNumber())};
  return r;
}

}  // namespace

void TvVideoPolicy::LiveTunerRequest(TvVideoProxy* proxy, TuningData* tuning, int32_t start, int32_t mode) {
  int32_t session = proxy ? proxy->GetSessionId() : 0;
  ZelLog(0, priinfo, kIdent, "LiveTunerRequest on %ld\n", static_cast<long>(session));
  ref<TuningData> wanted(tuning);
  if (!wanted || !wanted->GetChannel()) wanted = pGutsM->GetCurrentTuningData();
  InputState* input = ChooseLiveInput(proxy, wanted.get());
  // Starting to watch never retunes an input busy with another channel.
  if (start && input && !FTunedTo(input, wanted.get()) && input->GetTuningData()) wanted = input->GetTuningData();
  // A conflict needs all three: the input is recording, the recording is not a background one, and
  // the wanted channel is a different one. Watching the channel being recorded needs no retune and
  // goes straight to the result.
  if (FRecording(input) && !FBackground(RecordingType(input)) && !FTunedTo(input, wanted.get())) {
    ZelLog(0, priinfo, kIdent, "LiveTunerRequest conflict on %ld\n", static_cast<long>(session));
    OpenRequest(proxy, kTvRequestLive, mode, SecondsFromNow(kTvQuestionSecondsAhead), input->GetInputId(),
                wanted.get(), input->GetRecordingId(), InputConflictKind(input), input);
    return;
  }
  pGutsM->LiveTunerResult(proxy, wanted.get(), input, start, mode);
}

void TvVideoPolicy::RecordingTunerRequest(TvVideoProxy* proxy, TuningData* tuning, DbObjId recording,
                                          ZelTime deadline) {
  int32_t session = proxy ? proxy->GetSessionId() : 0;
  int32_t type = proxy ? proxy->GetSessionType() : 0;
  ZelLog(0, priinfo, kIdent, "RecordingTunerRequest on %ld\n", static_cast<long>(session));
  InputState* input = ChooseRecordingInput(proxy, tuning);
  int32_t refusedForViewer = 0;
  // A background recording gives way to an active viewer without a question; the flag tells the
  // guts why there is no input.
  if (input && FBackground(type) && input->FUserActive()) {
    input = nullptr;
    refusedForViewer = 1;
  }
  if (input) {
    // A kSessionWatchOnlyPPV request, or an input under exclusive hold, asks even when the channel
    // already matches. Otherwise a question is due just when an input with focus or an active user
    // would be retuned.
    int32_t conflict = type == kSessionWatchOnlyPPV || input->GetExclusiveHolder() != nullptr ||
                       (!FTunedTo(input, tuning) && (input->FIsFocus() || input->FUserActive()));
    if (conflict) {
      ZelLog(0, priinfo, kIdent, "RecordingTunerRequest conflict on %ld\n", static_cast<long>(session));
      OpenRequest(proxy, kTvRequestRecording, 0, deadline, input->GetInputId(), tuning, recording,
                  RecordingConflictKind(type), input);
      return;
    }
  }
  pGutsM->RecordingTunerResult(proxy, tuning, recording, input, refusedForViewer);
}

void TvVideoPolicy::TuneawayTunerRequest(TvVideoProxy* proxy) {
  int32_t session = proxy ? proxy->GetSessionId() : 0;
  ZelLog(0, priinfo, kIdent, "TuneawayTunerRequest on %ld\n", static_cast<long>(session));
  InputState* input = ChooseTuneawayInput(proxy);
  if (input && (input->FUserActive() || FRecording(input))) {
    ZelLog(0, priinfo, kIdent, "TuneawayTunerRequest conflict on %ld\n", static_cast<long>(session));
    OpenRequest(proxy, kTvRequestTuneaway, 0, SecondsFromNow(kTvQuestionSecondsAhead), input->GetInputId(), nullptr,
                input->GetRecordingId(), InputConflictKind(input), input);
    return;
  }
  pGutsM->TuneawayTunerResult(proxy, input);
}

void TvVideoPolicy::ExclusiveTunerRequest(TvVideoProxy* proxy, int32_t n) {
  ZelCoreArray list(Pool(), kOwnerMom);
  ListEnabledInputs(&list, n);
  if (!CanGrantExclusive(&list, proxy)) {
    pGutsM->ExclusiveTunerResult(proxy, -1);
    return;
  }
  if (proxy && proxy->GetSessionType() == kSessionSetup) {
    InputState* contested = nullptr;
    // Recordings are looked for in the whole list before viewers are: with input 0 watched and
    // input 1 recording, the question is about input 1. The request still stores n, so settling it
    // checks the full set again.
    for (int32_t i = 0; i < list.Count() && !contested; i++) {
      auto* in = static_cast<InputState*>(list.Get(i).get());
      if (FRecording(in) && !FBackground(RecordingType(in))) contested = in;
    }
    for (int32_t i = 0; i < list.Count() && !contested; i++) {
      auto* in = static_cast<InputState*>(list.Get(i).get());
      if (in->FUserActive()) contested = in;
    }
    if (contested) {
      OpenRequest(proxy, kTvRequestExclusive, 0, SecondsFromNow(kTvQuestionSecondsAhead), n, nullptr,
                  contested->GetRecordingId(), InputConflictKind(contested), contested);
      return;
    }
  }
  pGutsM->ExclusiveTunerResult(proxy, n);
}

void TvVideoPolicy::OpenRequest(TvVideoProxy* proxy, int32_t kind, int32_t mode, ZelTime deadline, int32_t input,
                                TuningData* tuning, DbObjId recording, int32_t conflictKind, InputState* contested) {
  if (!proxy) return;
  ref<TvVideoPolicyInfo> info(new (Pool()) TvVideoPolicyInfo());
  info->pProxyM = proxy;
  info->nKindM = kind;
  info->nModeM = mode;
  info->deadlineM = deadline;
  info->nInputM = input;
  info->pTuningDataM = tuning;
  info->recordingM = recording;
  // Filed before the time check below, because ResolveByDefault finds the request by this session
  // id. HandleAnswer uses the same key, from word 1 of the answer.
  pendingM.Add(static_cast<uint32_t>(proxy->GetSessionId()), info.get());
  // Whole seconds, counting a started second: a deadline set 60 s ahead a
  // moment ago still has 60.
  int64_t ns = deadline.Value() - WallNow().Value();
  // Rounding up decides the edge: 7.2 s left counts as 8 and the viewer is asked, while exactly 7
  // s is under the minimum and settles at once.
  int64_t left = ns <= 0 ? 0 : (ns + ZelTime::kNsPerSec - 1) / ZelTime::kNsPerSec;
  if (left < kTvQuestionMinSeconds) {
    ResolveByDefault(proxy);  // no time to ask
    return;
  }
  // An exclusive request has no channel of its own: the question names
  // the contested input's.
  TuningData* requested = tuning;
  if (!requested && kind == kTvRequestExclusive && contested) requested = contested->GetTuningData();
  TuningData* current = nullptr;
  InputState* named = input >= 0 ? pGutsM->GetInputState(input) : nullptr;
  if (named && named->GetTuningData() && named->GetTuningData()->GetChannel()) current = named->GetTuningData();
  int32_t focus = input == kTvAnyInput ? 1 : input == -1 ? 0 : (named ? named->FIsFocus() : 0);
  AskViewer(conflictKind, proxy, requested, current, recording, focus, static_cast<int32_t>(left) - 1);
}

void TvVideoPolicy::AskViewer(int32_t kind, TvVideoProxy* proxy, TuningData* requested, TuningData* current,
                              DbObjId recording, int32_t focus, int32_t seconds) {
  if (!proxy) return;
  // The conflict kind sits in the upper half of word 0 and the event type in the lower: kind 5
  // gives 0x50049.
  EvtEvent e(static_cast<uint32_t>(kind) << 16 | kTvQuestionEvent);
  e.SetWord(1, static_cast<uint32_t>(proxy->GetSessionId()));
  DbObjId channel = QuestionChannelRef(requested);
  e.SetWord(2, channel.idFile);
  e.SetWord(3, static_cast<uint32_t>(channel.idSubobject));
  e.SetWord(4, static_cast<uint32_t>(QuestionChannelRef(current).idSubobject));
  e.SetWord(5, recording.idFile);
  e.SetByte(24, focus ? 1 : 0);
  // One byte of seconds: a deadline minutes ahead says 255, not its low byte.
  if (seconds > kTvQuestionMaxSeconds) seconds = kTvQuestionMaxSeconds;
  if (seconds < 0) seconds = 0;
  e.SetByte(25, static_cast<uint8_t>(seconds));
  pGutsM->SendEventToProxies(e);
}

void TvVideoPolicy::SettleRequest(TvVideoPolicyInfo* given, int32_t yes) {
  // Both references are taken before RemoveValue, which may drop the last other one to info.
  // Removing the entry before reporting also means that a late or repeated answer finds nothing.
  ref<TvVideoPolicyInfo> info(given);
  ref<TvVideoProxy> proxy = info->pProxyM;
  pendingM.RemoveValue(info.get());
  if (!proxy || proxy->FClosed()) return;
  TuningData* tuning = info->pTuningDataM.get();
  switch (info->nKindM) {
    case kTvRequestLive: {
      // Chosen again, as the contested input may have been freed, retuned or taken since the
      // question. A refusal passes null.
      InputState* input = yes ? ChooseLiveInput(proxy.get(), tuning) : nullptr;
      pGutsM->LiveTunerResult(proxy.get(), tuning, input, 0, info->nModeM);
      break;
    }
    case kTvRequestRecording: {
      InputState* input = yes ? ChooseRecordingInput(proxy.get(), tuning) : nullptr;
      // The last argument is 1 after a refusal and also when an input was found; it is 0 when the
      // request was allowed but no input could be chosen.
      pGutsM->RecordingTunerResult(proxy.get(), tuning, info->recordingM, input, !yes || input ? 1 : 0);
      break;
    }
    case kTvRequestTuneaway:
      pGutsM->TuneawayTunerResult(proxy.get(), yes ? ChooseTuneawayInput(proxy.get()) : nullptr);
      break;
    case kTvRequestExclusive: {
      int32_t granted = 0;
      if (yes) {
        ZelCoreArray list(Pool(), kOwnerMom);
        ListEnabledInputs(&list, info->nInputM);
        granted = CanGrantExclusive(&list, proxy.get());
      }
      pGutsM->ExclusiveTunerResult(proxy.get(), granted ? info->nInputM : -1);
      break;
    }
    default: break;
  }
}

void TvVideoPolicy::HandleAnswer(const EvtEvent* answer) {
  if (!answer) return;
  // An answer for a session with nothing pending is ignored, which covers requests already settled
  // by their deadline. Any sub code but kTvAnswerAllow counts as a refusal.
  ref<ZelCore> found = pendingM.Lookup(answer->Word(1));
  if (!found) return;
  SettleRequest(static_cast<TvVideoPolicyInfo*>(found.get()), answer->SubCode() == kTvAnswerAllow ? 1 : 0);
}

void TvVideoPolicy::ResolveByDefault(TvVideoProxy* proxy) {
  if (!proxy) return;
  ref<ZelCore> found = pendingM.Lookup(static_cast<uint32_t>(proxy->GetSessionId()));
  if (!found) return;
  auto* info = static_cast<TvVideoPolicyInfo*>(found.get());
  // A scheduled recording wins unless nobody answers for a pay-per-view.
  int32_t yes = info->nKindM == kTvRequestRecording && proxy->GetSessionType() != kSessionWatchOnlyPPV;
  SettleRequest(info, yes);
}

void TvVideoPolicy::Heartbeat() {
  if (pendingM.IsEmpty()) return;
  // The interval is in nanoseconds, so 750 ms is compared as 750,000,000. A passed deadline may
  // therefore go unnoticed for about that long.
  if (ZelTimeBaseInterval(ZelReadTimeBase() - lastCheckM).Value() < kTvPolicyCheckMs * 1000000LL) return;
  ZelTime now = WallNow();
  // Removing an entry upsets the walk over the table, so each removal starts it again: three
  // expired requests take three passes and a fourth that finds nothing. After 1000 passes the rest
  // wait for a later heartbeat.
  for (int32_t guard = 0; guard < 1000; guard++) {
    bool restarted = false;
    for (pendingM.First(); pendingM.IsValid(); pendingM.Next()) {
      ref<ZelCore> current = pendingM.Current();
      auto* info = static_cast<TvVideoPolicyInfo*>(current.get());
      if (!info->pProxyM || info->pProxyM->FClosed()) {
        pendingM.RemoveValue(info);
        restarted = true;
        break;
      }
      if (info->deadlineM.Value() <= now.Value()) {
        ref<TvVideoProxy> proxy = info->pProxyM;
        ResolveByDefault(proxy.get());
        restarted = true;
        break;
      }
    }
    if (!restarted) break;
  }
  lastCheckM = ZelReadTimeBase();
}
