#pragma once
// The usage event log: a buffering pipe element of the user-interface
// process that owns "/var/log/keluLog.pub" and "/var/log/keluLog.prv". Any
// thread posts events (a 40-byte copy under the ring's lock); the element's
// own thread opens the files, hands each entry to the policy that writes the
// records, and runs the daily collector's divert/revert exchange (type 26).
#include <cstdint>
#include <cstdio>

#include "events/evtpipe.h"
#include "runtime/zelcore.h"

class ZelLogger;
class ZelMempool;

// The data-log control event and its sub-codes.
constexpr uint16_t kEvtDataLog = 26;
enum : uint16_t { kDataLogDivert = 0, kDataLogRevert = 1, kDataLogDiverted = 2 };
constexpr int32_t kEventLogRing = 200;

constexpr const char* kEventLogPublic = "/var/log/keluLog.pub";
constexpr const char* kEventLogPrivate = "/var/log/keluLog.prv";

class EventLog;

// What writes the records; the user interface supplies it.
class EventLogPolicyBase : public ZelCore {
 public:
  EventLogPolicyBase() : ZelCore(kOwnerRecorder) {}
  virtual void ForcePeriodicLog(int32_t flag) = 0;
  // Right after the files were opened: the header line "%ld|Ver|%s\n".
  virtual void WriteHeader(const EvtBufferedEntry& entry) = 0;
  virtual void HandleEvent(const EvtBufferedEntry& entry) = 0;
  virtual void Divert() = 0;
  virtual void Revert() = 0;
};

class EventLog : public EvtBufferedPipeElem {
 public:
  // An event log for the graph, started and registered in PVRGlobals.
  // REQUIRES: a registry.
  static void Create(ZelMempool* pool, EvtPipeControl* control, ref<EventLog>* out);
  // REQUIRES: made by operator new (size, pool). Subscribes to 2, 22 and 26
  // and ticks every second; Create starts its thread.
  explicit EventLog(EvtPipeControl* control);
  ~EventLog() override;

  // Sends itself the stop event through the graph, then joins the thread.
  void StopSecondaryThread() override;
  int32_t ShouldBypass(EvtEvent) override { return 0; }
  // QEVENT for type 26, CONSUMED for any other.
  int32_t AnswerBuffered(EvtEvent event) override;
  // In the element's thread: DONE stops the drain (files not openable, or
  // the stop event); the entry is then dropped.
  int32_t HandleBuffered(const EvtBufferedEntry& entry) override;

  // More than 75 percent of the ring taken (152 entries or more).
  int32_t FBufferAlmostFull() const;
  // Replaces (and releases) the policy.
  void SetPolicy(EventLogPolicyBase* policy);
  // The open streams for the policy (null while closed).
  FILE* PublicLog() const { return pPublicM; }
  FILE* PrivateLog() const { return pPrivateM; }

  // Fields in order, after the base.
  FILE* pPublicM;
  FILE* pPrivateM;
  ref<ZelLogger> loggerM;
  ref<EventLogPolicyBase> policyM;

 private:
  bool OpenLogs(const char* suffix, const char* mode);
  void CloseLogs();
  void DataLogControl(const EvtBufferedEntry& entry);
};

// Stops the registered event log and forgets it (the recorder's teardown).
void StopEventLog();
