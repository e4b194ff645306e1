#pragma once
// The television process's view of the satellite guide's boot: while the
// guide manager acquires the guide, the machine holds a tuner through an
// "ApgBooting" video session, keeps the channel list from loading and
// answers FBooting; screens that need the tuner pause, stop or continue the
// guide manager through it. ApgExprEvaluatorTask steps the channel list's
// guide expressions once the boot is over.
#include <cstdint>

#include "events/evtevent.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zeltask.h"

class ApgCamInterfaceBase;
class ApgSystemInfoBase;
class CamMsg;
class EvtPipeElem;
class TvVideoSetupProxy;
class ZelLogger;
class ZelMempool;

// The guide's event types and the sub-codes the machine sends and reads.
constexpr uint16_t kEvtApgControl = 50;
constexpr uint16_t kEvtApgStatus = 57;
constexpr uint16_t kApgControlBoot = 6;
constexpr uint16_t kApgControlReset = 7;
constexpr uint16_t kApgControlNetworks = 8;
constexpr uint16_t kApgControlCleanUp = 9;
constexpr uint16_t kApgControlGpsUtcOffset = 12;
constexpr uint16_t kApgStatusFinished = 0;
constexpr uint16_t kApgStatusProgress = 1;
constexpr uint16_t kApgStatusStatistics = 2;
constexpr uint16_t kApgStatusCoverage = 4;
constexpr uint16_t kApgStatusReboot = 5;
constexpr uint16_t kApgStatusError = 6;
constexpr uint16_t kApgStatusBootChanged = 7;
// Byte offsets within the status records.
constexpr int32_t kApgProgressStateByte = 22;
constexpr int32_t kApgErrorSeverityByte = 25;
constexpr uint8_t kApgErrorGaveUp = 2;
// The boot session's video session type ("ApgBooting").
constexpr int32_t kApgBootSessionType = 16;
// The evaluator task's periods.
constexpr int32_t kApgEvaluatorPeriodMs = 100;
constexpr int32_t kApgEvaluatorIdlePeriodMs = 5000;

class ApgExprEvaluatorTask : public ZelTask {
 public:
  // REQUIRES: made by operator new (size, pool).
  ApgExprEvaluatorTask(ZelMempool* pool, int32_t priority);
  ~ApgExprEvaluatorTask() override;
  // Gives the channel list its evaluator (when the guide is used) and wakes
  // the task on the cache manager's task manager; the job's status.
  ZelStatus Initialize(int32_t usesApg, ApgCamInterfaceBase* card, ApgSystemInfoBase* systemInfo);
  // One evaluation step once the boot is over and set-up complete; re-arms
  // at 100 ms on a satellite box, 5000 ms otherwise. Ends (unarmed) when the
  // machine is gone.
  int32_t Run() override;

  // Fields in order, after the task's.
  ref<ZelLogger> pLoggerM;
  int32_t fUsesApgM;
};

class VxApgStateMachine : public ZelCore {
 public:
  enum : int32_t { eApgIdle = 0, eApgBooting = 1, eApgPaused = 2, eApgFinished = 3 };

  // Start-up hook after StartPvr: builds the machine, registers it in
  // PVRGlobals and, on a box that uses the satellite guide, starts it.
  static void Create(ZelMempool* pool);
  // The registered machine (a new reference), or null.
  static void Get(ref<VxApgStateMachine>* out);
  // The recorder's shutdown: Stop, the element cleared, unregistered.
  static void Shutdown();

  // REQUIRES: made by operator new (size, pool).
  VxApgStateMachine();
  ~VxApgStateMachine() override;

  // 1 on a satellite-guide box from start-up until the guide manager's
  // finish (paused and stopped count), else 0.
  int32_t FBooting();
  void Start();
  // Screens that need the tuner: the guide manager resets (7), the boot
  // session closes; Pause also marks the boot paused.
  void Pause();
  void Stop();
  // The guide manager boots again (6) and a new boot session opens.
  void Continue();
  // EVT_APG_STATUS (57) and EVT_APG_CONTROL (50), from the recorder's element.
  void OnApgStatus(const EvtEvent& event);
  void OnApgControl(const EvtEvent& event);
  // Every card message before the screens see it: 1 when consumed (the
  // market id), else 0; 0 without a card interface.
  int32_t OnCamMessage(CamMsg* message);
  // The recorder's element; not counted. A non-null one is told the card's
  // state and asked to boot.
  void SetPipeElement(EvtPipeElem* element);

  int32_t GetState();

  // Fields in order.
  ref<ApgCamInterfaceBase> pCamInterfaceM;
  ref<ApgSystemInfoBase> pSystemInfoM;
  ref<ApgExprEvaluatorTask> pEvaluatorTaskM;
  int32_t stateM;
  ref<TvVideoSetupProxy> pBootSessionM;
  EvtPipeElem* pPipeElementM;
  volatile int32_t lockM;

 private:
  // REQUIRE: lockM held.
  int32_t FBootingNoLock() const;
  void StartNoLock();
  // Marks the boot finished and hands back the boot session to close; 0
  // when a pause drops the finish. The channel list's reload runs after the
  // lock is released (ReloadChannelListAfterBoot).
  int32_t FinishNoLock(ref<TvVideoSetupProxy>* session);
  void SendControl(uint16_t subCode);
  void ReloadChannelListAfterBoot();
};

// Every card message the interface receives, before anyone else: the
// machine's card values; 1 when consumed (the market id).
int32_t SatelliteCardMessage(CamMsg* message);

// The recorder's hooks for the machine (create, stop, booting, the two
// event types); the television process installs them before its start.
void InstallApgStateMachineHooks();
