#pragma once
// The peer at the far end of "/dev/ttyQSV": one per run, in a process of
// its own on a pseudo-terminal whose far end KeluPath("/dev/ttyQSV") links
// to (with no peer the port stays the capture file of platform/modemlines.h).
// It records what it gets, one line per message; KeluPath("/dev/ttyQSV") +
// ".ctl" answers the record and stops it.
//
// The cable box: framed, sequenced, acknowledged messages (DLE framing,
// CRC-16/KERMIT high byte first). It answers a link reset, acknowledges
// every data frame, answers the status request (0x00, five bytes, then its
// 5-character firmware text), the channel query (0x21, channel high, low)
// and the prefix query (0x27, flag), and applies remote keys to its
// channel: 11 up, 12 down, three digits a direct entry; after each change
// (or a direct entry it cannot take) it reports its channel (0x20, high,
// low). Record lines: "reset", "status", "query", "prefix-query",
// "prefix", "key K", "channel C", "repeat", "bad-frame", "unknown XX".
//
// The satellite receiver: 0xFA and a command byte, answered 0xF0; single
// commands finish with 0xF4, a channel change (0x46 and two bytes, or 0xA6
// and four) with 0xF2 then 0xF4; a log record (0x07 ... 0x7A 0x00) is
// answered 0xF0 when its checksum holds, else 0xF1. It understands only
// its working speed: at another it answers noise (0xFF). Record lines:
// "<speed code>: <bytes in hex>" per command or record.
//
// The viewing-report receiver: takes log records (0x07, text, checksum,
// 0x7A 0x00) at any speed and ignores everything else; it answers 0xF0
// when the checksum holds and 0xF1 when not, or nothing when silent.
// Record lines: "report <text>" or "bad-sum <text>".
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct KeluCableBoxKnobs {
  int32_t channel = 7;             // its channel at start
  std::string firmware = "07.53";  // the status's text (5 characters)
  int32_t lostAcks = 0;            // acknowledgements of the next n data frames never sent
  std::vector<int32_t> skipped;    // channels the steps pass over and digits cannot reach
  bool noStatus = false;           // never answers the status request
  int32_t badCrc = 0;              // the next n frames it sends carry a wrong CRC
  uint8_t prefixFlag = 1;          // its answer to the prefix query
};

enum KeluSatReceiverAnswer : int32_t {
  kSatRxNormal = 0,
  kSatRxF1 = 1,      // refuses every command start with 0xF1
  kSatRxF5 = 2,      // ends a channel change with 0xF5
  kSatRxSilent = 3,  // answers nothing
};

struct KeluSatReceiverKnobs {
  int32_t speed = 13;  // its working speed code (13 9600, 14 19200, 15 38400 baud)
  KeluSatReceiverAnswer answer = kSatRxNormal;
};

struct KeluReportReceiverKnobs {
  bool silent = false;  // never answers a record
};

// The cable box's working, usable in process: bytes from the link in,
// bytes to the link out.
class KeluCableBox {
 public:
  explicit KeluCableBox(const KeluCableBoxKnobs& knobs);
  // Takes the link's bytes; answers what the box sends back.
  std::vector<uint8_t> Receive(const uint8_t* bytes, size_t count);
  int32_t Channel() const { return channelM; }
  const std::vector<std::string>& Record() const { return recordM; }

 private:
  void Frame();
  void Data(const uint8_t* payload, size_t length);
  void Key(uint8_t key);
  void Send(uint8_t type, uint8_t flag, const std::vector<uint8_t>& payload);
  void SendData(const std::vector<uint8_t>& payload);
  void Report(uint8_t code);
  bool Usable(int32_t channel) const;

  KeluCableBoxKnobs knobsM;
  int32_t channelM;
  std::vector<uint8_t> inM;
  int32_t stateM = 0;  // 0 outside, 1 after DLE, 2 in the message, 3 DLE in the message
  std::vector<uint8_t> outM;
  std::vector<std::string> recordM;
  uint8_t sendSequenceM = 0;
  uint8_t expectedM = 0;
  uint8_t lastReceivedM = 3;
  std::string digitsM;
};

// Starts the peer under the current KELU_ROOT; its pid once the port
// exists, or -1. It ends with its parent.
pid_t KeluSerialPeerStartCableBox(const KeluCableBoxKnobs& knobs);
pid_t KeluSerialPeerStartSatReceiver(const KeluSatReceiverKnobs& knobs);
pid_t KeluSerialPeerStartReportReceiver(const KeluReportReceiverKnobs& knobs);
// What it recorded so far, oldest first; empty when it does not answer.
std::vector<std::string> KeluSerialPeerRecord();
// The cable box's channel now; -1 when it does not answer.
int32_t KeluSerialPeerChannel();
// Stops it and reaps it; the port link is gone after.
void KeluSerialPeerStop(pid_t pid);
