// The guts' own thread: every event is queued in the sender's thread and
// handled here under the guts lock; event 22 is the heartbeat.
#include "input/tuningdata.h"
#include "input/usersource.h"
#include "runtime/zellog.h"
#include "runtime/zellogger.h"
#include "runtime/zelthread.h"
#include "video/outputstate.h"
#include "video/tunerpolicy.h"
#include "video/videolinks.h"
#include "video/videomanager.h"
#include "video/videoproxy.h"
#include "video/videostate.h"

namespace {

// Compared with strict greater-than against whole milliseconds, so a phase of 300.9 ms counts as
// 300 and stays out of the log, while 301 ms is logged.
constexpr int32_t kSlowPhaseMs = 300;
constexpr int32_t kStarvedSeconds = 60;

// Drops the fraction: an interval value of 2999999 gives 2.
int64_t WholeMs(uint64_t ticks) { return ZelTimeBaseInterval(ticks).Value() / 1000000; }

}  // namespace

// Nothing of the guts runs in the sender's thread.
int32_t TvVideoGuts::Classify(EvtEvent) { return QEVENT; }

int32_t TvVideoGuts::RunUntilDone() {
  // Every heartbeat holds the guts lock, which the screens' calls wait on.
  // A flagged thread's transaction is refused for seconds after a viewer's
  // (the live cache's writes, a screen playing) and each refusal sleeps
  // 3 to 8 s: a heartbeat's database job held the lock through two of them.
  // Like the other long-running services, this thread is not held off.
  if (ZelThread* thread = ZelThread::Current()) thread->SetUserFlag(0);
  return EvtPipeElem::RunUntilDone();
}

// Cases take the guts lock in their own scope, except the heartbeat and the deferred grab, whose
// handlers lock for themselves. Only type 2 returns DONE; an event of an unlisted type is consumed
// without effect.
int32_t TvVideoGuts::Handle(EvtEvent event) {
  switch (event.Type()) {
    case 2:
      return DONE;
    case 22:
      Heartbeat();
      break;
    case 32: {
      TvVideoLocker hold(this);
      HandleSignalEvent(event);
      break;
    }
    case 44: {
      TvVideoLocker hold(this);
      if (OutputState* output = GetOutputState(0)) output->SendToProxies(event);
      break;
    }
    case 65: {
      // Handled means everything queued before it is handled too.
      TvVideoLocker hold(this);
      break;
    }
    case 72: {
      TvVideoLocker hold(this);
      HandleTuneDone(event);
      break;
    }
    case kEvtDeferredGrab:
      HandleDeferredGrab(event);  // takes the lock itself, twice
      break;
    case 73: {
      TvVideoLocker hold(this);
      // The pointer is to this call's own copy of the event, so it is good only until Handle
      // returns.
      if (pPolicyM) pPolicyM->HandleAnswer(&event);
      break;
    }
    case 75:
    case 78: {
      TvVideoLocker hold(this);
      // These two events go only to the proxy that maintains the cache on input 0; with no such
      // input or proxy they are dropped.
      InputState* first = GetInputState(0);
      TvVideoProxy* cache = first ? first->GetMaintainCacheProxy() : nullptr;
      if (cache) cache->SendEvent(event);
      break;
    }
    case 80: {
      TvVideoLocker hold(this);
      HandleOutputEvent(event);
      break;
    }
    default:
      break;
  }
  return CONSUMED;
}

void TvVideoGuts::HandleSignalEvent(const EvtEvent& event) {
  // The byte is read as signed, so 0xFF means input -1, not 255.
  int32_t id = static_cast<int8_t>(event.Byte(4));
  InputState* input = GetInputState(id);
  if (!input) return;
  // The output showing this input reacts first; after that the proxies of every output get the
  // event, whichever input they show.
  if (OutputState* showing = FindOutputShowingInput(input)) showing->OnSignalEvent(event);
  for (int32_t o = 0; o < outputsM.Count(); o++) static_cast<OutputState*>(outputsM[o].get())->SendToProxies(event);
}

void TvVideoGuts::HandleTuneDone(const EvtEvent& event) {
  InputState* input = GetInputState(static_cast<int32_t>(event.Word(1)));
  // The sequence must still match: if the input has moved from tune 7 to tune 8, a late completion
  // of 7 is ignored and the current channel is left alone.
  if (input && input->GetTuneSequence() == static_cast<int32_t>(event.Word(2))) UpdateCurrentChannel(input);
}

// Deferring makes sense only from another thread, and only while the event loop can still handle
// what is queued.
int32_t TvVideoGuts::FDeferGrabs() {
  if (!fDeferGrabsM) return 0;
  ref<ZelThread> thread = SecondaryThread();
  return thread && thread.get() != ZelThread::Current() && !IsDone();
}

// Carries an id and a sequence, not a pointer, so the handler looks the input up afresh under the
// lock.
int32_t TvVideoGuts::PostDeferredGrab(int32_t input, int32_t sequence) {
  EvtEvent e = EvtEvent::Make(kEvtDeferredGrab);
  e.SetWord(1, static_cast<uint32_t>(input));
  e.SetWord(2, static_cast<uint32_t>(sequence));
  return Enqueue(e);
}

void TvVideoGuts::HandleDeferredGrab(const EvtEvent& event) {
  int32_t id = static_cast<int32_t>(event.Word(1));
  int32_t sequence = static_cast<int32_t>(event.Word(2));
  ref<ZelCore> lookUp;
  {
    TvVideoLocker hold(this);
    InputState* input = GetInputState(id);
    if (!input || !input->FGrabDeferred(sequence)) return;
    // The counted reference keeps the look-up alive once the lock is released, even if the input
    // drops its own meanwhile.
    lookUp = input->GetDeferredLookUp();
  }
  // The guide look-up, the slow part of a satellite grab, holds no lock:
  // the screens and the recorder go on meanwhile.
  if (pTunerManagerM) pTunerManagerM->RunLookUp(lookUp.get());
  TvVideoLocker hold(this);
  // The input is fetched and checked again because it may have been retuned or idled while
  // unlocked. If grab 7 was replaced by 8 during the look-up, 7 ends here and 8 waits for its own
  // event.
  InputState* input = GetInputState(id);
  if (input && input->FGrabDeferred(sequence)) input->RunDeferredGrab();
}

void TvVideoGuts::HandleOutputEvent(const EvtEvent& event) {
  int32_t code = static_cast<int32_t>(event.Word(1));
  int32_t outputId = static_cast<int32_t>(event.Word(2));
  int32_t session = static_cast<int32_t>(event.Word(3));
  switch (code) {
    case 1:
    case 6:
    case 8:
      if (OutputState* output = GetOutputState(outputId)) output->SendToProxies(event);
      break;
    case 2:
    case 4:
      // Codes 2 and 4 concern one session and are dropped once its proxy is gone; codes 1, 6 and 8
      // are passed on without that check.
      if (LookupProxy(session))
        if (OutputState* output = GetOutputState(outputId)) output->SendToProxies(event);
      break;
    case 5:
      InputSwitch(outputId);
      break;
    default:
      break;
  }
}

void TvVideoGuts::InputSwitch(int32_t outputId) {
  pLoggerM->Log(prierr, "Received tyNothingToSwitch on %ld", static_cast<long>(outputId));
  OutputState* output = GetOutputState(outputId);
  InputState* shown = output ? output->GetInputShown() : nullptr;
  InputState* next = NextInput(shown);
  if (!output || !next) {
    pLoggerM->Log(prierr, "Can not perform input switch");
    return;
  }
  ref<TuningData> tuning = shown->GetTuningData();
  // Only an idle input is started, on the tuning of the input shown until now; one in any other
  // state keeps its own tuning.
  if (next->GetState() == kInputIdle) next->StartCaching(nullptr, tuning, 4);
  output->PlayLive(nullptr, next, 4);
  UpdateCurrentChannel(next);
}

// Measures from the end of the last heartbeat, in whole seconds: a gap of 60 passes, 61 is logged.
int32_t TvVideoGuts::CheckStarved(uint64_t now) {
  int64_t seconds = ZelTimeBaseSeconds(now - nLastHeartbeatEndM);
  if (seconds <= kStarvedSeconds) return 0;
  pLoggerM->Log(priinfo, "Starved of heartbeats for %ld secs", static_cast<long>(seconds));
  return 1;
}

void TvVideoGuts::ReportPhase(const char* name, uint64_t start, uint64_t end) {
  int64_t ms = WholeMs(end - start);
  if (ms > kSlowPhaseMs) pLoggerM->Log(priinfo, "%s processing took %ld msecs\n", name, static_cast<long>(ms));
}

// The lock is held for the whole pass. The clock is first read once the lock is owned, so waiting
// for it counts towards starvation but not towards any phase or the total.
void TvVideoGuts::Heartbeat() {
  TvVideoLocker hold(this);
  uint64_t passStart = ZelReadTimeBase();
  uint64_t phase = passStart;
  CheckStarved(passStart);
  if (fTunersStartedM) {
    for (int32_t id = 0; id < inputsM.Count(); id++) static_cast<InputState*>(inputsM[id].get())->Heartbeat();
    ReportPhase("InputState", phase, ZelReadTimeBase());
    // Runs after the InputState report and before the next phase starts, so its time shows only in
    // the total.
    PollInputsHook();
  }
  phase = ZelReadTimeBase();
  for (int32_t id = 0; id < outputsM.Count(); id++) static_cast<OutputState*>(outputsM[id].get())->Heartbeat();
  ReportPhase("OutputState", phase, ZelReadTimeBase());
  phase = ZelReadTimeBase();
  if (InputState* focus = GetFocusInput()) {
    ZelTime last = GetLastUserActivityTime();
    focus->NoteUserActivity(&last);
  }
  ReportPhase("UserTimer", phase, ZelReadTimeBase());
  phase = ZelReadTimeBase();
  if (pPolicyM) pPolicyM->Heartbeat();
  ReportPhase("VideoPolicy", phase, ZelReadTimeBase());
  phase = ZelReadTimeBase();
  if (pMediaManagerM) pMediaManagerM->Heartbeat();
  ReportPhase("MediaMgrHB", phase, ZelReadTimeBase());
  phase = ZelReadTimeBase();
  if (pTunerManagerM) pTunerManagerM->Heartbeat();
  ReportPhase("TunerMgrHB", phase, ZelReadTimeBase());
  ReportPhase("Total Heartbeat", passStart, ZelReadTimeBase());
  // Stamped after the last report, so the pass's own length is not taken for starvation: a 50 s
  // pass followed by a 20 s wait counts as 20, not 70.
  nLastHeartbeatEndM = ZelReadTimeBase();
}
