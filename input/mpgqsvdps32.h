#pragma once
// Tuning an outside satellite receiver over "/dev/ttyQSV": start bytes,
// command bytes and one-byte answers. `MpgQsvDps32` holds the protocol,
// `PCQsvDps32` the port (receivers that take the channel as a plain
// number), `ApgQsvSerial` the command set of the guide-data generation.
// The port is opened and closed around every sequence, on failure as on
// success, so no descriptor is held between tunes.
#include <cstdint>

// Status codes of every operation.
enum QsvStatus : int32_t {
  kQsvOk = 0,
  kQsvNoPort = 1,       // the port cannot be opened
  kQsvFailed = 3,       // a write or read failed, or a wrong answer
  kQsvTimedOut = 4,     // no byte within the time-out
};

constexpr char kQsvDevice[] = "/dev/ttyQSV";
constexpr uint8_t kQsvStart = 0xFA;
constexpr uint8_t kQsvAccepted = 0xF0;
constexpr uint8_t kQsvRejected = 0xF1;  // the log record's refusal
constexpr uint8_t kQsvChangeStarted = 0xF2;
constexpr uint8_t kQsvFinished = 0xF4;
constexpr uint8_t kQsvFinishedOther = 0xF5;
constexpr uint8_t kQsvChannelPlain = 0x46;
constexpr uint8_t kQsvChannelApg = 0xA6;
constexpr uint8_t kQsvLogStart = 0x07;
constexpr int32_t kQsvLogMaxText = 1000;
// Terminal speed codes: 13 is 9600 baud, 14 19200, 15 38400.
constexpr int32_t kQsvSpeed9600 = 13;
constexpr int32_t kQsvSpeed38400 = 15;

// The waits, in milliseconds. The defaults are the receiver's; tests
// shorten the silences they expect and lengthen the answers.
struct QsvTimings {
  int32_t byteGapMs = 1;       // before each byte written
  int32_t answerMs = 1000;     // a command's answers, a change's start
  int32_t completionMs = 3000; // a channel change's end
  int32_t speedPauseMs = 1000; // before each try of FindSpeed
  int32_t logAnswerMs = 200;   // the log record's first answer
  int32_t logTailMs = 50;      // each further byte after it
};

class MpgQsvDps32 {
 public:
  MpgQsvDps32() = default;
  virtual ~MpgQsvDps32() = default;
  MpgQsvDps32(const MpgQsvDps32&) = delete;
  MpgQsvDps32& operator=(const MpgQsvDps32&) = delete;

  // Tunes the receiver (channel sequence 1); closes the port before it
  // returns. A QsvStatus.
  virtual int32_t SendChannel(uint16_t channel, bool bannerOff);
  // Single-byte commands: wake 2 (flag set) or 1, banner 5 (set) or 6.
  virtual int32_t WakeCommand(bool flag);
  virtual int32_t BannerCommand(bool flag);
  virtual int32_t OpenPort() = 0;
  virtual void ClosePort() = 0;
  virtual int32_t WriteBytes(const uint8_t* bytes, int32_t count) = 0;
  virtual int32_t ReadBytes(uint8_t* buffer, int32_t count, int32_t timeoutMs) = 0;

  // OpenPort, marking the port open on success; its status.
  int32_t Open();
  // ClosePort when open.
  void Close();
  bool IsOpen() const { return openM; }
  int32_t Speed() const { return speedM; }
  // Tries 9600 and then 19200 baud with a wake command; 0 at the first
  // speed that answers, else the last wake's status with the speed left at
  // 38400 (0 when the port never opened).
  int32_t FindSpeed();
  void SetTimings(const QsvTimings& timings) { timingsM = timings; }

  // One viewing-log text to a receiver that collects them: 1 sent and
  // acknowledged, 0 otherwise. REQUIRES: a current thread with a pool.
  static int32_t SendSerialLogRecord(const char* text, int32_t length);
  // The waits of SendSerialLogRecord (logAnswerMs, logTailMs).
  static void SetLogTimings(const QsvTimings& timings);
  // The log record's checksum: 256 minus the 8-bit sum, 0 when the sum is
  // 0 or the text starts with a zero byte.
  static uint8_t LogChecksum(const uint8_t* text, int32_t length);

 protected:
  int32_t CommandStart(uint8_t command);
  int32_t SingleCommand(uint8_t command);
  int32_t CompletionWait();
  int32_t WriteChannel(uint16_t channel, bool trailer);

  bool openM = false;
  int descriptorM = -1;
  int32_t speedM = kQsvSpeed9600;
  QsvTimings timingsM;
};

class PCQsvDps32 : public MpgQsvDps32 {
 public:
  // "/dev/ttyQSV" raw, 8 bits, at the current speed, both queues flushed.
  int32_t OpenPort() override;
  void ClosePort() override;
  // One byte at a time after the byte gap.
  int32_t WriteBytes(const uint8_t* bytes, int32_t count) override;
  // Each byte within timeoutMs.
  int32_t ReadBytes(uint8_t* buffer, int32_t count, int32_t timeoutMs) override;
};

class ApgQsvSerial : public PCQsvDps32 {
 public:
  // Channel sequence 2.
  int32_t SendChannel(uint16_t channel, bool bannerOff) override;
  // 0x82 (flag set) or 0x81.
  int32_t WakeCommand(bool flag) override;
  // 0x85 (flag set) or 0x86.
  int32_t BannerCommand(bool flag) override;
};
