#include "satellite/guide/apgmanager.h"

#include <cstdio>
#include <cstdlib>

#include "db/cache/dbjob.h"
#include "db/schema/dbapgstate.h"
#include "events/evtconnection.h"
#include "runtime/mempool.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"
#include "satellite/guide/apgchannelcache.h"
#include "satellite/guide/apgframeiter.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgobject.h"
#include "satellite/guide/apgobjectformat.h"

namespace {

constexpr uint16_t kDataChangedEventType = 23;
constexpr uint16_t kDataProgramGuide = 5;
constexpr int32_t kStartupPhase = 4;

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
    if (inDeliveringThread) return QEVENT;
    pManagerM->TimerTick();
    return CONSUMED;
  }
  void RegisterComplete(McpClient* client) override {
    SetAttribute(kMcpAttrPeriod, 2, 0);
    SetAttribute(kMcpAttrPolicy, kMcpRepeatcount, 0);
    SendAllFields(client);
    SetState(client, kMcpEnabled);
  }
  ApgManager* pManagerM;
};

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
      heartbeatM(this, LockupCheckFromEnvironment()) {
  ZelMempool* pool = ZelThread::CurrentPool();
  pApgLoggerM = McpMakeLogger(pool, priinfo, "ApgManager");
  if (getenv("KELU_APG_TESTING")) fTestingM = 1;
  if (heartbeatM.LockupCheckSecs() > 0)
    pApgLoggerM->LogAtDefault("ApgManager will check for reader lockup every %d secs", heartbeatM.LockupCheckSecs());
  pStateMachineM = new (pool) ApgStateMachine(&stateHostM);
}

ApgManager::~ApgManager() {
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

int32_t ApgManager::HandleApgEvent(const EvtEvent& event) {
  ApgFrameIter* iter = stateHostM.GetFrameIter();
  for (int32_t i = 0; !iter && i < nFrameIterTriesM; i++) {
    ZelSleepTicks(nFrameIterPauseMsM * 60 / 1000);
    iter = stateHostM.GetFrameIter();
  }
  if (iter) iter->Start();
  return ApgHandleGuideEvent(event, this);
}

void ApgManager::NoteStartupStep(const char*) {
  SendClientStartup(kStartupPhase);
  nStartupStepsM++;
  if (fTestingM && nStartupStepsM > 3)
    Control()->SendTo(this, EvtEvent::Make(kApgGuideEventType, kApgEvtBootNow));
}

void ApgManager::TimerTick() {
  heartbeatM.Tick();
  pStateMachineM->SetTimerTicks(static_cast<int32_t>(heartbeatM.Ticks() * 2));
}

void ApgManager::SendGpsUtcOffset(uint8_t offset) {
  EvtEvent e = ApgGpsUtcOffsetEvent(offset);
  SendEvent(e);
  Control()->SendTo(this, e);
}

void ApgManager::Shutdown() { Control()->SendTo(this, EvtEvent::Make(kApgGuideEventType, kApgEvtShutdown)); }

bool ApgManager::ShouldWriteChannel(ApgObject* object) {
  return pStateMachineM && pStateMachineM->ShouldWriteChannel(object);
}

void ApgManager::ObjectRealized(ApgObject* object) {
  if (!pStateMachineM || !object) return;
  if (pStateMachineM->WantsObjectType(static_cast<uint8_t>(object->GetObjectType()))) pStateMachineM->HandleObject(object);
}

ZelStatus ApgManager::ObjectSaved(DbCached* object) {
  return pStateMachineM ? pStateMachineM->ObjectSaved(object) : kZelOk;
}

void ApgManager::GotEndOfStream() {
  if (pStateMachineM && pStateMachineM->ContinueAfterEndOfStream() == 1) return;
  pApgLoggerM->LogAtDefault("ApgManager::GotEndOfStream is shutting down");
  Shutdown();
}

void ApgManager::Idle() {
  if (pStateMachineM) pStateMachineM->Step();
}

void ApgManager::ClumpWritten() {
  ApgIdInfoCache* cache = IdCache();
  if (cache && cache->ChannelCache()) cache->ChannelCache()->FlushDeletes();
}

int32_t ApgManager::SorterAlreadyHave(const ApgObjectHeader& header) {
  return ApgSorterAlreadyHave(IdCache(), header.object_id, header.object_version);
}

void ApgManager::SorterSawObject(const ApgObjectHeader& header) {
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
  if (pidMainThreadM) ApgHeartbeat::KickOwnThread(pidMainThreadM);
}

void ApgManager::PauseBetweenKicks() { ZelSleepTicks(nKickPauseMsM * 60 / 1000); }

void ApgManager::DumpMetrics() {
  LogMetrics();
  if (ZelMempool* pool = ZelThread::CurrentPool()) pool->Check();
}

void ApgManager::ReadApgState() {
  int32_t enable = 0, recheck = 0, timeGmt = 0;
  ZelStatus status = DbRetryJob(ZelThread::CurrentPool(), [&]() -> ZelStatus {
    ref<DbApgState> state;
    ZelStatus s = DbApgState::FetchByPath("/State/Apg", &state);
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
