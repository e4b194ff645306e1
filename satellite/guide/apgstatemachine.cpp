// The guide state machine: one thing per step, the shutdown request first;
// every transition flushes what the old state's filters let through.
#include "satellite/guide/apgstatemachine.h"

#include <cstdio>

#include "runtime/spinlock.h"
#include "runtime/zelbyteorder.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "db/cache/dbjob.h"
#include "db/schema/dbapgboot.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgrunlet.h"

namespace {

// Runs the guide as one current state, which Step either replaces on request or asks for its
// successor. Requests are flags, and a step acts on at most one of them. After the first state,
// Transition makes each change: it counts it, flushes the stream, enters the new state and
// publishes it under lockM. Other calls go through Current, which gives a counted reference to the
// active state or null, and each has a default for null. SignalChange then wakes a caller blocked
// in the base DoBackgroundWork.
const char* const kNames[] = {"INIT",       "CLEANUP",   "ACQUIRE_MARKER", "BOOT",     "FAST_LOAD",
                              "PREP_SETUP", "EXPRESSION_EVALUATION", "STEADY_STATE", "SHUTDOWN", "STATE_COUNT"};

const char* NameOf(ApgManagerState* s) { return s ? ApgStateName(s->Kind()) : "*none*"; }

}  // namespace

const char* ApgStateName(int32_t kind) { return kind >= 0 && kind <= 9 ? kNames[kind] : "*BadState*"; }

// Numbers are big-endian at fixed offsets: a received count of 300 puts 00 00 01 2C in bytes 8 to
// 11.
EvtEvent ApgProgressEvent(uint32_t received, uint32_t expected, uint16_t scid, uint16_t network,
                          uint16_t transponder, uint8_t state, uint8_t netIndex, uint8_t netCount) {
  EvtEvent e = EvtEvent::Make(kApgStatusEventType, 1);
  uint8_t* b = e.Bytes();
  ZelPutBe32(b + 8, received);
  ZelPutBe32(b + 12, expected);
  ZelPutBe16(b + 16, scid);
  ZelPutBe16(b + 18, network);
  ZelPutBe16(b + 20, transponder);
  b[22] = state;
  b[23] = netIndex;
  b[24] = netCount;
  return e;
}

EvtEvent ApgCoverageEvent(const ZelTime times[3], const ZelTime& now) {
  EvtEvent e = EvtEvent::Make(kApgStatusEventType, 4);
  for (int32_t i = 0; i < 3; i++) {
    // A time already past is raised to now. Each entry takes four bytes, the day and then whole
    // minutes, so entry 2 lies at 14 and 16, and 5430 seconds are sent as 90.
    ZelTime t = times[i] < now ? now : times[i];
    int32_t day = 0, seconds = 0;
    t.ToDaySeconds(&day, &seconds);
    ZelPutBe16(e.Bytes() + 6 + 4 * i, static_cast<uint16_t>(day));
    ZelPutBe16(e.Bytes() + 8 + 4 * i, static_cast<uint16_t>(seconds / 60));
  }
  return e;
}

// --- collectors ---

void ApgMetricCollector::Report(ZelLogger* logger) { logger->LogAtDefault("Metrics For: %s", pNameM); }

void ApgStateMachine::ApgStateCollector::Count(int32_t kind) {
  nTransitionsM++;
  if (kind >= 0 && kind < kApgStateCount) aIntoKindM[kind]++;
  nLastKindM = static_cast<uint32_t>(kind);
}

void ApgStateMachine::ApgStateCollector::Report(ZelLogger* logger) {
  ApgMetricCollector::Report(logger);
  logger->LogAtDefault("    %s : %lu", pTallyLabelM, static_cast<unsigned long>(nTransitionsM));
  logger->LogAtDefault("    %s : Last State = %u", pDetailsLabelM, nLastKindM);
  for (int32_t k = 0; k < kApgStateCount; k++) logger->LogAtDefault("    %d : %u", k, aIntoKindM[k]);
}

// --- the base state ---

ApgManagerState::ApgManagerState(ApgStateMachine* machine, int32_t kind)
    : ZelCore(kOwnerApg), nKindM(kind), pMachineM(machine) {}

ApgManagerState::~ApgManagerState() = default;

ZelStatus ApgManagerState::DoBackgroundWork() {
  if (pMachineM) pMachineM->WaitForChange();
  return 0;
}

int32_t ApgManagerState::ContinueAfterEndOfStream() {
  nEndOfStreamsM++;
  // The limit itself is still allowed: with MaxEndOfStreams at 2, the third end of stream gives 0,
  // unless AlwaysContinue holds.
  return nEndOfStreamsM > MaxEndOfStreams() && !AlwaysContinue() ? 0 : 1;
}

// Gives null once ApgShutdownState::Enter has cleared pMachineM, so callers must test the result.
ApgStateHost* ApgManagerState::GetHost() const { return pMachineM ? pMachineM->Host() : nullptr; }

ApgFrameIter* ApgManagerState::GetFrameIter() const {
  ApgStateHost* host = GetHost();
  return host ? host->GetFrameIter() : nullptr;
}

// --- the machine ---

ApgStateMachine::ApgStateMachine(ApgStateHost* host) : ZelCore(kOwnerApg), pHostM(host) {
  ZelLogger* logger = new (Pool()) ZelLogger();
  logger->nDefaultLevelM = priinfo;
  logger->pNameM = new (Pool()) ZelString("ApgStateMachine");
  pLoggerM = logger;
  pCollectorM = new (Pool()) ApgStateCollector();
  pSemaM = new (Pool()) ZelSema(0);
  // The first state is installed directly: it is active, but its Enter isn't run and the collector
  // doesn't count it.
  ref<ApgManagerState> init = new (Pool()) ApgInitState(this);
  init->fActiveM = 1;
  pCurrentM = init;
}

ApgStateMachine::~ApgStateMachine() = default;

// Marks the timer due at once, whatever the number of seconds: the next Step with an active state
// calls OnTimer, unless shutdown is requested.
void ApgStateMachine::SetTimerTicks(int32_t seconds) {
  sSecondsM = seconds;
  fTimerDueM = 1;
}

ref<ApgManagerState> ApgStateMachine::Raw() {
  ZelSpinGuard guard(&lockM);
  return pCurrentM;
}

ref<ApgManagerState> ApgStateMachine::Current() {
  ref<ApgManagerState> s = Raw();
  if (s && !s->fActiveM) return nullptr;
  return s;
}

ref<ApgManagerState> ApgStateMachine::NewState(int32_t kind) {
  switch (kind) {
    case kApgStateInit:
      return new (Pool()) ApgInitState(this);
    case kApgStateCleanup:
      return new (Pool()) ApgCleanupState(this);
    case kApgStateShutdown:
      return new (Pool()) ApgShutdownState(this);
    default:
      return pHostM ? pHostM->CreateState(kind, this) : nullptr;
  }
}

// While the shutdown flag is set no other request is served, and Step doesn't clear it. The other
// flags are cleared before they are acted on, so one raised again meanwhile is kept for a later
// step.
void ApgStateMachine::Step() {
  ref<ApgManagerState> s = Raw();
  if (!s) return;
  auto go = [&](int32_t kind) {
    ref<ApgManagerState> next = NewState(kind);
    if (next)
      Transition(s.get(), next.get());
    else
      pLoggerM->LogAtDefault("No state %s to go to", ApgStateName(kind));
  };
  if (fShutdownRequestM) {
    if (s->Kind() != kApgStateShutdown) go(kApgStateShutdown);
    return;
  }
  if (fTimerDueM && s->fActiveM) {
    fTimerDueM = 0;
    s->OnTimer();
  } else if (fBootRequestM) {
    fBootRequestM = 0;
    go(kApgStateAcquireMarker);
  } else if (fInitRequestM) {
    fInitRequestM = 0;
    go(kApgStateInit);
  } else if (fCleanupRequestM) {
    fCleanupRequestM = 0;
    go(kApgStateCleanup);
  } else if (fSkipRequestM) {
    fSkipRequestM = 0;
    s->OnPoke();
  } else if (s->fActiveM) {
    // A null successor leaves the machine without a state, and later steps then return at once.
    ref<ApgManagerState> next = s->GetNextState();
    Transition(s.get(), next.get());
  }
}

void ApgStateMachine::Transition(ApgManagerState* from, ApgManagerState* to) {
  if (pidStepperM == -1) pidStepperM = ZelThread::CurrentPid();
  if (to == from) return;
  printf("ApgManager Transition from state %s to %s\n", NameOf(from), NameOf(to));
  fflush(stdout);
  ZelTime now;
  now.SetNow();
  // Logs the first transition, one that follows a gap longer than kLogEverySecs, and one after the
  // clock went back. The time is updated at each transition, so a steady fast run isn't logged
  // again until it pauses.
  if (tLastTransitionM == ZelTime() || now - tLastTransitionM > ZelTime(kLogEverySecs * ZelTime::kNsPerSec) ||
      now < tLastTransitionM)
    pLoggerM->LogAtDefault("Transition from state %s to %s", NameOf(from), NameOf(to));
  tLastTransitionM = now;
  if (!to) {
    ZelSpinGuard guard(&lockM);
    pCurrentM = nullptr;
  } else {
    ref<ApgManagerState> keep = to;
    pCollectorM->Count(to->Kind());
    fInTransitionM = 1;
    ApgFrameIter* iter = pHostM ? pHostM->GetFrameIter() : nullptr;
    ApgRunletQueue* runlet = pHostM ? pHostM->GetRunlet() : nullptr;
    // The flush must come before Enter: the smart sorter clears its source's filters when it
    // queues the marker, and filters set by Enter would go with them. A failed flush is only
    // logged, and the transition goes on.
    if (iter && runlet) {
      // The flush waits a bounded time for the marker, so a stopped reader
      // costs one failed flush, never a hung writer.
      iter->RequestRedDye();
      ZelStatus s = runlet->FlushRedDye();
      if (s != kZelOk)
        ZelLog(0, prierr, "ApgStateMachine", "Could not flush red dye out of runlet!  err = %s", ZelErrorName(s));
    }
    // Until pCurrentM is set below, Current doesn't give the new state, so calls made during the
    // flush and Enter still go to the old one.
    to->Enter();
    to->fActiveM = 1;
    ZelSpinGuard guard(&lockM);
    pCurrentM = keep;
    fInTransitionM = 0;
  }
  SignalChange();
}

void ApgStateMachine::HandleObject(ApgObject* object) {
  if (ref<ApgManagerState> s = Current()) s->HandleObject(object);
}

int32_t ApgStateMachine::WantsObjectType(uint8_t type) {
  ref<ApgManagerState> s = Current();
  return s ? s->WantsObjectType(type) : 0;
}

int32_t ApgStateMachine::ShouldWriteChannel(ApgObject* object) {
  ref<ApgManagerState> s = Current();
  return s ? s->ShouldWriteChannel(object) : 0;
}

ZelStatus ApgStateMachine::ObjectSaved(DbCached* object) {
  ref<ApgManagerState> s = Current();
  return s ? s->ObjectSaved(object) : 0;
}

void ApgStateMachine::HandleEvent(const EvtEvent& event) {
  if (ref<ApgManagerState> s = Current()) s->HandleEvent(event);
}

ZelStatus ApgStateMachine::DoBackgroundWork() {
  ref<ApgManagerState> s = Current();
  if (s) return s->DoBackgroundWork();
  // With no active state to do the waiting, a caller that loops here is held for up to a second
  // instead of spinning.
  ZelTime second(ZelTime::kNsPerSec);
  pSemaM->Wait(&second);
  return 0;
}

int32_t ApgStateMachine::ContinueAfterEndOfStream() {
  ref<ApgManagerState> s = Current();
  if (!s) return 1;
  int32_t go = s->ContinueAfterEndOfStream();
  if (go == 0) pLoggerM->LogAtDefault("State %d said to stop due to stream end", s->Kind());
  return go;
}

void ApgStateMachine::DumpMetrics(ZelLogger* logger) {
  pCollectorM->Report(logger);
  if (ref<ApgManagerState> s = Current()) s->Dump(logger);
}

// Decides from the stored copy of the boot object whether a reboot is needed; an id of -1 selects
// idBootObjectM. The status can be kZelOk with *reboot set, so callers must read both.
ZelStatus ApgStateMachine::CheckBootObjectVersion(int64_t id, uint8_t version, int32_t* reboot) {
  *reboot = 0;
  uint32_t bo = id == -1 ? idBootObjectM : static_cast<uint32_t>(id);
  ApgRunletQueue* runlet = pHostM ? pHostM->GetRunlet() : nullptr;
  ApgIdInfoCache* cache = runlet ? runlet->IdInfoCache() : nullptr;
  int32_t stored = 0, state = 0;
  ZelStatus s = errApgIdNotCached;
  if (cache) {
    uint8_t v = 0;
    s = cache->Lookup(bo, &v, &state);
    stored = v;
    if (s != kZelOk) {
      // The disk is read in the caller's job, or in one of its own.
      auto onDisk = [&]() { return cache->LookupOnDisk(bo, DbApgBoot::kTypeCode, &stored, &state); };
      s = DbFInJob() ? onDisk() : DbRetryJob(Pool(), onDisk);
    }
  }
  // These statuses go back to the caller with *reboot still 0; any other failure asks for a
  // reboot.
  if (s == 0x21001 || s == 0x21005 || s == 0x10014 || s == 0x10001 || s == 0x30021) return s;
  if (s != kZelOk) {
    pLoggerM->LogAtDefault("Rebooting because can't find BO version number (err = %s)", ZelErrorName(s));
    *reboot = 1;
    return s;
  }
  // Completeness is tested before the version, so an incomplete copy asks for a reboot even when
  // the versions match. Only the low byte of stored is compared: 258 would match version 2.
  if (state != ApgIdInfoCache::kStateComplete) {
    pLoggerM->LogAtDefault("Rebooting because BO on disk is incomplete.");
    *reboot = 1;
  } else if (static_cast<uint8_t>(stored) != version) {
    pLoggerM->LogAtDefault("Rebooting because BO version mismatch. (ULO has %d, disk has %d)", version, stored);
    *reboot = 1;
  }
  return kZelOk;
}

void ApgStateMachine::ReportGuideCoverage() {
  ref<ApgManagerState> s = Current();
  if (!s || s->Kind() != kApgStateSteady || !pHostM) return;
  ZelTime now;
  now.SetNow();
  ZelTime times[3] = {now, now, now};
  // If the state can't tell, all three are set back to now, since the call may have changed some
  // of them.
  if (!s->CoverageOfNetworkZero(times)) times[0] = times[1] = times[2] = now;
  pHostM->SendEvent(ApgCoverageEvent(times, now));
}

void ApgStateMachine::WaitForChange() { pSemaM->Down(); }

void ApgStateMachine::SignalChange() { pSemaM->UpIfWaiting(); }

// --- INIT, CLEANUP, SHUTDOWN ---

void ApgInitState::Enter() {
  ApgManagerState::Enter();
  if (ApgFrameIter* iter = GetFrameIter()) {
    iter->ClearInterestedTypes();
    iter->ClearFilters();
    iter->SetTuning(0, 0);
  }
  if (ApgStateHost* host = GetHost())
    host->SendEvent(ApgProgressEvent(0, 0, 0, 0, 0, static_cast<uint8_t>(nKindM), 0, 0));
}

void ApgInitState::Dump(ZelLogger* logger) { logger->LogAtDefault("    State : INIT"); }

ref<ApgManagerState> ApgCleanupState::GetNextState() {
  // Once: without a state to go on to, the next step must not wipe again.
  if (!fCleanedM) RunCleanup();
  fCleanedM = 1;
  // With no successor the state returns itself, which Transition ignores, so the next step asks
  // again; null would leave the machine without a state.
  ref<ApgManagerState> next = pMachineM->NewState(kApgStateAcquireMarker);
  return next ? next : ref<ApgManagerState>(this);
}

void ApgCleanupState::Dump(ZelLogger* logger) { logger->LogAtDefault("    State : CLEANUP"); }

void ApgShutdownState::Enter() {
  ApgManagerState::Enter();
  // Sent before pMachineM is cleared, because GetHost goes through it.
  if (ApgStateHost* host = GetHost()) host->SendToSelf(EvtEvent::Make(kApgGuideEventType, 4));
  // The machine holds its current state; the final one lets go of it.
  pMachineM = nullptr;
}

void ApgShutdownState::Dump(ZelLogger* logger) { logger->LogAtDefault("    State : SHUTDOWN"); }
