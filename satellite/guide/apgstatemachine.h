#pragma once
// What the guide manager is doing: the current state, its transitions with
// their red-dye flush, the requests the event thread sets, the transition
// tally, and the base state with its default answers. The manager is seen
// through ApgStateHost so the machine runs on a test's frame source too.
#include <cstdint>

#include "events/evtevent.h"
#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ApgFrameIter;
class ApgManagerState;
class ApgObject;
class ApgRunletQueue;
class ApgStateMachine;
class DbCached;

enum ApgStateKind : int32_t {
  kApgStateInit = 0,
  kApgStateCleanup = 1,
  kApgStateAcquireMarker = 2,
  kApgStateBoot = 3,
  kApgStateFastLoad = 4,
  kApgStatePrepSetup = 5,
  kApgStateExprEval = 6,
  kApgStateSteady = 7,
  kApgStateShutdown = 8,
  kApgStateCount = 9,
};

// The kind's name; "*BadState*" outside 0 to 9.
const char* ApgStateName(int32_t kind);

// Guide status event (type 57) and guide event (type 50).
enum : uint16_t { kApgStatusEventType = 57, kApgGuideEventType = 50 };
// A progress record (57/1): received, expected, SCID, network, transponder,
// state code, network index and count; byte 25 stays 0.
EvtEvent ApgProgressEvent(uint32_t received, uint32_t expected, uint16_t scid, uint16_t network,
                          uint16_t transponder, uint8_t state, uint8_t netIndex, uint8_t netCount);

// The coverage report (57/4): for each of the three times, its day number
// and minute of the day; a time before now counts as now.
EvtEvent ApgCoverageEvent(const ZelTime times[3], const ZelTime& now);

class ApgStateHost {
 public:
  virtual ~ApgStateHost() = default;
  // Null while the reader has not made one.
  virtual ApgFrameIter* GetFrameIter() = 0;
  virtual ApgRunletQueue* GetRunlet() = 0;
  // Along the manager's out-edges.
  virtual void SendEvent(const EvtEvent& event) = 0;
  // Delivered to the manager's own queue.
  virtual void SendToSelf(const EvtEvent& event) = 0;
  // The states built elsewhere (ACQUIRE_MARKER to STEADY_STATE); null when
  // the kind has none.
  virtual ref<ApgManagerState> CreateState(int32_t kind, ApgStateMachine* machine) = 0;
};

class ApgMetricCollector : public ZelCore {
 public:
  explicit ApgMetricCollector(const char* name) : ZelCore(kOwnerApg), pNameM(name) {}
  virtual void Report(ZelLogger* logger);
  const char* pNameM;
};

class ApgManagerState : public ZelCore {
 public:
  ApgManagerState(ApgStateMachine* machine, int32_t kind);
  ~ApgManagerState() override;

  // Main thread: blocks until the machine changes state; answers 0.
  virtual ZelStatus DoBackgroundWork();
  // The next state, or this one.
  virtual ref<ApgManagerState> GetNextState() = 0;
  virtual void Enter() { nEndOfStreamsM = 0; }
  virtual void HandleObject(ApgObject*) {}
  virtual void OnTimer() {}
  virtual void HandleEvent(const EvtEvent&) {}
  virtual ZelStatus ObjectSaved(DbCached*) { return 0; }
  virtual void OnPoke() {}
  virtual int32_t WantsObjectType(uint8_t type) = 0;
  virtual int32_t ShouldWriteChannel(ApgObject*) { return 1; }
  virtual void Dump(ZelLogger*) {}
  // Counts the end; 0 once more than MaxEndOfStreams came and the state does
  // not always continue.
  virtual int32_t ContinueAfterEndOfStream();
  virtual int32_t AlwaysContinue() { return 0; }
  // STEADY_STATE: 1 and the three ends of network 0's guide coverage when
  // it keeps a record of that network.
  virtual int32_t CoverageOfNetworkZero(ZelTime[3]) { return 0; }
  virtual int32_t MaxEndOfStreams() { return 2; }

  ApgStateHost* GetHost() const;
  ApgFrameIter* GetFrameIter() const;
  ApgStateMachine* Machine() const { return pMachineM.get(); }
  int32_t Kind() const { return nKindM; }

  int32_t nEndOfStreamsM = 0;
  int32_t nKindM;
  ref<ApgStateMachine> pMachineM;
  volatile int32_t fActiveM = 0;
};

class ApgStateMachine : public ZelCore {
 public:
  class ApgStateCollector : public ApgMetricCollector {
   public:
    ApgStateCollector() : ApgMetricCollector("StateMachine") {}
    void Report(ZelLogger* logger) override;
    void Count(int32_t kind);
    const char* pTallyLabelM = "Transition Tally";
    uint32_t nTransitionsM = 0;
    const char* pDetailsLabelM = "State Details";
    uint16_t aIntoKindM[kApgStateCount] = {};
    uint32_t nLastKindM = 0;
  };

  // Starts in INIT, current and active but not entered. The host outlives
  // the machine.
  explicit ApgStateMachine(ApgStateHost* host);
  ~ApgStateMachine() override;

  void RequestBoot() { fBootRequestM = 1; }
  // A boot the manager is told to do: it overrides a reset still pending,
  // since Step takes a boot before a reset and a reset then a boot arriving
  // together would leave the manager idle in INIT. The states' own reboots
  // use RequestBoot, so a reset that follows them still wins.
  void RequestBootNow() {
    fInitRequestM = 0;
    fBootRequestM = 1;
  }
  void RequestInit() { fInitRequestM = 1; }
  void RequestCleanup() { fCleanupRequestM = 1; }
  void RequestSkip() { fSkipRequestM = 1; }
  void RequestShutdown() { fShutdownRequestM = 1; }
  void SetTimerTicks(int32_t seconds);

  // Writer thread: the first pending thing, at most one per call.
  void Step();
  void Transition(ApgManagerState* from, ApgManagerState* to);

  // Dispatch to the current active state.
  void HandleObject(ApgObject* object);
  int32_t WantsObjectType(uint8_t type);
  int32_t ShouldWriteChannel(ApgObject* object);
  ZelStatus ObjectSaved(DbCached* object);
  void HandleEvent(const EvtEvent& event);
  ZelStatus DoBackgroundWork();
  int32_t ContinueAfterEndOfStream();
  void DumpMetrics(ZelLogger* logger);
  // In STEADY_STATE only: the coverage report along the manager's out-edges.
  void ReportGuideCoverage();

  // Whether the boot object (id, or idBootObjectM for -1) is stored
  // complete at version; *reboot 1 when acquisition must start again. A
  // transient database error answers itself without a reboot.
  ZelStatus CheckBootObjectVersion(int64_t id, uint8_t version, int32_t* reboot);

  void WaitForChange();
  // Wakes a waiter already blocked; a signal is not stored.
  void SignalChange();

  // A new state of that kind: INIT, CLEANUP and SHUTDOWN here, the others
  // from the host.
  ref<ApgManagerState> NewState(int32_t kind);
  // The current state when active, else null.
  ref<ApgManagerState> Current();
  int32_t InTransition() const { return fInTransitionM; }
  ApgStateHost* Host() const { return pHostM; }
  ZelLogger* Logger() const { return pLoggerM.get(); }
  const ApgStateCollector* Collector() const { return pCollectorM.get(); }
  // The seconds between two transitions logged on the machine's logger.
  static constexpr int64_t kLogEverySecs = 10;

  volatile int32_t fBootRequestM = 0;
  volatile int32_t fTimerDueM = 0;
  volatile int32_t fInitRequestM = 0;
  volatile int32_t fCleanupRequestM = 0;
  volatile int32_t fShutdownRequestM = 0;
  volatile int32_t fSkipRequestM = 0;
  int32_t pidStepperM = -1;
  volatile int32_t fInTransitionM = 0;
  uint32_t idBootObjectM = 0;
  uint8_t nBootVersionM = 0;
  int32_t sSecondsM = 0;
  ZelTime tLastTransitionM;

 private:
  ref<ApgManagerState> Raw();

  ApgStateHost* pHostM;
  volatile int32_t lockM = 0;
  ref<ApgManagerState> pCurrentM;
  ref<ZelSema> pSemaM;
  ref<ZelLogger> pLoggerM;
  ref<ApgStateCollector> pCollectorM;
};

// INIT (kind 0): reads nothing and stays until a request.
class ApgInitState : public ApgManagerState {
 public:
  explicit ApgInitState(ApgStateMachine* machine, int32_t kind = kApgStateInit) : ApgManagerState(machine, kind) {}
  void Enter() override;
  ref<ApgManagerState> GetNextState() override { return this; }
  int32_t WantsObjectType(uint8_t) override { return 0; }
  int32_t MaxEndOfStreams() override { return 2147483647; }
  void Dump(ZelLogger* logger) override;
};

// CLEANUP (kind 1): entered as INIT; its next state is ACQUIRE_MARKER.
class ApgCleanupState : public ApgInitState {
 public:
  explicit ApgCleanupState(ApgStateMachine* machine) : ApgInitState(machine, kApgStateCleanup) {}
  ref<ApgManagerState> GetNextState() override;
  void Dump(ZelLogger* logger) override;
  // Runs on the writer thread inside Step, so no clump is written meanwhile.
  // REQUIRES: no current job.
  void RunCleanup();

 private:
  int32_t fCleanedM = 0;
};

// SHUTDOWN (kind 8): final.
class ApgShutdownState : public ApgManagerState {
 public:
  explicit ApgShutdownState(ApgStateMachine* machine) : ApgManagerState(machine, kApgStateShutdown) {}
  void Enter() override;
  ref<ApgManagerState> GetNextState() override { return this; }
  ZelStatus DoBackgroundWork() override { return 0; }
  int32_t WantsObjectType(uint8_t) override { return 0; }
  int32_t MaxEndOfStreams() override { return 2147483647; }
  void Dump(ZelLogger* logger) override;
};
