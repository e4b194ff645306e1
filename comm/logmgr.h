#pragma once
// What a call may be asked to bring up: the debug logs framed in one gzip
// archive (searched for trouble as they are written), and the private logs
// compressed and encrypted under a one-time key while the event logger
// writes to fresh files; after the call it is told to put them back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "comm/cmdproc.h"
#include "comm/commlogger.h"
#include "events/evtpipe.h"
#include "runtime/zelcore.h"
#include "runtime/zelsema.h"
#include "runtime/zelstring.h"

struct Tcl_RegExp_;

class LogMgr : public ZelCore {
 public:
  static constexpr const char* kArchive = "/var/tmp/syslog.gz";
  static constexpr const char* kPrivateLog = "/var/log/keluLog.prv";
  static constexpr const char* kDivertedLog = "/var/log/keluLog.prv.N";
  static constexpr const char* kPublicLog = "/var/tmp/keluLog.pub";
  static constexpr const char* kThumbsLog = "/var/persist/thumbslog.log";
  static constexpr const char* kTroublePattern =
      "(F|f)atal|(D|d)ied|aborted|(E|e)xception|(A|a)ssert|panic|Backtrace|(S|s)egmentation|DriveStatusError|"
      "errDbNoMemory";
  // The user's series passes, which the "SP" records describe.
  static constexpr const char* kSeriesPasses = "/Episodia/User";
  static constexpr int32_t kBufferSize = 8096;
  // How much of a debug log is read and searched at once.
  static constexpr size_t kReadBlock = 1u << 20;
  static constexpr int32_t kDivertWaitSeconds = 30;

  // The link to the event logger: divert, revert and the acknowledgement.
  class EvtTransmitter : public EvtPipeElem {
   public:
    // REQUIRES: made by operator new (size, pool).
    explicit EvtTransmitter(EvtPipeControl* control);
    ~EvtTransmitter() override;
    // Edges master <-> transmitter and both subscribed to type 26.
    void Connect();
    void RemoveEdges();
    int32_t Classify(EvtEvent event) override;
    int32_t HandleEvent(const EvtEvent& event);
    // The acknowledgement, at most seconds; false when it did not come.
    bool WaitDiverted(int32_t seconds);
    void ResetSema();
    CommLogger* Logger() const { return pLogM; }

   private:
    ref<CommLogger> pLogM;
    ref<ZelSema> pSemaM;
    bool fConnectedM = false;
  };

  // REQUIRES: made by operator new (size, pool). The transmitter rides the
  // call reporter's pipe graph; without one nothing is diverted.
  explicit LogMgr(CommLogger* logger);
  ~LogMgr() override;

  // The debug log archive: 0 or 0xffff.
  ZelStatus WriteLogs();
  // Diverts the usage logs, then compresses and encrypts the private ones: 0.
  ZelStatus RecoverPrivateLogs();
  // The daily summary records, then the compressed and encrypted logs.
  void ProcessPrivateLogs();
  // Appends "SORTS", one "TD" per finished recording, the "SP" records and
  // the parental
  // records to path: 1, or 0
  // with the error text when it cannot be opened.
  int32_t WriteDailyRecords(const char* path);
  // The "SP" record of the series pass (none for one that lacks its series
  // or station, or of another type); the fetch's status.
  ZelStatus WriteSeriesRecords(FILE* file, uint32_t fsid, int32_t seconds);
  // One "PC" record for the parental-lock user ("LOCK"), then one
  // "PCLOCKED" per station it blocks.
  void WriteParentalRecords(FILE* file);
  // The "DEMOG3" record (its tenth field: the count of data group lists of
  // the service configuration): 1, or 0 when the file cannot be opened or
  // the set-up cannot be read.
  int32_t WriteDemographics(const char* path);
  void Revert();
  // The diverted records behind the old ones, then Revert.
  void RestorePrivateLogs();
  // 1 when output holds the key label, the wrapped one-time key and the
  // cipher text of input; else 0 and no output.
  int32_t EncryptFile(const char* input, const char* output, const char* keyName);

  const char* GetErrorText() const { return errorM; }

  // Where the divert waits; "COMM_DIVERT_WAIT_SECONDS" caps it.
  static int32_t DivertWaitSeconds();

 private:
  // linesPattern: the pattern for blocks of lines, or null.
  int32_t WriteSection(const char* path, void* gz, FILE* log, Tcl_RegExp_* pattern, const char* patternText,
                       Tcl_RegExp_* linesPattern, int32_t* matched);
  int32_t WritePacker(const char* text, size_t length, void* gz);
  // Source lines onto destination: 1, or 0 with the error text set.
  int32_t CopyLines(FILE* destination, FILE* source);
  void SetError(const char* text) { snprintf(errorM, sizeof errorM, "%s", text); }
  // Revert: whether an edge carried the event.
  bool SendRevert();

  ref<CommLogger> loggerM;
  ref<CmdProc> runnerM;
  // In the object itself: the manager lives in a pool other processes see,
  // and a heap string would be another process's memory to them.
  char errorM[128] = {};
  char* pLineM;
  ref<EvtTransmitter> transmitterM;
};
