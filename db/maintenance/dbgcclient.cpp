/*
 * Drives collector runs as a client of the MCP: one scheduled action marks and then sweeps in
 * slices, and direct requests index or collect at once. Classify records due flags, counts and
 * stop reasons; Handle and HandleTrigger do the work. The scheduled path goes from eIdle through
 * marking to a pending sweep and back, with the run kept in pRunM in between. The lock is held on
 * entry to the trigger methods' helpers, dropped around long work and taken again afterwards;
 * nNextStateM then tells whether a stop was asked for.
 */
#include "db/maintenance/dbgcclient.h"

#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbretry.h"
#include "db/core/dbthreadstate.h"
#include "events/evtconnection.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fsvolume.h"
#include "mfs/nmpath.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"

#include <unistd.h>

#include <cstdio>
#include <initializer_list>

namespace {

int64_t NowSeconds() {
  ZelTime now;
  now.Now();
  return now.Value() / ZelTime::kNsPerSec;
}

FsDibs* Dibs() { return pVolumeG ? pVolumeG->Globals()->pDibsM : nullptr; }

// A request kept for later: its first four words.
constexpr int32_t kEarlyWords = 4;

}  // namespace

const char* DbGcClientStateName(int32_t state) {
  static const char* const names[] = {"eVirgin",          "eIdle",         "eMcpMarking",      "eMcpPendingSweep",
                                      "eMcpSweeping",     "eRunningGcNow", "eRunningIndexNow", "eShuttingDown"};
  return state >= 0 && state <= eShuttingDown ? names[state] : "?";
}

// Answers false when the record cannot be opened, and leaves seconds untouched. A record without
// the attributes reads as day 0, second 0 and still answers true.
bool DbGcReadCompletion(ZelMempool* pool, uint32_t dateAttr, uint32_t timeAttr, int64_t* seconds) {
  int32_t day = 0, second = 0;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    ref<DbObject> state;
    ZelStatus e = DbDatabase::OpenObject(pool, "/State/Database", &state);
    if (e) return e;
    day = state->GetCount(dateAttr) > 0 ? state->GetIntAt(dateAttr, 0) : 0;
    second = state->GetCount(timeAttr) > 0 ? state->GetIntAt(timeAttr, 0) : 0;
    return kZelOk;
  });
  if (err) return false;
  ZelTime t;
  t.FromDaySeconds(day, second);
  *seconds = t.Value() / ZelTime::kNsPerSec;
  return true;
}

// --- the actions ---

DbGcBaseAction::DbGcBaseAction(DbGcClient* client)
    : McpAction(client->ClientId(), "DbGcBaseAction"),
      pClientM(client),
      nTimeoutM(0),
      nWantedStateM(kMcpDisabled),
      fRegisteredM(0),
      nModeM(kMcpSerialized) {}

void DbGcBaseAction::SetTimeout(int32_t seconds) {
  if (seconds == nTimeoutM) return;
  nTimeoutM = seconds;
  ZelLog(0, 6, "DbGcBaseAction", "%s->SetTimeout( %d )", ActionName(), seconds);
  PublishFields();
}

// An unchanged state sends nothing. Callers that need the MCP to hear of kMcpEnabled again
// therefore switch to another state first and back.
void DbGcBaseAction::SetWantedState(int32_t state) {
  if (state == nWantedStateM) return;
  nWantedStateM = state;
  PublishFields();
}

// While disconnected the values are just kept; RegisterComplete sends them. That is why Start may
// set timeouts and states right after RegisterAction.
void DbGcBaseAction::PublishFields() {
  if (State() == kMcpDisconnected) return;
  SetAttribute(kMcpAttrPeriod, static_cast<uint32_t>(nTimeoutM), 0);
  SetAttribute(kMcpAttrPolicy, static_cast<uint32_t>(nModeM), 0);
  SetState(pClientM, nWantedStateM);
  SendAllFields(pClientM);
}

void DbGcBaseAction::RegisterComplete(McpClient*) {
  fRegisteredM = 1;
  SendClientStartup(2);
  PublishFields();
}

void DbGcBaseAction::UnregisterComplete(McpClient*) { fRegisteredM = 0; }

// A marking pass can take long, so the delivering thread gets QEVENT and the work is left to a
// call outside it. The reference keeps the client alive until the pass returns.
int32_t DbGcBackgroundAction::Trigger(McpClient*, int32_t inDeliveringThread) {
  if (inDeliveringThread) return QEVENT;
  ref<DbGcClient> hold = pClientM;
  pClientM->HandleTrigger(kTriggerScheduled, 0, 0, 0);
  return CONSUMED;
}

// --- the client ---

DbGcClient::DbGcClient(EvtPipeControl* control, const char* name)
    : McpClient(control, name),
      nLockM(0),
      nStateM(eClientVirgin),
      nNextStateM(eClientVirgin),
      nPendingGcNowM(0),
      nPendingIndexNowM(0),
      fIndexDueM(0),
      fGcDueM(0),
      earlyRequestsM(Pool(), kOwnerDbgc) {
  pDbGcLoggerM = McpMakeLogger(Pool(), 6, "DbGc");
}

DbGcClient::~DbGcClient() {
  pRunM = nullptr;
  pBackgroundM = nullptr;
  pPreemptiveM = nullptr;
}

void DbGcClient::SubscribeAllTypes(int32_t on) {
  ref<EvtPipeElem> master = Control() ? Control()->Master() : nullptr;
  for (int32_t type : {EVT_DATA_CHANGED, EVT_DBGC_REQUEST}) {
    if (on) Subscribe(type); else Unsubscribe(type);
    if (master) {
      if (on) master->Subscribe(type); else master->Unsubscribe(type);
    }
  }
  // The client's own runs send these two, so it does not subscribe to them itself; the master
  // does. 30 is the type of the status text, the low half of kDbGcEvtStatusText, 0x9001e.
  if (master)
    for (int32_t type : {static_cast<int32_t>(kDbGcEvtProgress), 30}) {
      if (on) master->Subscribe(type); else master->Unsubscribe(type);
    }
}

void DbGcClient::Run() {
  SendRegisterClient();
  SubscribeAllTypes(1);
  const ZelTime halfSecond(500000000);
  while (!IsDone() && !ExitFlag()) {
    if (PollEvent(&halfSecond) == DONE) break;
    // Master control may come up after the maintenance process.
    RegisterAgainIfUnanswered(ZelReadTimeBase());
    FsDibs* dibs = Dibs();
    if (dibs && dibs->FGcRunning() && !dibs->FOkToGC()) {
      pDbGcLoggerM->LogAtDefault("FsDibs::FGcRunning() && !FsDibs::FOkToGC()");
      if (pRunM && pRunM->StopReason() == eSucceeded)
        pDbGcLoggerM->LogAtDefault("Attempt to stop GC because eFsDibsSaidStop");
      RequestStop(eFsDibsSaidStop);
      pDbGcLoggerM->LogAtDefault("Forced HandleStimulus\n");
      // A run waiting in eMcpPendingSweep looks at its stop reason only when it is swept again.
      // This trigger enters Sweep at once, where the check in SweepOne ends the run with
      // eFsDibsSaidStop and marking is rescheduled after kDbGcDibsDelay.
      HandleTrigger(kTriggerScheduled, 0, 0, 0);
    }
  }
  EndSession();
}

// Disables and unregisters the actions, waits for the answers at most
// kDbGcUnregisterWaitSeconds (the MCP may be gone), and deletes the client.
void DbGcClient::EndSession() {
  SubscribeAllTypes(0);
  for (DbGcBaseAction* action : {static_cast<DbGcBaseAction*>(pBackgroundM.get()),
                                 static_cast<DbGcBaseAction*>(pPreemptiveM.get())}) {
    if (!action) continue;
    action->SetWantedState(kMcpDisabled);
    UnregisterAction(action);
  }
  const uint64_t start = ZelReadTimeBase();
  const ZelTime slice(250000000);
  auto anyRegistered = [this] {
    return (pBackgroundM && pBackgroundM->FRegistered()) || (pPreemptiveM && pPreemptiveM->FRegistered());
  };
  while (anyRegistered() && ZelTimeBaseSeconds(ZelReadTimeBase() - start) < kDbGcUnregisterWaitSeconds) {
    if (PollEvent(&slice) == NOEVENT && !IsRegistered()) break;
  }
  if (anyRegistered())
    pDbGcLoggerM->LogAtDefault("no unregister answer in %d secs -- deleting the client", kDbGcUnregisterWaitSeconds);
  // Disconnect must not wait for them again.
  actionsM.RemoveAll();
  if (IsRegistered()) {
    bRegisteredM = 0;
    SendMcp(McpMessage::Make(MCP_DELETE_CLIENT, nClientIdM, 0));
  }
}

void DbGcClient::Start(uint8_t) {
  pBackgroundM = new (Pool()) DbGcBackgroundAction(this);
  pPreemptiveM = new (Pool()) DbGcPreemptiveAction(this);
  RegisterAction(pBackgroundM.get());
  RegisterAction(pPreemptiveM.get());
  pBackgroundM->SetTimeout(InitialMarkingTimeout());
  pBackgroundM->SetWantedState(kMcpEnabled);
  pPreemptiveM->SetWantedState(kMcpDisabled);
  pPreemptiveM->SetMode(kMcpPreemptive);
  // The state must be eIdle before the kept requests are replayed, since Handle stores them again
  // while it is eClientVirgin.
  Lock();
  nStateM = eIdle;
  Unlock();
  // Requests that came before the actions existed run now.
  for (int32_t i = 0; i + kEarlyWords <= earlyRequestsM.Count(); i += kEarlyWords) {
    EvtEvent e(earlyRequestsM.Get(i));
    for (int32_t w = 1; w < kEarlyWords; w++) e.SetWord(w, earlyRequestsM.Get(i + w));
    Handle(e);
  }
  earlyRequestsM.Remove(0, earlyRequestsM.Count());
}

// One second, unless the guide index exists and the last collection is recent; then the rest of
// the interval. A collection finished 1000 seconds ago gives kDbGcMarkInterval - 1000. A
// completion time in the future or older than the interval keeps the one second.
int32_t DbGcClient::InitialMarkingTimeout() {
  int32_t result = 1;
  uint32_t fsid = 0;
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) -> ZelStatus {
    uint8_t type = 0;
    return NmPath::Lookup(Pool(), "/GuideIndexV2", &fsid, &type);
  });
  int64_t completion = 0;
  if (err == kZelOk &&
      DbGcReadCompletion(Pool(), kDbGcAttrGcCompletionDate, kDbGcAttrGcCompletionTime, &completion)) {
    const int64_t now = NowSeconds(), due = completion + kDbGcMarkInterval;
    if (completion < now && now <= due) result = static_cast<int32_t>(due - now);
  }
  pDbGcLoggerM->LogAtDefault("DbGc::InitialMarkingTimeout: set timeout to %d secs", result);
  return result;
}

int32_t DbGcClient::Classify(EvtEvent event) {
  int32_t answer = McpClient::Classify(event);
  if (answer != NOINTEREST) return answer;
  const uint16_t sub = event.SubCode();
  if (event.Type() == EVT_DATA_CHANGED && (sub == DATA_PROGRAM_GUIDE || sub == DATA_SHOWCASE)) {
    pDbGcLoggerM->LogAtDefault(sub == DATA_PROGRAM_GUIDE ? "got EVT_DATA_CHANGED/DATA_PROGRAM_GUIDE "
                                                         : "got EVT_DATA_CHANGED/DATA_SHOWCASE ");
    EvtEvent request = event;
    request.SetWord(0, static_cast<uint32_t>(INDEX_SOON) << 16 | EVT_DBGC_REQUEST);
    SendToSelf(request);
    return CONSUMED;
  }
  if (event.Type() != EVT_DBGC_REQUEST) return QEVENT;
  ZelSpinGuard guard(&nLockM);
  switch (sub) {
    case GC_AND_INDEX_SOON:
    case INDEX_SOON: {
      const bool both = sub == GC_AND_INDEX_SOON;
      pDbGcLoggerM->LogAtDefault(both ? "got GC_AND_INDEX_SOON" : "got INDEX_SOON");
      // Only an idle client can be asked to run soon; in other states the request is dropped. The
      // timeout is 1 second for a collection with index and 2 for an index alone.
      if (nStateM == eIdle && pBackgroundM) {
        fIndexDueM = 1;
        fGcDueM = both ? 1 : 0;
        pDbGcLoggerM->LogAtDefault(both ? "  setting action's timeout to MARK_SOON"
                                        : "  setting action's timeout to INDEX_SOON");
        pBackgroundM->SetTimeout(both ? 1 : 2);
        pBackgroundM->SetWantedState(kMcpEnabled);
      } else {
        pDbGcLoggerM->LogAtDefault("  not idle - ignoring request to run soon!");
      }
      return CONSUMED;
    }
    case INDEX_ONLY_NOW:
      pDbGcLoggerM->LogAtDefault("got INDEX_ONLY_NOW");
      // Counted here so that RunQuicky can see requests still waiting; HandleTrigger takes the
      // count back when it starts one. The event itself is queued for Handle, and a scheduled run
      // is told to stop meanwhile.
      nPendingIndexNowM++;
      RequestStop(eIndexNow);
      return QEVENT;
    case GC_ONLY_NOW:
      pDbGcLoggerM->LogAtDefault("got GC_ONLY_NOW");
      nPendingGcNowM++;
      RequestStop(eGcNow);
      return QEVENT;
    default:
      return QEVENT;
  }
}

int32_t DbGcClient::Handle(EvtEvent event) {
  int32_t answer = McpClient::Handle(event);
  if (event.Type() == kMcpEventType) return answer;
  if (event.Type() != EVT_DBGC_REQUEST) return CONSUMED;
  if (nStateM == eClientVirgin) {
    // No actions yet: the request waits for the registration (its count
    // is already kept).
    for (int32_t w = 0; w < kEarlyWords; w++) earlyRequestsM.Append(event.Word(w));
    return CONSUMED;
  }
  if (nStateM != eIdle) {
    pDbGcLoggerM->LogAtDefault("EVT_DBGC_REQUEST while not idle. Bumping state.");
    // A run waiting between two sweep slices is finished here; what it has not swept is left for a
    // later run.
    if (pRunM) {
      pRunM->Finish();
      pRunM = nullptr;
    }
    pBackgroundM->SetWantedState(kMcpDisabled);
    pBackgroundM->SetWantedState(kMcpEnabled);
    Lock();
    nStateM = eIdle;
    Unlock();
  }
  if (event.SubCode() == INDEX_ONLY_NOW)
    HandleTrigger(kTriggerIndexNow, event.Word(1), event.Word(2), event.Word(3));
  else if (event.SubCode() == GC_ONLY_NOW)
    HandleTrigger(kTriggerGcNow, event.Word(1), event.Word(2), event.Word(3));
  return CONSUMED;
}

// Holds the lock around the dispatch; the methods called release and retake it themselves. A
// trigger that does not fit the state is ignored, such as a scheduled one while marking runs.
void DbGcClient::HandleTrigger(int32_t kind, uint32_t word1, uint32_t word2, uint32_t word3) {
  Lock();
  if (nStateM == eIdle) {
    if (kind == kTriggerScheduled) {
      HandleTriggerWhileIdle();
    } else if (kind == kTriggerIndexNow || kind == kTriggerGcNow) {
      (kind == kTriggerIndexNow ? nPendingIndexNowM : nPendingGcNowM)--;
      RunQuicky(kind == kTriggerIndexNow ? eRunningIndexNow : eRunningGcNow, static_cast<int32_t>(word2),
                static_cast<int32_t>(word3), word1 & 1);
    }
  } else if (nStateM == eMcpPendingSweep && kind == kTriggerScheduled) {
    Sweep();
  }
  Unlock();
}

void DbGcClient::HandleTriggerWhileIdle() {
  // Ages and the next marking time are computed from the clock, so nothing is marked while
  // ZelTimeIsWarped says it is off.
  if (ZelTimeIsWarped()) {
    pBackgroundM->SetTimeout(kDbGcWarpedDelay);
    pBackgroundM->SetWantedState(kMcpRunning);
    pBackgroundM->SetWantedState(kMcpDisabled);
    pBackgroundM->SetWantedState(kMcpEnabled);
    nStateM = eIdle;
    pDbGcLoggerM->LogAtDefault("DbGc::HandleTriggerWhileIdle -- clock is warped -- re-marking in %d seconds",
                               pBackgroundM->Timeout());
    return;
  }
  // Both are set alike, and RequestStop changes nNextStateM alone; a difference after Go shows
  // that a stop was asked for.
  nStateM = nNextStateM = eMcpMarking;
  pBackgroundM->SetWantedState(kMcpRunning);
  pRunM = DbGc::Create(Pool());
  const int64_t now = NowSeconds();
  int64_t done = 0;
  // Due when asked for or when the last completion is older than the interval. A completion time
  // ahead of the clock does not make it due.
  if (!fGcDueM && DbGcReadCompletion(Pool(), kDbGcAttrGcCompletionDate, kDbGcAttrGcCompletionTime, &done) &&
      done < now && now - done > kDbGcMarkInterval)
    fGcDueM = 1;
  if (!fIndexDueM &&
      DbGcReadCompletion(Pool(), kDbGcAttrGcIndexCompletionDate, kDbGcAttrGcIndexCompletionTime, &done) &&
      done < now && now - done > kDbGcIndexInterval)
    fIndexDueM = 1;
  pRunM->SetCollect(fGcDueM);
  pRunM->SetIndex(fIndexDueM);
  pRunM->SetProgressTarget(this, 0, 0, 0);
  fGcDueM = fIndexDueM = 0;
  ref<DbGc> run = pRunM;
  // Classify needs this lock to record a stop, so it is free while the run works; the local
  // reference keeps the run alive even if pRunM is cleared.
  Unlock();
  run->Prepare();
  run->Go();
  Lock();
  const int32_t outcome = run->Outcome();
  if (nNextStateM != eMcpMarking) {
    pDbGcLoggerM->LogAtDefault("DbGc::Mark interrupted (%s/%s)", DbGcOutcomeName(outcome),
                               DbGcClientStateName(nNextStateM));
    EndRunInterrupted(run);
  } else if (outcome != eSucceeded) {
    // Lost notices and a refusal from FsDibs have delays of their own; other failures are tried
    // again after a second.
    const int32_t delay = outcome == eMfsTooFast ? kDbGcTooFastDelay : outcome == eFsDibsSaidStop ? kDbGcDibsDelay : 1;
    pDbGcLoggerM->LogAtDefault("DbGc::Mark failed (%s), rescheduling in %d secs", DbGcOutcomeName(outcome), delay);
    EndRunRescheduled(run, delay);
  } else {
    pDbGcLoggerM->LogAtDefault("DbGc::Mark succeeded, sweep soon");
    pBackgroundM->SetTimeout(0);
    pBackgroundM->SetWantedState(kMcpEnabled);
    // The run stays in pRunM with its mask in place until the sweep. An index-only run passes
    // through here too: Sweep finds nothing to delete and finishes it.
    nStateM = eMcpPendingSweep;
  }
}

// The run is over; the state a request asked for (disable, stop) holds.
void DbGcClient::EndRunInterrupted(DbGc* run) {
  run->Finish();
  pRunM = nullptr;
  pBackgroundM->SetWantedState(kMcpDisabled);
  nStateM = nNextStateM;
}

// The run is over; the next marking comes after delay seconds.
void DbGcClient::EndRunRescheduled(DbGc* run, int32_t delay) {
  run->Finish();
  pRunM = nullptr;
  pBackgroundM->SetTimeout(delay);
  pBackgroundM->SetWantedState(kMcpEnabled);
  nStateM = eIdle;
}

// Called with the lock held and returns with it held. One slice is swept per trigger; with more to
// do the action is enabled again at 0 seconds, so other events get a turn between slices. After a
// successful end the next marking waits for the full interval.
void DbGcClient::Sweep() {
  nStateM = nNextStateM = eMcpSweeping;
  pBackgroundM->SetWantedState(kMcpRunning);
  ref<DbGc> run = pRunM;
  Unlock();
  SweepSlice();
  Lock();
  const int32_t outcome = run->Outcome();
  if (nNextStateM == eMcpSweeping) {
    if (run->FMoreToSweep() && outcome == eSucceeded) {
      pBackgroundM->SetTimeout(0);
      pBackgroundM->SetWantedState(kMcpEnabled);
      nStateM = eMcpPendingSweep;
      return;
    }
    const int32_t delay = outcome == eSucceeded ? kDbGcMarkInterval : outcome == eFsDibsSaidStop ? kDbGcDibsDelay : 1;
    pDbGcLoggerM->LogAtDefault("Sweep done (%s) -- rescheduling marking in %d sec", DbGcOutcomeName(outcome), delay);
    EndRunRescheduled(run, delay);
  } else {
    pDbGcLoggerM->LogAtDefault("DbGc::Sweep interrupted (%s)", DbGcClientStateName(nNextStateM));
    EndRunInterrupted(run);
  }
}

// The time is checked before a deletion, not during it: with t0 at 100, deletions start while the
// clock is below 105, and the last may run past it.
void DbGcClient::SweepSlice() {
  const int64_t t0 = NowSeconds();
  while (pRunM->FMoreToSweep() && NowSeconds() < t0 + 5) {
    int32_t err = pRunM->SweepOne();
    if (err != eSucceeded) {
      pDbGcLoggerM->LogAtDefault("DbGc::Sweep failed (%s), rescheduling soon", DbGcOutcomeName(err));
      break;
    }
  }
}

// Runs one index or collection pass from start to end, without slices. RequestStop ignores the
// states set here, so a second immediate request waits its turn; FsDibs can still end the run. The
// lock is held on entry and exit but not during the run.
void DbGcClient::RunQuicky(int32_t runState, int32_t value1, int32_t value2, int32_t sendDialout) {
  pPreemptiveM->SetWantedState(kMcpRunning);
  nStateM = runState;
  nNextStateM = eIdle;
  Unlock();
  ZelThread* thread = ZelThread::Current();
  const uint32_t savedFlag = thread ? thread->GetUserFlag() : 0;
  if (thread) thread->SetUserFlag(0);
  const bool index = runState == eRunningIndexNow, collect = runState == eRunningGcNow;
  pDbGcLoggerM->LogAtDefault("RunQuicky %s%s%s for %d/%d%s", index ? "index" : "", index && collect ? " & " : "",
                             collect ? "gc" : "", value1, value2, sendDialout ? " sendDialout" : "");
  ref<DbGc> run = DbGc::Create(Pool());
  run->SetIndex(index);
  run->SetCollect(collect);
  run->SetProgressTarget(this, value1, value2, sendDialout);
  const int32_t outcome = run->Run(1);
  pDbGcLoggerM->LogAtDefault("End RunQuicky (%s)", DbGcOutcomeName(outcome));
  // With more immediate requests waiting the scheduled action stays off; the last one turns it
  // back on.
  pBackgroundM->SetWantedState(nPendingGcNowM > 0 || nPendingIndexNowM > 0 ? kMcpDisabled : kMcpEnabled);
  if (thread) thread->SetUserFlag(savedFlag);
  Lock();
  pPreemptiveM->SetWantedState(kMcpDisabled);
  nStateM = nNextStateM;
}

// Outside the scheduled states there is nothing to stop. The run learns the reason through
// StopEarly and ends at its next check, while nNextStateM tells the code waiting for it to settle
// in eIdle.
void DbGcClient::RequestStop(int32_t reason) {
  if (nStateM != eMcpMarking && nStateM != eMcpPendingSweep && nStateM != eMcpSweeping) return;
  if (pRunM) pRunM->StopEarly(reason);
  nNextStateM = eIdle;
}

// --- the personality ---

int32_t DbGcRunMode(int32_t mode) {
  // Mode 0 stays as a client of the MCP. Others make a single run: 1 collects, 2 indexes, and any
  // other value does both. The answer is 0 for success and 2 for a failure.
  if (mode == 0) {
    DbGcMcpRun();
    DbReleaseThreadDatabaseState();
    return 0;
  }
  int32_t outcome;
  {
    ZelMempool* pool = ZelThread::CurrentPool();
    ref<DbGc> run = DbGc::Create(pool);
    run->SetCollect(mode != 2);
    run->SetIndex(mode != 1);
    ref<EvtPipeControl> graph = EvtGetPipeGraph();
    ref<EvtPipeElem> master = graph ? graph->Master() : nullptr;
    run->SetProgressTarget(master.get(), 1, 1, 0);
    outcome = run->Run(1);
  }
  // The run's database state lives in the main pool, which the shutdown
  // checks for leftovers.
  DbReleaseThreadDatabaseState();
  return outcome == eSucceeded ? 0 : 2;
}

void DbGcMcpRun() {
  char name[40];
  snprintf(name, sizeof name, "dbgc-%05d-%d", static_cast<int>(getpid()), -1);
  ZelMempool* pool = ZelThread::CurrentPool();
  DbInitThreadDatabase(pool);
  ref<DbGcClient> client = new (pool) DbGcClient(EvtGetPipeGraph().get(), name);
  client->Connect();
  client->Run();
  client->Disconnect();
  client = nullptr;
}
