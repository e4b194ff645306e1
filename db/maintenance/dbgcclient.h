#pragma once
// The database maintenance process's part in master control: two actions
// (the scheduled background run and the preemptive requested run), the
// schedule derived from the completion record, and the request events.
#include <cstdint>

#include "db/maintenance/dbgc.h"
#include "events/mcpclient.h"
#include "runtime/spinlock.h"

class DbGcClient;

enum DbGcClientState : int32_t {
  eClientVirgin = 0,
  eIdle = 1,
  eMcpMarking = 2,
  eMcpPendingSweep = 3,
  eMcpSweeping = 4,
  eRunningGcNow = 5,
  eRunningIndexNow = 6,
  eShuttingDown = 7,
};
const char* DbGcClientStateName(int32_t state);

enum : int32_t { kTriggerScheduled = 0, kTriggerIndexNow = 1, kTriggerGcNow = 2 };

// Request event 55 and its sub-codes; data-changed 23 with 5 and 11.
enum : uint16_t {
  EVT_DBGC_REQUEST = 55,
  EVT_DATA_CHANGED = 23,
  GC_ONLY_NOW = 0,
  INDEX_ONLY_NOW = 1,
  GC_AND_INDEX_SOON = 2,
  INDEX_SOON = 3,
  DATA_PROGRAM_GUIDE = 5,
  DATA_SHOWCASE = 11,
};

// Delays of the schedule, in seconds.
constexpr int32_t kDbGcMarkInterval = 61200;
constexpr int32_t kDbGcIndexInterval = 7200;
constexpr int32_t kDbGcTooFastDelay = 900;
constexpr int32_t kDbGcDibsDelay = 60;
constexpr int32_t kDbGcWarpedDelay = 300;
// The wait for the master control's unregister answers at the end.
constexpr int32_t kDbGcUnregisterWaitSeconds = 10;

class DbGcBaseAction : public McpAction {
 public:
  // The client outlives its actions (it drops them when it ends).
  explicit DbGcBaseAction(DbGcClient* client);
  // Stores and publishes a changed value.
  void SetTimeout(int32_t seconds);
  void SetWantedState(int32_t state);
  void SetMode(int32_t mode) { nModeM = mode; }
  // Sends time-out, mode and wanted state once the MCP acknowledged the action.
  void PublishFields();
  void RegisterComplete(McpClient* client) override;
  void UnregisterComplete(McpClient* client) override;
  virtual const char* ActionName() const { return ""; }
  int32_t Timeout() const { return nTimeoutM; }
  int32_t WantedState() const { return nWantedStateM; }
  int32_t FRegistered() const { return fRegisteredM; }

 protected:
  DbGcClient* pClientM;
  int32_t nTimeoutM;
  int32_t nWantedStateM;
  int32_t fRegisteredM;
  int32_t nModeM;
};

class DbGcBackgroundAction : public DbGcBaseAction {
 public:
  using DbGcBaseAction::DbGcBaseAction;
  // Queued when called while classifying; else the scheduled trigger.
  int32_t Trigger(McpClient* client, int32_t inDeliveringThread) override;
  const char* ActionName() const override { return "Background"; }
};

class DbGcPreemptiveAction : public DbGcBaseAction {
 public:
  using DbGcBaseAction::DbGcBaseAction;
  const char* ActionName() const override { return "Preemptive"; }
};

class DbGcClient : public McpClient {
 public:
  // REQUIRES: made with operator new (size, pool).
  DbGcClient(EvtPipeControl* control, const char* name);
  ~DbGcClient() override;

  // The event loop until the element is told to stop; then the actions are
  // unregistered (waiting a bounded time) and the client deleted at the MCP.
  void Run();
  void Start(uint8_t clientId) override;  // ClientRegistered
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;

  void HandleTrigger(int32_t kind, uint32_t word1, uint32_t word2, uint32_t word3);
  void RequestStop(int32_t reason);
  // Seconds to the first scheduled run.
  int32_t InitialMarkingTimeout();

  int32_t State() const { return nStateM; }
  DbGcBaseAction* Background() { return pBackgroundM.get(); }
  DbGcBaseAction* Preemptive() { return pPreemptiveM.get(); }

 private:
  void HandleTriggerWhileIdle();
  void Sweep();
  void SweepSlice();
  void EndRunInterrupted(DbGc* run);
  void EndRunRescheduled(DbGc* run, int32_t delay);
  void RunQuicky(int32_t runState, int32_t value1, int32_t value2, int32_t sendDialout);
  void Unlock() { ZelSpinLock::Unlock(&nLockM); }
  void Lock() { ZelSpinLock::Lock(&nLockM); }
  void SubscribeAllTypes(int32_t on);
  void EndSession();

  volatile int32_t nLockM;
  ref<DbGc> pRunM;
  int32_t nStateM;
  int32_t nNextStateM;
  int32_t nPendingGcNowM;
  int32_t nPendingIndexNowM;
  ref<DbGcBackgroundAction> pBackgroundM;
  ref<DbGcPreemptiveAction> pPreemptiveM;
  ref<ZelLogger> pDbGcLoggerM;
  int32_t fIndexDueM;
  int32_t fGcDueM;
  // Requests handled before the MCP confirmed the client, replayed after.
  ZelArray earlyRequestsM;
};

// The completion time of the record's date and time attributes; false when
// "/State/Database" cannot be opened.
bool DbGcReadCompletion(ZelMempool* pool, uint32_t dateAttr, uint32_t timeAttr, int64_t* seconds);

// The personality's modes: 0 master control client, 1 collect, 2 index,
// 3 both in the foreground. Answers the exit status.
int32_t DbGcRunMode(int32_t mode);
void DbGcMcpRun();
