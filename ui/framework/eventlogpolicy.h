#pragma once
// The interface's usage-log policy: turns keys, screen changes and activity
// events into lines of the private usage log, writes the daily inventories
// one item a heartbeat, keeps the performance log in step with the usage
// log's divert and revert, and sends the serial viewing report.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "db/core/dbobjid.h"
#include "pvr/recorder/eventlog.h"
#include "runtime/zelarray.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class EvtPipeControl;
class EvtPipeElem;
class ZelMempool;

constexpr uint16_t kEvtRemoteKey = 28;
constexpr uint16_t kEvtContextChange = 27;
constexpr uint16_t kEvtActivity = 45;
constexpr uint16_t kEvtViewingReport = 79;

// The daily inventories, in their order of logging.
enum EventLogInventory : int32_t { kInvRecordings = 0, kInvSearches = 1, kInvClips = 2, kInvPromos = 3, kInvCount = 4 };

// While a masked code entry is open its digits must not reach the log:
// keys stamped inside an open-to-close window are dropped.
void EventLogMaskedEntryOpened();
void EventLogMaskedEntryClosed();
bool EventLogFKeyMasked(int64_t timeNs);

class MaskedEntryScope {
 public:
  explicit MaskedEntryScope(bool masked) : fMaskedM(masked) {
    if (fMaskedM) EventLogMaskedEntryOpened();
  }
  ~MaskedEntryScope() {
    if (fMaskedM) EventLogMaskedEntryClosed();
  }
  MaskedEntryScope(const MaskedEntryScope&) = delete;
  MaskedEntryScope& operator=(const MaskedEntryScope&) = delete;

 private:
  bool fMaskedM;
};

// A text from the guide, the service or the viewer made safe for one field:
// "|", newlines and other control characters become "_".
std::string LogFieldText(const char* text);
std::string LogFieldText(const ZelString* text);

class EventLogPolicy : public EventLogPolicyBase {
 public:
  // REQUIRES: made by operator new (size, pool). Asks the log to forward the
  // key, screen, activity and viewing-report events.
  EventLogPolicy(EventLog* log, ZelMempool* pool);
  ~EventLogPolicy() override;

  void ForcePeriodicLog(int32_t flag) override;
  // The version line, after the logs were (re)opened.
  void WriteHeader(const EvtBufferedEntry& entry) override;
  void HandleEvent(const EvtBufferedEntry& entry) override;
  // Performance-log rotation before the usage log is diverted.
  void Divert() override;
  // Performance-log header before the usage log is reverted.
  void Revert() override;

  // The performance log's header records.
  void WritePerfHeader();

  // For tests.
  const char* ShowcaseName() const { return aShowcaseM; }
  int32_t Pending(int32_t which) const { return pendingM[which].Count(); }
  int64_t LastLogged(int32_t which) const { return lastLoggedM[which]; }
  int32_t SerialCount() const { return nSerialCountM; }
  int32_t SerialState() const { return nSerialStateM; }

 protected:
  // Seams: the wall clock and the run time (ns), the inventories' reads,
  // the serial link and the conditions of the serial report.
  virtual int64_t WallNow();
  virtual int64_t RunNow();
  virtual ZelStatus ReadInventory(int32_t which, std::vector<uint32_t>* ids);
  virtual bool FSerialLinkCarriesRemote();
  virtual bool FSerialReportAllowed();
  // 1 when the receiver acknowledged the text.
  virtual int32_t SerialSend(const std::string& text);
  virtual void RecordSerialReportState(int32_t on);
  virtual bool FQueueAlmostFull();

  FILE* Out() const;
  void Write(const std::string& text);
  void Diag(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  void Heartbeat();
  void Schedule(int64_t now, int32_t flag);
  void Cache(int32_t which, int64_t now);
  void LogOneItem(int32_t which);
  void Activity(const EvtBufferedEntry& entry);
  void SerialReport(const EvtEvent& event);

  std::string StationFields(uint32_t id);
  // The recording details, or the status of the read that failed.
  ZelStatus RecordingDetails(uint32_t id, bool withDuration, std::string* out);
  // A deleted recording's fields: what it was and how it was used; its
  // behaviour object must be readable too.
  ZelStatus DeletionDetails(uint32_t id, std::string* out);
  ZelStatus ThemeLine(uint32_t id, std::string* out);
  bool PromoLine(uint32_t id, std::string* out);
  std::string ProgramKey(uint64_t key);

  ZelMempool* pPoolM;
  EventLog* pLogM;
  char aShowcaseM[16];
  ref<ZelString> serialNumberM;
  ref<ZelString> receiverLinkM;
  int64_t lastHeartbeatM;
  int64_t lastLoggedM[kInvCount];
  int64_t cacheTimeM[kInvCount];
  // In the pool, as the policy is: the event log's thread (another process)
  // fills and logs them, and the stop frees them.
  ZelArray pendingM[kInvCount];
  int64_t lastSampleM;
  int64_t lastFlushM;
  int32_t nSerialCountM;
  int32_t nSerialStateM;
  uint32_t lastDeletedM;
};

// Made once by the interface's start-up and handed to the registered
// event log; nothing when there is none.
void StartEventLogPolicy(ZelMempool* pool);

// The screen changes the context manager sends along the interface's graph
// reach the registered event log, which is on the recorder's graph: an edge
// from the one to the other on the interface's graph. Nothing without an
// event log or either argument. Disconnect before the event log stops.
void ConnectScreensToEventLog(EvtPipeControl* uiGraph, EvtPipeElem* contexts);
void DisconnectScreensFromEventLog(EvtPipeControl* uiGraph, EvtPipeElem* contexts);
