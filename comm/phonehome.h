#pragma once
// The service-connection daemon: a master-control client with one event
// thread in which every call runs to its end; the call action the master
// control process counts down, the watchdog, and the plan of the next call.
#include <cstdint>

#include "comm/cmdproc.h"
#include "comm/commlogger.h"
#include "events/mcpaction.h"
#include "events/mcpclient.h"
#include "runtime/zelcore.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;
class PhoneHome;

class PhoneAction : public McpAction {
 public:
  PhoneAction(uint8_t clientId, const char* name);
  ~PhoneAction() override;
  // Queued in the delivering thread; the call runs in the event thread.
  int32_t Trigger(McpClient* client, int32_t inDeliveringThread) override;
  void RegisterComplete(McpClient* client) override;

  int32_t nCountdownSecondsM = 0;
  ref<CommLogger> loggerM;
};

class WatchdogAction : public McpAction {
 public:
  WatchdogAction(uint8_t clientId, const char* name, PhoneHome* client);
  ~WatchdogAction() override;
  // All work in the delivering thread, so it runs while a call blocks the
  // event thread.
  int32_t Trigger(McpClient* client, int32_t inDeliveringThread) override;
  // Setup: every 900 ticks.
  void RegisterComplete(McpClient* client) override;
  // Reboots at 02:00 to 05:59 local, else waits for the next trigger.
  void TryReboot();

  int32_t nIntervalM = 900;
  int32_t nTzOffsetM = -8;
  int32_t nActiveSecondsM = 0;
  PhoneHome* pClientM;  // the daemon outlives its actions
  ref<CommLogger> loggerM;
};

class PhoneHome : public McpClient {
 public:
  // REQUIRES: made by operator new (size, pool). connect: join the master
  // control pipe and subscribe (the daemon); 0 for a test's own graph.
  PhoneHome(EvtPipeControl* control, const char* name, int32_t connect = 1);
  ~PhoneHome() override;

  void Start(uint8_t clientId) override;
  int32_t Classify(EvtEvent event) override;
  int32_t Handle(EvtEvent event) override;

  // One call request (modem lock, globals, one attempt).
  void VRPhoneHome(int32_t type, int32_t subCode, int32_t automated);
  // One call attempt; the outcome is recorded.
  void PerformCall(ZelMempool* pool, int32_t subCode, int32_t forceTollFree, int32_t automated);
  // The sum of the server versions of the "/PostalCode" objects, each read
  // in its own job (a failing one logged and left out).
  int32_t GetPostalCodeVersion(ZelMempool* pool);
  void SetCallStatus(const char* text, int32_t state, int32_t info);
  // A type-30 notice with at most 17 text bytes.
  void SendDialupEvent(int32_t subCode, const char* text, int32_t toSelf);
  void SetActionRunning();
  void SetActionEnabled();
  // The broadcast post-processing run of a recording-status event (type
  // 76) over the recording and the saved directories. Answers CONSUMED.
  int32_t HandleRecordingStatus(EvtEvent event);
  // Type 77 to the switcher: the status as sub-code, at most 17 text bytes.
  void SendAvalancheEvent(int32_t status, const char* text);
  // Records the run's outcome ("aval_pp") and sends 77 with 6 or 7.
  void SetAvalResult(int32_t ok, ZelStatus error, const char* source);
  // Start-up: a run that never finished (status neither 6 nor 7) becomes 0.
  void RepairAvalancheStatus();
  void CheckCommPool();
  ZelStatus IgnoreStatus(ZelStatus status, const char* place);
  // Failure code and text of the call's reporter, cleared after.
  int32_t GetFailure(ref<ZelString>* text);

  // Scheduling.
  void ReschedCall(int32_t reason, int32_t secSinceLast);
  void SetNextAttempt(int32_t seconds);
  int32_t GetTZ();
  int32_t GetLastSuccessfulCall();
  void SetCallAttempt();
  int32_t IsPrimeTime(int32_t offset);

  CommLogger* GetLogger() const { return loggerM; }
  void SetCallActive(int32_t active) { callActive = active; }
  int32_t GetCallActive() const { return callActive; }
  int32_t GetNextAttempt() const { return nNextAttemptM; }
  int32_t FInitOk() const { return fInitOkM; }
  int32_t FUseEthernet() const { return fUseEthernetM; }
  void SetUseEthernet(int32_t flag) { fUseEthernetM = flag; }
  PhoneAction* GetPhoneAction() const { return phoneActionM; }
  WatchdogAction* GetWatchdogAction() const { return watchdogActionM; }
  int32_t NumFails() const { return numFails; }
  int32_t UseBackupTollFree() const { return useBackupTollFree; }
  ZelMempool* CommPool() const { return pCommPoolM; }
  // The daemon's main wait; returns when the semaphore is posted.
  void WaitDone() { doneM->Down(); }

  // For a test's graph: actions made without the master control process.
  void MakeActions();

  ref<ZelSema> doneM;
  int32_t fInitOkM = 0;
  ref<ZelString> swSystemNameM;
  ref<CmdProc> cmdM;
  ref<CommLogger> loggerM;
  ref<PhoneAction> phoneActionM;
  ref<WatchdogAction> watchdogActionM;
  int32_t fUseEthernetM = 0;
  volatile int32_t callActive = 0;
  int32_t numFails = 0;
  int32_t nModemLockFdM = -1;
  volatile int32_t nNextAttemptM = 0;
  int32_t fGuideDataCallM = 0;
  int32_t useBackupTollFree = 0;
  char aSatTunersM[32] = {0};
  char aAnalogTunersM[32] = {0};
  ZelMempool* pCommPoolM = nullptr;
};

// Minutes of the planning rules.
int32_t RandomBelow(int32_t n);
int32_t DailyCallDelay(int32_t minutesSinceLast);
// (hour - 18) mod 24.
int32_t ShiftHour(int32_t hour);

// The comm pool, made at start-up (a module's first init step) and taken by
// the daemon. Threads are forked processes: the switcher's listener, forked
// at the second step, delivers events to the call's objects, and a pool made
// after that fork is not mapped in it. A failure is a fatal assertion.
ZelStatus PhoneHomeMakeCommPool(ZelMempool* mainPool);
// Releases a pool made there and never taken.
void PhoneHomeDropCommPool();

// The personality's work after the runtime is up: 0.
int PhoneHomeRun();
