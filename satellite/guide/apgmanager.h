#pragma once
// The guide manager process: its three master-control actions, the start-up
// steps, the guide events it takes on its event thread, the heartbeat's
// work and "/State/Apg", and the reader and writer threads it starts when
// master control confirms ApgAction. Until those exist the heartbeat and
// the events skip them.
#include <cstdint>
#include <cstdio>

#include "events/mcpclient.h"
#include "runtime/zellogger.h"
#include "satellite/guide/apgguideevents.h"
#include "satellite/guide/apgheartbeat.h"
#include "satellite/guide/apgnetworks.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgstatemachine.h"
#include "satellite/guide/apgwriter.h"

class ApgFrameIter;
class ApgReader;
class ApgRunletQueue;
class ApgSmartSorter;
class ZelThread;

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
  // The event thread's loop: the queued events until the element is done,
  // waking at least every half second so an unanswered registration goes
  // again (master control may come up after the manager).
  int32_t RunUntilDone() override;

  // CLIENT_STARTUP phase 4; in testing mode past the third step the
  // manager asks itself to boot.
  void NoteStartupStep(const char* label);
  // The timer action's work: one heartbeat, then the machine's seconds.
  void TimerTick();
  // Along the out-edges and to the manager itself.
  void SendGpsUtcOffset(uint8_t offset);
  // Guide event 3 to the manager itself.
  void Shutdown();
  // Run when master control confirms ApgAction: the runlet, the writer on
  // its thread, then the reader thread. A failure is logged and leaves the
  // guide unread.
  virtual void StartReaderAndWriter();
  // The frame file the reader thread reads ("-" standard input; copied, at
  // most 255 bytes); none reads the receiver driver.
  void SetFrameFile(const char* name);
  // Main thread: the registration, then the machine's background work until
  // it answers non-zero or the manager stops; then the event thread stops
  // and the events still queued are handed to master control's handling.
  ZelStatus DoBackgroundWork();
  // Stops the sorter, runlet, reader and its thread, the writer and the
  // machine, and unregisters the actions; once only.
  void Stop();
  // The event thread "ApgManager event hdlr".
  ZelStatus StartEventThread();
  // Body of "ApgReaderThread".
  void ReaderThreadProc();
  // 1 when the card's market id (or whether it is known) or css changed
  // since the last call; the new values are kept.
  int32_t CardValuesChanged();
  // The frame source's total and dropped frames; 0 without one.
  void GetFrameCounts(uint32_t* total, uint32_t* dropped);
  // The runlet and frame source the reader thread would make, for a caller
  // that runs the reader itself (tools and tests). REQUIRES: before
  // StartReaderAndWriter.
  void SetReaderParts(ApgRunletQueue* runlet, ApgFrameIter* iter);
  ApgRunletQueue* Runlet() const { return pRunletM.get(); }
  ApgWriter* Writer() const { return pWriterM.get(); }
  ApgReader* Reader() const { return pReaderM.get(); }
  int32_t Running() const { return fRunningM; }
  // The networks of interest and the newest boot object's network records.
  ApgNetworks& Networks() { return networksM; }
  // The acquisition states' time-out base moves to now.
  void ResetTimeoutBase() { nTickLastNewObjectM = heartbeatM.Ticks(); }
  // Seconds since the time-out base (two per heartbeat).
  int64_t SecondsWithoutNews() const {
    return 2 * (static_cast<int64_t>(heartbeatM.Ticks()) - static_cast<int64_t>(nTickLastNewObjectM));
  }
  // The newest boot object's carousels: their count and running sums of
  // their guide hours.
  uint8_t nCarouselsM = 0;
  uint16_t aCarouselHoursM[8] = {};
  // The acquisition and steady states the manager has; null for a kind
  // without one.
  virtual ref<ApgManagerState> CreateState(int32_t kind, ApgStateMachine* machine);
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
  ApgCamInterfaceBase* Cam() override;
  ApgIdInfoCache* IdCache() override;
  void SendEvent(const EvtEvent& event) override;
  void UpdateNetworkList(const EvtEvent& event) override;
  void SetGpsUtcOffset(uint8_t offset) override;
  void LogMetrics() override;
  void AuditCache() override;

  // ApgHeartbeat::Host
  int32_t ReaderObjectCount(int32_t* count) override;
  void KickThreads() override;
  void PauseBetweenKicks() override;
  void LogReaderStatus() override;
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
    ApgFrameIter* GetFrameIter() override { return pManagerM->pFrameIterM.get(); }
    ApgRunletQueue* GetRunlet() override { return pManagerM->pRunletM.get(); }
    void SendEvent(const EvtEvent& event) override { pManagerM->SendEvent(event); }
    void SendToSelf(const EvtEvent& event) override;
    ref<ApgManagerState> CreateState(int32_t kind, ApgStateMachine* machine) override {
      return pManagerM->CreateState(kind, machine);
    }
    ApgManager* pManagerM;
  };

  int32_t HandleApgEvent(const EvtEvent& event);
  static ZelStatus ReaderThreadEntry(int32_t argument);
  // The file source, or the driver's; null when the file cannot be opened.
  ref<ApgFrameIter> MakeFrameIter(FILE** opened);
  // Testing mode's end of stream once the reader ran dry, then the wait
  // for the writer to empty the runlet.
  void PutEndOfStream();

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
  ApgNetworks networksM;
  ref<ApgRunletQueue> pRunletM;
  ref<ApgWriter> pWriterM;
  ref<ApgReader> pReaderM;
  ref<ZelThread> pReaderThreadM;
  ref<ApgFrameIter> pFrameIterM;
  ref<ApgSorter> pSorterM;
  char aFrameFileM[256] = {};
  uint8_t nMarketIdM = 0;
  uint8_t nCssM = 0;
  int32_t fMarketIdKnownM = 0;
  volatile int32_t fStoppedM = 0;
};

// The process around the manager on the pipe graph: the database, the
// object cache, the manager connected and subscribed, its background work,
// then the clean-up. frameFile may be null; answers 0.
int32_t ApgManagerRun(const char* frameFile, int32_t testing);
