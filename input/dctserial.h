#pragma once
// The cable-box dialogue over the framed link: learns the box's firmware
// version, follows its current channel and changes channel with the box's
// own remote keys (channel up, channel down or three digits).
//
// The input device's loop owns it: it gives the line's descriptor, calls
// Reset when the line opens and OnLinkClosed when it closes, Tick on every
// time-out of its wait, ReceiveByte for every byte read, and TakeDone after
// a tick to learn whether a channel change finished. Tune and
// SetFirmwareTable may be called from any thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "input/delphiserial.h"

// The line of the cable box and its settings (raw, 9600 baud both ways).
constexpr char kDctDevice[] = "/dev/ttyQSV";

// The string resource whose text the serial-cable tuning source gives
// SetFirmwareTable.
constexpr uint32_t kDctFirmwareTableResource = 0x1F0011;

// Messages to the box (first payload byte).
constexpr uint8_t kDctMsgStatus = 0x00;
constexpr uint8_t kDctMsgChannelReport = 0x20;
constexpr uint8_t kDctMsgChannelQuery = 0x21;
constexpr uint8_t kDctMsgKey = 0x22;
constexpr uint8_t kDctMsgPrefixCommand = 0x23;
constexpr uint8_t kDctMsgPrefixQuery = 0x27;
// The box's remote keys: 0 to 9 are its digits.
constexpr uint8_t kDctKeyChannelUp = 11;
constexpr uint8_t kDctKeyChannelDown = 12;
// A status carries the 5-character firmware text at bytes 6 to 10.
constexpr int32_t kDctStatusTextOffset = 6;
constexpr int32_t kDctStatusTextBytes = 5;
// The version assumed for a box that never answers the status request.
constexpr int32_t kDctSilentVersion = 753;
constexpr int32_t kDctMaxDirectEntries = 5;
constexpr int32_t kDctStatusWaitMs = 2000;
constexpr int32_t kDctReportWaitMs = 4000;
constexpr int32_t kDctDigitGapMs = 250;
constexpr int32_t kDctReportPeriodMs = 86400000;

// Link states as RemoteGlobals keeps them.
enum DctLinkState : int16_t {
  kDctLinkClosed = 0,
  kDctLinkDown = 1,
  kDctLinkUp = 2,
  kDctLinkStatus = 3,
};

enum DctState : int32_t {
  kDctIdle = 0,
  kDctStatusRequested = 1,
  kDctStatusWait = 2,
  kDctStepSent = 3,
  kDctPrefixQuerySent = 4,
  kDctPrefixWait = 5,
  kDctPrefixCommandSent = 6,
  kDctDigitSent = 7,
  kDctDigitGap = 8,
  kDctReportWait = 9,
};

enum DctRequestResult : int32_t {
  kDctRequestNone = 0,
  kDctRequestWaiting = 1,
  kDctRequestAcknowledged = 2,
  kDctRequestFailed = 3,
};

// Where the link's state and the box's status text are published (the
// process's RemoteGlobals). Called from the device loop's thread.
class DctLinkObserver {
 public:
  virtual ~DctLinkObserver() = default;
  virtual void SetCableLinkState(int16_t state) = 0;
  // text: the 5 characters of the box's status; code: the message code.
  virtual void SetCableBoxInfo(const char* text, uint8_t code) = 0;
};

class DctSerial : public DelphiSerial {
 public:
  DctSerial();

  // The observer gets the current link state at once. Not owned.
  void SetObserver(DctLinkObserver* observer);
  // The firmware table's text (resource 0x1F0011): "NNNN<flags>|" entries.
  void SetFirmwareTable(const char* text);
  // Asks for channel; applied at the next tick. A channel that is already
  // the confirmed one with the dialogue idle is done at once.
  void Tune(int32_t channel);

  // The line; -1 when closed. Not owned.
  void SetDescriptor(int fd) { fdM = fd; }
  // The line opened: raw 9600 baud, pending bytes dropped, link reset.
  void Reset();
  // 1 when a channel change finished (the flag is cleared) or the link is
  // not up, else 0.
  int32_t TakeDone();

  void Tick(int32_t elapsedMs) override;
  void HandleMessage(const uint8_t* payload, int32_t length) override;
  void SetRequestResult(bool acknowledged) override;
  void CountError(int32_t index) override;
  void Write(const uint8_t* bytes, int32_t length) override;
  void OnLinkUp() override;
  void OnLinkLost() override;
  void OnLinkClosed() override;

  // Whether the table's entry for `version` carries flag "P": the last
  // entry whose number is at most the version, an equal one ending the
  // search.
  static bool TableFlagP(const std::string& table, int32_t version);

  int16_t LinkState() const { return linkStateM; }
  const char* StatusText() const { return statusTextM; }
  bool VersionFlagP() const { return flagPM; }
  int32_t State() const { return stateM; }
  int32_t ConfirmedChannel() const { return confirmedM; }
  int32_t ErrorCount(int32_t index) const { return errorsM[index]; }

 private:
  void Step();
  void StepIdle();
  void ApplyTune();
  void SetState(int32_t state);
  bool Send(const uint8_t* payload, int32_t length);
  bool SendKey(uint8_t key);
  bool SendStep(bool up);
  bool SendDigit();
  void ApplyTable(int32_t version);
  void HandleStatus(const uint8_t* payload, int32_t length);
  void HandleReport(int32_t channel);
  void SetLinkState(int16_t state);
  // Raw 9600 baud at once; tcflush's `discard` queue dropped.
  void SetLine(int discard);
  void Report();

  int32_t stateM = kDctIdle;
  bool doneM = false;
  // A change was asked and has not finished: only that sets done, not the
  // opening dialogue's return to idle.
  bool changingM = false;
  bool prefixWantedM = false;
  int32_t workingM = -1;
  int32_t targetM = -1;
  int32_t confirmedM = -1;
  int32_t digitM = 0;
  int32_t requestM = kDctRequestNone;
  int32_t stateTimerM = 0;
  int32_t attemptsM = 0;
  bool stepUpM = false;
  bool stepDownM = false;
  int fdM = -1;
  int32_t errorsM[kDelphiErrorCount] = {};
  int32_t reportTimerM = kDctReportPeriodMs;
  bool flagPM = false;
  int16_t linkStateM = kDctLinkDown;
  char statusTextM[kDctStatusTextBytes + 1] = {};
  DctLinkObserver* observerM = nullptr;
  std::atomic<int32_t> pendingTuneM{-1};
  std::mutex tableLockM;
  std::string tableM;
};
