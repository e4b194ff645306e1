/*
 * Runs the guide's acquisition as a master-control client spread over four threads. Start
 * registers three actions, and the confirmation of ApgAction starts the writer and then the
 * reader. The reader thread feeds the runlet from the frame source, the writer thread empties it
 * and calls back here, and those callbacks go on to the state machine. The event thread takes
 * guide events and the heartbeat, while the main thread runs the machine's background work and
 * then takes everything down. The parts appear at different times, so many methods test a pointer
 * before using it.
 */
#include "satellite/guide/apgmanager.h"

#include <cstdio>
#include <cstdlib>

#include "db/cache/dbjob.h"
#include "db/schema/dbapgstate.h"
#include "events/evtconnection.h"
#include "runtime/mempool.h"
#include "runtime/perflog.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelmessageq.h"
#include "runtime/zelthread.h"
#include "runtime/zeltime.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/apgobjectformat.h"
#include "satellite/guide/apgbootstates.h"
#include "satellite/guide/apgcam.h"
#include "satellite/guide/apgexprevalstate.h"
#include "satellite/guide/apgfastloadstate.h"
#include "satellite/guide/apgprepsetupstate.h"
#include "satellite/guide/apgsteadystate.h"
#include "satellite/guide/apgdriverframeiter.h"
#include "satellite/guide/apgreader.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/apgsmartsorter.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/evalcontext.h"
#include "satellite/guide/exprseam.h"
#include "satellite/guide/objclasses.h"

namespace {

constexpr uint16_t kDataChangedEventType = 23;
constexpr uint16_t kDataProgramGuide = 5;
constexpr int32_t kStartupPhase = 4;

// Its confirmation is the signal to start the threads. The step is counted even when
// StartReaderAndWriter fails, because that method logs the failure and returns nothing.
class ApgAction : public McpAction {
 public:
  ApgAction(uint8_t clientId, ApgManager* manager) : McpAction(clientId, "ApgAction"), pManagerM(manager) {}
  int32_t Trigger(McpClient*, int32_t) override { return CONSUMED; }
  int32_t Pause(McpClient*, int32_t) override { return CONSUMED; }
  int32_t Unpause(McpClient*, int32_t) override { return CONSUMED; }
  // The client has set it Disabled before this runs.
  void RegisterComplete(McpClient*) override {
    pManagerM->StartReaderAndWriter();
    pManagerM->NoteStartupStep("ApgAction");
  }
  ApgManager* pManagerM;
};

// Holds master control's serialized slot while the guide is acquired.
class ApgStartupAction : public McpAction {
 public:
  ApgStartupAction(uint8_t clientId, ApgManager* manager)
      : McpAction(clientId, "ApgStartupAction"), pManagerM(manager) {}
  int32_t Trigger(McpClient*, int32_t) override { return CONSUMED; }
  int32_t Pause(McpClient*, int32_t) override { return CONSUMED; }
  int32_t Unpause(McpClient*, int32_t) override { return CONSUMED; }
  void RegisterComplete(McpClient* client) override {
    // The variable's mere presence counts, whatever its value: the action then stays out of the
    // serialized slot, but its start-up step is still counted.
    if (!getenv("DBGC_FIGHT_APG")) {
      SetAttribute(kMcpAttrPolicy, kMcpSerialized, 0);
      SendAllFields(client);
      SetState(client, kMcpRunning);
    }
    pManagerM->NoteStartupStep("StartupAction");
  }
  ApgManager* pManagerM;
};

// The two-second heartbeat, run on the manager's event thread.
class ApgTimerAction : public McpAction {
 public:
  ApgTimerAction(uint8_t clientId, ApgManager* manager)
      : McpAction(clientId, "ApgTimerAction"), pManagerM(manager) {}
  int32_t Trigger(McpClient*, int32_t inDeliveringThread) override {
    // On the delivering thread the answer QEVENT defers the work, and the tick itself is done when
    // the flag is 0.
    if (inDeliveringThread) return QEVENT;
    pManagerM->TimerTick();
    return CONSUMED;
  }
  void RegisterComplete(McpClient* client) override {
    // TimerTick and SecondsWithoutNews both multiply the beats by 2, so this period and those two
    // factors must change together.
    SetAttribute(kMcpAttrPeriod, 2, 0);
    SetAttribute(kMcpAttrPolicy, kMcpRepeatcount, 0);
    SendAllFields(client);
    SetState(client, kMcpEnabled);
  }
  ApgManager* pManagerM;
};

// Unset, non-numeric, zero and negative values all give 0, which leaves the lock-up check
// unannounced. "45" gives 45, and "abc" gives 0 because atoi finds no digits.
int32_t LockupCheckFromEnvironment() {
  const char* text = getenv("APG_CHECK_LOCKUP");
  if (!text) return 0;
  int32_t secs = atoi(text);
  return secs > 0 ? secs : 0;
}

}  // namespace

ApgManager::ApgManager(EvtPipeControl* control)
    : McpClient(control, "ApgManager"),
      stateHostM(this),
      heartbeatM(this, LockupCheckFromEnvironment()),
      networksM(ZelThread::CurrentPool(), [this](const EvtEvent& e) {
        // The event goes both along the out-edges and back to the manager, the same pair of sends
        // as in SendGpsUtcOffset.
        SendEvent(e);
        Control()->SendTo(this, e);
      }) {
  ZelMempool* pool = ZelThread::CurrentPool();
  pApgLoggerM = McpMakeLogger(pool, priinfo, "ApgManager");
  // Any value turns testing on, even "0" or an empty one.
  if (getenv("KELU_APG_TESTING")) fTestingM = 1;
  if (heartbeatM.LockupCheckSecs() > 0)
    pApgLoggerM->LogAtDefault("ApgManager will check for reader lockup every %d secs", heartbeatM.LockupCheckSecs());
  // The machine keeps working through stateHostM's address, so the host member has to outlive it.
  // The declaration order in the class sees to that.
  pStateMachineM = new (pool) ApgStateMachine(&stateHostM);
}

// Stop comes first because it joins the reader thread, which uses the sorter and the frame source
// through plain pointers. After DoBackgroundWork that call returns at once.
ApgManager::~ApgManager() {
  Stop();
  // The card interface is a global setting. It is cleared just when it still points at this
  // runlet's card, and before the runlet is released with the other members, so no dangling
  // pointer stays behind.
  if (pRunletM && ApgGuideCardInterface() == pRunletM->CardInterface()) ApgSetGuideCardInterface(nullptr);
  pSorterM = nullptr;
  pFrameIterM = nullptr;
  if (pStateMachineM) {
    // The states hold the machine; the final one lets it go.
    pStateMachineM->RequestShutdown();
    pStateMachineM->Step();
    pStateMachineM = nullptr;
  }
  pStartupActionM = nullptr;
  pApgActionM = nullptr;
  pTimerActionM = nullptr;
  pApgLoggerM = nullptr;
}

// All three actions exist before the first is registered, so a confirmation finds the whole set in
// place whenever it comes.
void ApgManager::Start(uint8_t clientId) {
  ZelMempool* pool = ZelThread::CurrentPool();
  pApgActionM = new (pool) ApgAction(clientId, this);
  pStartupActionM = new (pool) ApgStartupAction(clientId, this);
  pTimerActionM = new (pool) ApgTimerAction(clientId, this);
  RegisterAction(pApgActionM.get());
  RegisterAction(pStartupActionM.get());
  RegisterAction(pTimerActionM.get());
}

int32_t ApgManager::Classify(EvtEvent event) {
  if (event.Type() == kMcpEventType) return McpClient::Classify(event);
  return QEVENT;
}

int32_t ApgManager::Handle(EvtEvent event) {
  if (event.Type() == kMcpEventType) return McpClient::Handle(event);
  if (event.Type() == kApgGuideEventType) return HandleApgEvent(event);
  return CONSUMED;
}

// Answers the last result that was not NOEVENT, or NOEVENT if nothing was handled. The
// registration check runs after each poll, whether or not an event came.
int32_t ApgManager::RunUntilDone() {
  const ZelTime halfSecond(500000000);
  int32_t last = NOEVENT;
  while (!IsDone()) {
    const int32_t answer = PollEvent(&halfSecond);
    if (answer != NOEVENT) last = answer;
    RegisterAgainIfUnanswered(ZelReadTimeBase());
  }
  return last;
}

// A guide event can arrive before the reader thread has published its frame source, so the event
// thread blocks here for it. With the defaults that is up to 30 pauses of 1000 * 60 / 1000 = 60
// ticks, about 30 seconds. If no source turns up, the event is handled without one.
int32_t ApgManager::HandleApgEvent(const EvtEvent& event) {
  ApgFrameIter* iter = stateHostM.GetFrameIter();
  for (int32_t i = 0; !iter && i < nFrameIterTriesM; i++) {
    ZelSleepTicks(nFrameIterPauseMsM * 60 / 1000);
    iter = stateHostM.GetFrameIter();
  }
  // This runs for each guide event, so one source sees many Start calls, besides the one from the
  // reader thread's first pass.
  if (iter) iter->Start();
  return ApgHandleGuideEvent(event, this);
}

// Four places call this: two of the actions, the reader thread and DoBackgroundWork. Their order
// is not fixed, so the steps are counted rather than told apart. The boot request goes out on the
// fourth call, and on any later one.
void ApgManager::NoteStartupStep(const char*) {
  SendClientStartup(kStartupPhase);
  nStartupStepsM++;
  if (fTestingM && nStartupStepsM > 3)
    Control()->SendTo(this, EvtEvent::Make(kApgGuideEventType, kApgEvtBootNow));
}

void ApgManager::TimerTick() {
  heartbeatM.Tick();
  // The machine counts seconds, not beats: 5 beats become 10.
  if (pStateMachineM) pStateMachineM->SetTimerTicks(static_cast<int32_t>(heartbeatM.Ticks() * 2));
}

void ApgManager::SendGpsUtcOffset(uint8_t offset) {
  EvtEvent e = ApgGpsUtcOffsetEvent(offset);
  SendEvent(e);
  Control()->SendTo(this, e);
}

ref<ApgManagerState> ApgManager::CreateState(int32_t kind, ApgStateMachine* machine) {
  ZelMempool* pool = ZelThread::CurrentPool();
  switch (kind) {
    case kApgStateAcquireMarker:
      return new (pool) ApgAcquireMarkerState(machine, this);
    case kApgStateBoot:
      return new (pool) ApgBootState(machine, this, 0);
    case kApgStateFastLoad:
      return new (pool) ApgFastLoadState(machine, this);
    case kApgStatePrepSetup:
      return new (pool) ApgPrepSetupState(machine, this);
    case kApgStateExprEval:
      return new (pool) ApgExprEvalState(machine, this);
    case kApgStateSteady:
      return new (pool) ApgSteadyState(machine, this);
    default:
      return nullptr;
  }
}

void ApgManager::Shutdown() { Control()->SendTo(this, EvtEvent::Make(kApgGuideEventType, kApgEvtShutdown)); }

// Without a machine the answer is false, so no channel is written.
bool ApgManager::ShouldWriteChannel(ApgObject* object) {
  return pStateMachineM && pStateMachineM->ShouldWriteChannel(object);
}

void ApgManager::ObjectRealized(ApgObject* object) {
  if (!pStateMachineM || !object) return;
  // The type is narrowed to one byte before the test, and objects the current state does not want
  // are dropped here.
  if (pStateMachineM->WantsObjectType(static_cast<uint8_t>(object->GetObjectType()))) pStateMachineM->HandleObject(object);
}

// Without a machine the save counts as successful, so the writer sees no error.
ZelStatus ApgManager::ObjectSaved(DbCached* object) {
  return pStateMachineM ? pStateMachineM->ObjectSaved(object) : kZelOk;
}

void ApgManager::GotEndOfStream() {
  // An answer of exactly 1 keeps the manager going. Any other answer, or having no machine, leads
  // to the shutdown event.
  if (pStateMachineM && pStateMachineM->ContinueAfterEndOfStream() == 1) return;
  pApgLoggerM->LogAtDefault("ApgManager::GotEndOfStream is shutting down");
  Shutdown();
}

void ApgManager::Idle() {
  if (pStateMachineM) pStateMachineM->Step();
}

// The channel cache's pending deletes are held back until a clump has been written, then flushed
// together.
void ApgManager::ClumpWritten() {
  ApgIdInfoCache* cache = IdCache();
  if (cache && cache->ChannelCache()) cache->ChannelCache()->FlushDeletes();
}

int32_t ApgManager::SorterAlreadyHave(const ApgObjectHeader& header) {
  return ApgSorterAlreadyHave(IdCache(), header.object_id, header.object_version);
}

void ApgManager::SorterSawObject(const ApgObjectHeader& header) {
  // Just update lists move this mark. The time-out base is a separate one, moved by accepted
  // objects.
  if (header.object_type == kApgUpdateList) nTickLastUloM = heartbeatM.Ticks();
}

void ApgManager::SendEvent(const EvtEvent& event) { Send(event); }

void ApgManager::StateHost::SendToSelf(const EvtEvent& event) {
  pManagerM->Control()->SendTo(pManagerM, event);
}

void ApgManager::LogMetrics() {
  if (pStateMachineM) pStateMachineM->DumpMetrics(pApgLoggerM.get());
}

void ApgManager::KickThreads() {
  // Only the manager's own threads; a pid of 0 is one not started.
  int32_t pids[4] = {pReaderThreadM ? pReaderThreadM->Pid() : 0, pSorterM ? pSorterM->ThreadId() : 0,
                     pWriterM ? pWriterM->GetThreadId() : 0, pidMainThreadM};
  for (int32_t pid : pids)
    if (pid) ApgHeartbeat::KickOwnThread(pid);
}

// Answers 0 and leaves *count untouched while there is no reader, so the caller must look at the
// answer first.
int32_t ApgManager::ReaderObjectCount(int32_t* count) {
  if (!pReaderM) return 0;
  *count = static_cast<int32_t>(pReaderM->ObjectCount());
  return 1;
}

void ApgManager::LogReaderStatus() {
  if (pReaderM) pReaderM->StatusLine();
}

ApgCamInterfaceBase* ApgManager::Cam() { return pRunletM ? pRunletM->CardInterface() : nullptr; }

ApgIdInfoCache* ApgManager::IdCache() { return pRunletM ? pRunletM->IdInfoCache() : nullptr; }

void ApgManager::UpdateNetworkList(const EvtEvent& event) {
  // The first four bytes of the event are skipped; the list handed on starts after them.
  if (pRunletM && pRunletM->SystemInfo()) pRunletM->SystemInfo()->UpdateNetworkList(event.Bytes() + 4);
}

void ApgManager::SetGpsUtcOffset(uint8_t offset) {
  // The setter takes a two-byte payload with the offset in the second byte: 18 is passed as {0,
  // 18}.
  const uint8_t payload[2] = {0, offset};
  if (pRunletM && pRunletM->SystemInfo()) pRunletM->SystemInfo()->SetUtcOffset(payload);
}

void ApgManager::AuditCache() {
  if (pRunletM) pRunletM->AuditCache();
}

// Sleep is counted in sixtieths of a second: the default 6000 ms gives 360 ticks. The division
// rounds down, so a pause below 17 ms becomes 0 ticks.
void ApgManager::PauseBetweenKicks() { ZelSleepTicks(nKickPauseMsM * 60 / 1000); }

void ApgManager::DumpMetrics() {
  LogMetrics();
  if (pReaderM) {
    pReaderM->StatusLine();
    pReaderM->Collector().Report();
  }
  if (pFrameIterM) pFrameIterM->DumpStats();
  if (pSorterM) pSorterM->DumpMetrics();
  if (ZelMempool* pool = ZelThread::CurrentPool()) pool->Check();
}

// The values are collected in locals outside the job and applied after it succeeds, so a failed
// attempt cannot leave the heartbeat with half-read settings.
void ApgManager::ReadApgState() {
  int32_t enable = 0, recheck = 0, timeGmt = 0;
  ZelStatus status = DbRetryJob(ZelThread::CurrentPool(), [&]() -> ZelStatus {
    ref<DbApgState> state;
    ZelStatus s = DbApgState::FetchByPath("/State/Apg", &state);
    // The first run finds no object, so one is created and saved in its own transaction.
    // EndTransaction takes the status so far, and its answer replaces it. The fields are then read
    // from the new object as from a stored one.
    if (s == errDbNotFound) {
      DbJob::BeginTransaction(0);
      s = DbApgState::New(&state);
      if (s == kZelOk) s = DbJob::SaveAll();
      s = DbJob::EndTransaction(s);
    }
    if (s != kZelOk) return s;
    enable = state->GetForcedPgdChangeEnable();
    recheck = state->GetForcedPgdChangeRecheckSeconds();
    timeGmt = state->GetForcedPgdChangeTimeGMT();
    return kZelOk;
  });
  // Another failure keeps the settings already read.
  if (status == kZelOk) heartbeatM.SetForcedPgd(enable, recheck, timeGmt);
}

void ApgManager::SendForcedPgd() { SendEvent(EvtEvent::Make(kDataChangedEventType, kDataProgramGuide)); }

ZelTime ApgManager::Now() {
  ZelTime now;
  now.SetNow();
  return now;
}

// --- the reader and writer threads ---

void ApgManager::SetReaderParts(ApgRunletQueue* runlet, ApgFrameIter* iter) {
  pRunletM = runlet;
  pFrameIterM = iter;
}

void ApgManager::SetFrameFile(const char* name) {
  // A null name is stored as the empty string, which makes MakeFrameIter choose the driver.
  snprintf(aFrameFileM, sizeof aFrameFileM, "%s", name ? name : "");
}

// The order matters: the writer takes the runlet when it is made, and the reader thread uses
// pRunletM without testing it, so the runlet must exist before either. A writer that fails to
// start means the reader is not started.
void ApgManager::StartReaderAndWriter() {
  ZelPerformance::Disable();
  ZelMempool* pool = ZelThread::CurrentPool();
  // Its card interface reads the configuration and opens the guide device:
  // the expression pass asks the card through it.
  pRunletM = ApgRunletQueue::CreateWithCard(pool);
  // The guide's objects (the boot's conditional-access channel) talk to the
  // card through the same interface.
  ApgSetGuideCardInterface(pRunletM->CardInterface());
  const char* clumps = getenv("KELU_APG_NUM_CLUMPS");
  // Unset, non-numeric, zero and negative values leave the runlet's own limit as it is.
  if (clumps && atoi(clumps) > 0) pRunletM->SetMaxClumps(atoi(clumps));
  pWriterM = new (pool) ApgWriter(pRunletM.get());
  pWriterM->SetObserver(this);
  ZelStatus s = pWriterM->StartThread();
  if (s != kZelOk) {
    ZelLog(0, prierr, "ApgManager", "Could not start writer: %s", ApgStatusName(s));
    return;
  }
  ref<ZelThread> thread = new (pool) ZelThread(ReaderThreadEntry, "ApgReaderThread");
  s = thread->Start(static_cast<int32_t>(reinterpret_cast<uintptr_t>(this)));
  if (s != kZelOk) {
    ZelLog(0, prierr, "ApgManager", "Could not start secondary thread: %s", ApgStatusName(s));
    return;
  }
  // Kept after a successful start, so that Stop joins a thread that really ran and KickThreads
  // asks a started one for its pid.
  pReaderThreadM = thread;
}

ZelStatus ApgManager::ReaderThreadEntry(int32_t argument) {
  if (ZelThread* thread = ZelThread::Current()) thread->SetUserFlag(0);
  // The manager's address travels in the thread's int32_t argument. Going through uint32_t keeps
  // an address with its top bit set from being sign-extended.
  reinterpret_cast<ApgManager*>(static_cast<uintptr_t>(static_cast<uint32_t>(argument)))->ReaderThreadProc();
  return kZelOk;
}

// *opened is set when a file or standard input is used and stays as it was for the driver. The
// caller closes the file, and must leave stdin open.
ref<ApgFrameIter> ApgManager::MakeFrameIter(FILE** opened) {
  ZelMempool* pool = ZelThread::CurrentPool();
  if (aFrameFileM[0]) {
    FILE* f = strcmp(aFrameFileM, "-") == 0 ? stdin : fopen(aFrameFileM, "re");
    if (!f) {
      fprintf(stderr, "error creating file frame iter\n");
      return nullptr;
    }
    *opened = f;
    ref<ApgFileFrameIter> file = new (pool) ApgFileFrameIter(f);
    if (fTestingM) file->SetRateLimit(102400);
    return file.get();
  }
  ref<ApgFrameIter> driver = new (pool) ApgDriverFrameIter(heartbeatM.LockupCheckSecs());
  fprintf(stderr, "Finished creating ApgDriverFrameIter\n");
  return driver;
}

void ApgManager::ReaderThreadProc() {
  ZelMempool* pool = ZelThread::CurrentPool();
  FILE* file = nullptr;
  ref<ApgFrameIter> iter = MakeFrameIter(&file);
  // Without a source the guide is not read; the rest of the box goes on.
  if (!iter) return;
  // From here on HandleApgEvent finds the source and stops waiting.
  pFrameIterM = iter;
  fprintf(stderr, "Using a smartSorter!\n");
  ref<ApgSmartSorter> sorter = new (pool) ApgSmartSorter(iter.get(), 0x10000);
  sorter->SetObserver(this);
  pSorterM = sorter.get();
  fprintf(stderr, "Creating ApgReader\n");
  // The evaluator lives on this thread's stack and the reader holds its address, so the reader
  // must not run after this function returns.
  ApgGuideExprSeam evaluator(pool, pRunletM->SystemInfo(), pRunletM->CardInterface());
  pReaderM = new (pool) ApgReader(pRunletM.get(), iter.get(), sorter.get(), &evaluator, pRunletM->SystemInfo());
  // The answer is dropped. The call stores the card's present values, so that the next call
  // reports changes from this point.
  CardValuesChanged();
  NoteStartupStep("WaitForInit");
  // The first pass starts the source, and later ones restart the sorter. fRunningM is tested again
  // before Run because Stop may come during either call.
  for (int32_t pass = 0; fRunningM; pass++) {
    if (pass == 0) {
      iter->Start();
    } else {
      sorter->Restart();
    }
    if (!fRunningM) break;
    pReaderM->Run();
    if (fTestingM) PutEndOfStream();
  }
  // The file is this thread's: only the reader read it.
  if (file && file != stdin) fclose(file);
}

void ApgManager::PutEndOfStream() {
  // A reader that ran dry counts as end of stream just when the machine is settled in a state and
  // the source has filters. Otherwise the reader simply makes another pass.
  if (!pStateMachineM || pStateMachineM->InTransition() || !pFrameIterM->HasFilters()) return;
  ref<ApgClump> end = new (ZelThread::CurrentPool()) ApgClump(ApgClump::kKindEndOfStream);
  // Whether or not the marker went in, the wait below holds back the next pass until the writer
  // has emptied the runlet or Stop clears fRunningM.
  ZelStatus s = pRunletM->Put(end.get(), -1, 0, 0);
  if (s != kZelOk) pApgLoggerM->Log(prierr, "Could not add End Of Stream marker to runlet! err = %s", ApgStatusName(s));
  while (fRunningM && !pRunletM->IsEmpty()) ZelSleepTicks(30);
}

// The stored values begin at 0, so a card with a known market id reports a change on the first
// call and 0 on the next if nothing moved. Without a card the answer is 0 and the stored values
// stay.
int32_t ApgManager::CardValuesChanged() {
  ApgCamInterfaceForApg* card = pRunletM ? pRunletM->CardInterface() : nullptr;
  if (!card) return 0;
  uint8_t market = 0;
  int32_t known = card->GetMarketId(&market) ? 1 : 0;
  uint8_t css = card->GetCss();
  int32_t changed = known != fMarketIdKnownM || market != nMarketIdM || css != nCssM;
  fMarketIdKnownM = known;
  nMarketIdM = market;
  nCssM = css;
  return changed;
}

void ApgManager::GetFrameCounts(uint32_t* total, uint32_t* dropped) {
  *total = pFrameIterM ? pFrameIterM->FramesTotal() : 0;
  *dropped = pFrameIterM ? pFrameIterM->FramesDropped() : 0;
}

// --- the main thread and stop ---

ZelStatus ApgManager::StartEventThread() { return StartSecondaryThread("ApgManager event hdlr", kRtStandard); }

ZelStatus ApgManager::DoBackgroundWork() {
  SendRegisterClient();
  NoteStartupStep("RunMcpClient");
  if (ZelThread* thread = ZelThread::Current()) thread->SetUserFlag(0);
  // Until this is set the main thread's entry in KickThreads is 0 and is passed over.
  pidMainThreadM = ZelThread::CurrentPid();
  ZelStatus last = kZelOk;
  while (fRunningM && pStateMachineM) {
    last = pStateMachineM->DoBackgroundWork();
    if (last != kZelOk) break;
  }
  fprintf(stderr, "ApgMgr::DoBackgroundWork returned %s\n", ApgStatusName(last));
  // The threads end before the machine is released: Stop joins the reader and stops the writer,
  // then the event thread is stopped, since all of them reach the machine through pStateMachineM.
  Stop();
  StopSecondaryThread();
  if (pStateMachineM) {
    // The states hold the machine; the final one lets it go.
    pStateMachineM->RequestShutdown();
    pStateMachineM->Step();
    pStateMachineM = nullptr;
  }
  // What is still queued (the actions' answers among it) goes to the
  // client's own handling: the guide's handling needed the machine.
  ZelMessage message;
  const ZelTime now(0);
  while (ZelMessageQ::Count(Mailboxes(), MailboxKey()) > 1) {
    // A failed receive ends the loop even if messages are still counted, so the clean-up cannot
    // spin here.
    if (ZelMessageQ::Receive(Mailboxes(), MailboxKey(), &message, &now) != kZelMsgOk) break;
    McpClient::Handle(EvtEvent::FromMessage(message));
  }
  return last;
}

// The flag is cleared and the sorter, runlet and reader are stopped before the join, because the
// reader thread may be busy in any of them. The writer is stopped after that, and the reader
// object is released once its thread has ended. The runlet, sorter and frame source stay for the
// destructor.
void ApgManager::Stop() {
  if (fStoppedM) return;
  fStoppedM = 1;
  fRunningM = 0;
  if (pSorterM) pSorterM->Stop();
  if (pRunletM) pRunletM->Close();
  if (pReaderM) pReaderM->Stop();
  if (pReaderThreadM) pReaderThreadM->Join();
  pReaderThreadM = nullptr;
  if (pWriterM) pWriterM->Stop();
  pWriterM = nullptr;
  if (pStateMachineM) pStateMachineM->RequestShutdown();
  pReaderM = nullptr;
  // The actions are null if Start did not run, so each is tested before it is unregistered.
  for (McpAction* action : {pApgActionM.get(), pStartupActionM.get(), pTimerActionM.get()})
    if (action) UnregisterAction(action);
}
