#pragma once
// The guide manager's master-control side: its three actions, the start-up
// steps, the guide events it takes on its event thread, the heartbeat's
// work and "/State/Apg". The reader and writer it starts are seen through
// the state host; until they exist the heartbeat and events skip them.
#include <cstdint>

#include "events/mcpclient.h"
#include "runtime/zellogger.h"
#include "satellite/guide/apgguideevents.h"
#include "satellite/guide/apgheartbeat.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgstatemachine.h"
#include "satellite/guide/apgwriter.h"

class ApgFrameIter;
class ApgRunletQueue;

class ApgManager : public McpClient,
                   public ApgWriter::Observer,
                   public ApgSorter::Observer,
                   public ApgGuideEventHost,
                   public ApgHeartbeat::Host {
 public:
  // Reads "KELU_APG_TESTING" and "APG_CHECK_LOCKUP"; the machine starts in
  // INIT. REQUIRES: made with operator new (size, pool).
  explicit ApgManager(EvtPipeControl* control);
  ~ApgManager() override;

  // Master control confirmed the client: the three actions, in order.
  void Start(uint8_t clientId) override;
  // Everything but master control's own messages waits for the event
  // thread.
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;

  // CLIENT_STARTUP phase 4; in testing mode past the third step the
  // manager asks itself to boot.
  void NoteStartupStep(const char* label);
  // The timer action's work: one heartbeat, then the machine's seconds.
  void TimerTick();
  // Along the out-edges and to the manager itself.
  void SendGpsUtcOffset(uint8_t offset);
  // Guide event 3 to the manager itself.
  void Shutdown();
  // Run when master control confirms ApgAction; the reader and writer
  // come with the process around the manager.
  virtual void StartReaderAndWriter() {}
  // The acquisition and steady states; none yet, so only INIT, CLEANUP and
  // SHUTDOWN are reached.
  virtual ref<ApgManagerState> CreateState(int32_t, ApgStateMachine*) { return nullptr; }
  // The seconds since start the states count their time-outs with.
  uint32_t HeartbeatTicks() const { return heartbeatM.Ticks(); }

  // How long a guide event waits for the frame source (30 tries 1 s apart
  // on the box) and the pause between two lock-up kicks (6 s).
  void SetFrameIterWait(int32_t tries, int32_t pauseMs) {
    nFrameIterTriesM = tries;
    nFrameIterPauseMsM = pauseMs;
  }
  void SetKickPauseMs(int32_t ms) { nKickPauseMsM = ms; }
  void SetTesting(int32_t on) { fTestingM = on; }

  // ApgWriter::Observer: the writer thread asks the current state.
  bool ShouldWriteChannel(ApgObject* object) override;
  void ObjectRealized(ApgObject* object) override;
  ZelStatus ObjectSaved(DbCached* object) override;
  // Past the state's last accepted end of stream the manager shuts down.
  void GotEndOfStream() override;
  void GotRedDye() override {}
  // Every pass of the writer's loop steps the machine.
  void Idle() override;
  void ClumpWritten() override;

  // ApgSorter::Observer: from the reader and the sorter's worker.
  int32_t SorterAlreadyHave(const ApgObjectHeader& header) override;
  void SorterAcceptedObject(const ApgObjectHeader&) override { nTickLastNewObjectM = heartbeatM.Ticks(); }
  void SorterSawObject(const ApgObjectHeader& header) override;
  // The acquisition states' time-out base and the last update list seen.
  volatile uint32_t nTickLastNewObjectM = 0;
  volatile uint32_t nTickLastUloM = 0;

  // ApgGuideEventHost
  ApgStateMachine* StateMachine() override { return pStateMachineM.get(); }
  ApgCamInterfaceBase* Cam() override { return nullptr; }
  ApgIdInfoCache* IdCache() override { return nullptr; }
  void SendEvent(const EvtEvent& event) override;
  void UpdateNetworkList(const EvtEvent&) override {}
  void SetGpsUtcOffset(uint8_t) override {}
  void LogMetrics() override;
  void AuditCache() override {}

  // ApgHeartbeat::Host
  int32_t ReaderObjectCount(int32_t*) override { return 0; }
  void KickThreads() override;
  void PauseBetweenKicks() override;
  void LogReaderStatus() override {}
  void DumpMetrics() override;
  void ReadApgState() override;
  void SendForcedPgd() override;
  ZelTime Now() override;

  McpAction* StartupAction() const { return pStartupActionM.get(); }
  McpAction* ApgActionOf() const { return pApgActionM.get(); }
  McpAction* TimerAction() const { return pTimerActionM.get(); }
  int32_t Testing() const { return fTestingM; }
  int32_t StartupSteps() const { return nStartupStepsM; }
  const ApgHeartbeat& Heartbeat() const { return heartbeatM; }

 private:
  // The machine's view of the manager.
  class StateHost : public ApgStateHost {
   public:
    explicit StateHost(ApgManager* manager) : pManagerM(manager) {}
    ApgFrameIter* GetFrameIter() override { return nullptr; }
    ApgRunletQueue* GetRunlet() override { return nullptr; }
    void SendEvent(const EvtEvent& event) override { pManagerM->SendEvent(event); }
    void SendToSelf(const EvtEvent& event) override;
    ref<ApgManagerState> CreateState(int32_t kind, ApgStateMachine* machine) override {
      return pManagerM->CreateState(kind, machine);
    }
    ApgManager* pManagerM;
  };

  int32_t HandleApgEvent(const EvtEvent& event);

  ref<ZelLogger> pApgLoggerM;
  ref<McpAction> pStartupActionM;
  ref<McpAction> pApgActionM;
  ref<McpAction> pTimerActionM;
  volatile int32_t fRunningM = 1;
  int32_t fTestingM = 0;
  int32_t pidMainThreadM = 0;
  int32_t nStartupStepsM = 0;
  StateHost stateHostM;
  ApgHeartbeat heartbeatM;
  ref<ApgStateMachine> pStateMachineM;
  int32_t nFrameIterTriesM = 30;
  int32_t nFrameIterPauseMsM = 1000;
  int32_t nKickPauseMsM = 6000;
};
