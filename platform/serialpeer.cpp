// The peer at the far end of "/dev/ttyQSV": a cable box or a satellite
// receiver on a pseudo-terminal.
#include "platform/serialpeer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>

#include "platform/kelupath.h"
#include "platform/modemlines.h"
#include "platform/satframe.h"
#include "platform/simprocess.h"

namespace {

// On the wire a message is DLE, its bytes, then DLE ETX, with a 0x10 inside it sent twice. kData
// and kReset are values of a message's first byte.
constexpr uint8_t kDle = 0x10;
constexpr uint8_t kEtx = 0x03;
constexpr uint8_t kData = 0x78;
constexpr uint8_t kReset = 0x70;

enum PeerControl : uint32_t {
  kPeerCtlStop = 1,
  kPeerCtlRecord = 2,   // payload: the record's lines, each ended by "\n"
  kPeerCtlChannel = 3,  // w1: the cable box's channel
};

std::string ControlPath() { return KeluPath(kKeluDiagnosticSerial) + ".ctl"; }

// CRC-16/KERMIT (0x1021 reflected, start 0, no final inversion), a table
// of the cable box's own rather than the link's code: a fault in either
// shows as frames the other refuses.
struct KermitTable {
  uint16_t v[256];
  constexpr KermitTable() : v() {
    // Each entry is the CRC effect of one byte, low bit first. For i = 0x80, seven plain shifts
    // bring the bit down to 1 and the eighth step turns it into 0x8408, the value asserted below.
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0x8408u : c >> 1;
      v[i] = static_cast<uint16_t>(c);
    }
  }
};
constexpr KermitTable kKermit{};
static_assert(kKermit.v[1] == 0x1189 && kKermit.v[0x80] == 0x8408);

uint16_t Crc(const uint8_t* bytes, size_t count) {
  uint16_t crc = 0;
  for (size_t i = 0; i < count; i++) crc = static_cast<uint16_t>(kKermit.v[(crc ^ bytes[i]) & 0xff] ^ (crc >> 8));
  return crc;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  // The longest piece is a space and two digits, so with the terminator it fills these four bytes
  // exactly.
  char two[4];
  for (uint8_t b : bytes) {
    snprintf(two, sizeof two, out.empty() ? "%02x" : " %02x", b);
    out += two;
  }
  return out;
}

}  // namespace

KeluCableBox::KeluCableBox(const KeluCableBoxKnobs& knobs) : knobsM(knobs), channelM(knobs.channel) {}

// stateM and inM outlive the call, so a message may arrive split over several reads. outM starts
// empty each time and gathers the answers to every message that ends within these bytes.
std::vector<uint8_t> KeluCableBox::Receive(const uint8_t* bytes, size_t count) {
  outM.clear();
  for (size_t i = 0; i < count; i++) {
    uint8_t b = bytes[i];
    switch (stateM) {
      case 0:
        if (b == kDle) {
          inM.clear();
          stateM = 1;
        }
        break;
      case 1:
        // DLE DLE or DLE ETX cannot open a message. When listening starts in the middle of one,
        // its closing DLE ETX is therefore not taken for a beginning.
        if (b == kDle || b == kEtx) {
          stateM = 0;
          break;
        }
        inM.push_back(b);
        stateM = 2;
        break;
      case 2:
        // A plain byte past 600 is dropped while the message still runs to its DLE ETX, so an
        // overlong one ends in the CRC check instead of growing here.
        if (b == kDle)
          stateM = 3;
        else if (inM.size() < 600)
          inM.push_back(b);
        break;
      // After a DLE inside a message, a second DLE stands for one 0x10 byte and ETX closes the
      // message. Any other byte abandons it without a record line, and the search for a new DLE
      // begins.
      default:
        if (b == kDle) {
          inM.push_back(b);
          stateM = 2;
        } else {
          stateM = 0;
          if (b == kEtx) Frame();
        }
        break;
    }
  }
  return outM;
}

void KeluCableBox::Frame() {
  // Seven bytes are the least possible: type, two length bytes, control, one more header byte and
  // the two CRC bytes. The CRC covers the bytes with doubling already undone. A refused frame gets
  // no answer and leaves the sequence numbers alone.
  if (inM.size() < 7 || Crc(inM.data(), inM.size() - 2) != (inM[inM.size() - 2] << 8 | inM.back())) {
    recordM.push_back("bad-frame");
    return;
  }
  uint8_t type = inM[0];
  uint8_t control = inM[3];
  // The control byte holds the acknowledgement flag in bit 7 and the sender's sequence number, 0
  // to 3, in bits 4 and 5.
  uint8_t sequence = (control >> 4) & 3;
  if (type == kReset) {
    // A reset with the flag set is itself an answer to a reset, so it is neither recorded nor
    // answered.
    if (control & 0x80) return;
    recordM.push_back("reset");
    // Both directions start again at 0. lastReceivedM becomes 3, the number before 0 modulo 4, and
    // a half-typed channel is forgotten, while the channel itself stays.
    sendSequenceM = 0;
    expectedM = 0;
    lastReceivedM = 3;
    digitsM.clear();
    Send(kReset, 0x80, {});
    return;
  }
  if (type != kData) return;
  if (sequence != expectedM) {
    // Adding 3 modulo 4 gives the number before the expected one: with 0 expected, a frame
    // numbered 3 is a repeat. Frames with the other wrong numbers are dropped without a record
    // line.
    if (sequence == ((expectedM + 3) & 3) && !(control & 0x80)) {
      // The link did not hear our acknowledgement: once more, and the
      // message is not taken again.
      recordM.push_back("repeat");
      // A repeat's acknowledgement uses up the same count. With lostAcks at 2, the first sending
      // and the first repeat go unanswered, and the second repeat is acknowledged.
      if (knobsM.lostAcks > 0)
        knobsM.lostAcks--;
      else
        Send(kData, 0x80, {});
    }
    return;
  }
  // Both counters move before anything is sent, because Send puts lastReceivedM into the control
  // byte of the acknowledgement.
  expectedM = (expectedM + 1) & 3;
  lastReceivedM = sequence;
  // An acknowledgement uses up a sequence number like any data frame, but it is not acknowledged
  // in turn and carries nothing for Data.
  if (control & 0x80) return;
  // The acknowledgement enters outM ahead of whatever Data sends. When it is held back, the
  // message is still acted on and its answer still goes out.
  if (knobsM.lostAcks > 0)
    knobsM.lostAcks--;
  else
    Send(kData, 0x80, {});
  Data(inM.data() + 5, inM.size() - 7);
}

void KeluCableBox::Data(const uint8_t* payload, size_t length) {
  if (length == 0) {
    recordM.push_back("unknown");
    return;
  }
  switch (payload[0]) {
    case 0x00:
      recordM.push_back("status");
      if (!knobsM.noStatus) {
        std::vector<uint8_t> status = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
        // Padding before the cut always yields five characters: "7.5" gains two spaces, and a
        // longer text loses its end.
        std::string text = (knobsM.firmware + "     ").substr(0, 5);
        status.insert(status.end(), text.begin(), text.end());
        SendData(status);
      }
      return;
    case 0x21:
      recordM.push_back("query");
      Report(0x21);
      return;
    case 0x27:
      recordM.push_back("prefix-query");
      SendData({0x27, knobsM.prefixFlag});
      return;
    case 0x23:
      recordM.push_back("prefix");
      return;
    case 0x22:
      if (length >= 2) {
        Key(payload[1]);
        return;
      }
      // A 0x22 without a key byte ends up here and is recorded as "unknown 22".
      break;
    default:
      break;
  }
  char line[32];
  snprintf(line, sizeof line, "unknown %02x", payload[0]);
  recordM.push_back(line);
}

bool KeluCableBox::Usable(int32_t channel) const {
  return channel >= 1 && channel <= 999 &&
         std::find(knobsM.skipped.begin(), knobsM.skipped.end(), channel) == knobsM.skipped.end();
}

// Digits collect until there are three, so 0, 0, 7 selects channel 7. An unusable number leaves
// the channel as it was, yet the channel is still recorded and reported. Keys other than digits,
// 11 and 12 leave only their "key" line and do not disturb waiting digits.
void KeluCableBox::Key(uint8_t key) {
  recordM.push_back("key " + std::to_string(key));
  if (key <= 9) {
    digitsM += static_cast<char>('0' + key);
    if (digitsM.size() < 3) return;
    int32_t wanted = std::stoi(digitsM);
    digitsM.clear();
    if (Usable(wanted)) channelM = wanted;
  } else if (key == 11 || key == 12) {
    digitsM.clear();
    int32_t step = key == 11 ? 1 : -1;
    int32_t next = channelM;
    // The step wraps at both ends: going up from 999 with channel 1 skipped passes 1 and lands on
    // 2. Comparing with channelM ends the walk after a full round when no other channel is usable,
    // provided channelM lies within 1 to 999.
    do {
      next += step;
      if (next > 999) next = 1;
      if (next < 1) next = 999;
    } while (!Usable(next) && next != channelM);
    channelM = next;
  } else {
    return;
  }
  recordM.push_back("channel " + std::to_string(channelM));
  Report(0x20);
}

void KeluCableBox::Report(uint8_t code) {
  // High byte first: channel 300 is 0x012C and goes out as 0x01, 0x2C.
  SendData({code, static_cast<uint8_t>(channelM >> 8), static_cast<uint8_t>(channelM)});
}

void KeluCableBox::SendData(const std::vector<uint8_t>& payload) { Send(kData, 0, payload); }

// Builds one frame and appends it to outM, so successive calls within one Receive go out in call
// order. The length field counts what follows it up to the CRC: the control byte, the 0x40 and the
// payload.
void KeluCableBox::Send(uint8_t type, uint8_t flag, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> m = {type, static_cast<uint8_t>((payload.size() + 2) >> 8),
                            static_cast<uint8_t>(payload.size() + 2), 0, 0x40};
  uint8_t sequence = type == kReset ? 0 : sendSequenceM;
  // Acknowledgements are of type kData too, so they also advance the number. An acknowledgement
  // numbered 0 is followed by a report numbered 1.
  if (type == kData) sendSequenceM = (sendSequenceM + 1) & 3;
  m[3] = static_cast<uint8_t>(flag | sequence << 4 | (type == kReset ? 0 : lastReceivedM));
  m.insert(m.end(), payload.begin(), payload.end());
  uint16_t crc = Crc(m.data(), m.size());
  // Any frame counts here, including acknowledgements and reset answers. The XOR with a nonzero
  // value guarantees a mismatch, and the frame's sequence number is spent all the same.
  if (knobsM.badCrc > 0) {
    knobsM.badCrc--;
    crc ^= 0x5A5A;
  }
  m.push_back(static_cast<uint8_t>(crc >> 8));
  m.push_back(static_cast<uint8_t>(crc));
  outM.push_back(kDle);
  for (uint8_t b : m) {
    outM.push_back(b);
    // The CRC bytes are already in m, so they are doubled as well. Header bytes need it too: a
    // report with sequence 1 that acknowledges 0 has control byte 0x10.
    if (b == kDle) outM.push_back(kDle);
  }
  outM.push_back(kDle);
  outM.push_back(kEtx);
}

namespace {

// Carries on after a partial or interrupted write. A write that returns 0 counts as failure, so
// the loop cannot spin without progress.
bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The satellite receiver's command parser.
class SatReceiver {
 public:
  explicit SatReceiver(const KeluSatReceiverKnobs& knobs) : knobsM(knobs) {}
  // Bytes heard at line speed `speed`; answers what it sends back.
  std::vector<uint8_t> Receive(const uint8_t* bytes, size_t count, int32_t speed);
  std::vector<std::string>& Record() { return recordM; }

 private:
  void Answer(uint8_t byte);
  void Finish();

  KeluSatReceiverKnobs knobsM;
  // The command or log record under way, kept between calls until Finish clears it.
  std::vector<uint8_t> commandM;
  std::vector<uint8_t> outM;
  std::vector<std::string> recordM;
  int32_t speedM = 0;
};

void SatReceiver::Answer(uint8_t byte) {
  // Silence affects only the bytes sent back; commands are still parsed and recorded.
  if (knobsM.answer == kSatRxSilent) return;
  outM.push_back(speedM == knobsM.speed ? byte : 0xFF);
}

void SatReceiver::Finish() {
  recordM.push_back(std::to_string(speedM) + ": " + Hex(commandM));
  commandM.clear();
}

std::vector<uint8_t> SatReceiver::Receive(const uint8_t* bytes, size_t count, int32_t speed) {
  outM.clear();
  speedM = speed;
  for (size_t i = 0; i < count; i++) {
    uint8_t b = bytes[i];
    // Between commands, bytes are skipped until one that can begin a command or a record. This
    // also discards parameters that follow a refused command, unless one of them is 0xFA or 0x07.
    if (commandM.empty() && b != 0xFA && b != 0x07) continue;
    commandM.push_back(b);
    size_t n = commandM.size();
    if (commandM[0] == 0x07) {
      // The checksum sits just before the 0x7A 0x00 ending, and the text lies between it and the
      // leading 0x07. For 07 41 42 7D 7A 00 the text sums to 0x83, and 0x100 - 0x83 = 0x7D, so the
      // answer is 0xF0.
      if (n >= 4 && commandM[n - 2] == 0x7A && commandM[n - 1] == 0x00) {
        uint8_t sum = 0;
        for (size_t k = 1; k + 3 < n; k++) sum = static_cast<uint8_t>(sum + commandM[k]);
        // An empty text, or one whose first byte is zero, must carry checksum 0.
        uint8_t expected = (n == 4 || commandM[1] == 0) ? 0 : static_cast<uint8_t>(256 - sum);
        Answer(commandM[n - 3] == expected ? 0xF0 : 0xF1);
        Finish();
      } else if (n > 1100) {
        Finish();
      }
      continue;
    }
    if (n < 2) continue;
    uint8_t c = commandM[1];
    if (n == 2) {
      // The refusal comes at the command byte, before any parameters. At the wrong speed Answer
      // turns this 0xF1 into 0xFF.
      if (speedM != knobsM.speed || knobsM.answer == kSatRxF1) {
        Answer(0xF1);
        Finish();
        continue;
      }
      Answer(0xF0);
      // These two commands stay open after their 0xF0, because their parameter bytes are still to
      // come.
      if (c == 0x46 || c == 0xA6) continue;
      if (c == 1 || c == 2 || c == 5 || c == 6 || c == 0x81 || c == 0x82 || c == 0x85 || c == 0x86) Answer(0xF4);
      Finish();
      continue;
    }
    // The counts include 0xFA and the command byte: 4 is two parameters, 6 is four.
    if ((c == 0x46 && n == 4) || (c == 0xA6 && n == 6)) {
      Answer(0xF2);
      Answer(knobsM.answer == kSatRxF5 ? 0xF5 : 0xF4);
      Finish();
    }
  }
  return outM;
}

// The viewing-report receiver's record parser.
class ReportReceiver {
 public:
  explicit ReportReceiver(const KeluReportReceiverKnobs& knobs) : knobsM(knobs) {}
  std::vector<uint8_t> Receive(const uint8_t* bytes, size_t count);
  std::vector<std::string>& Record() { return recordM; }

 private:
  KeluReportReceiverKnobs knobsM;
  std::vector<uint8_t> recordBytesM;
  std::vector<std::string> recordM;
};

std::vector<uint8_t> ReportReceiver::Receive(const uint8_t* bytes, size_t count) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count; i++) {
    uint8_t b = bytes[i];
    if (recordBytesM.empty() && b != 0x07) continue;
    recordBytesM.push_back(b);
    size_t n = recordBytesM.size();
    if (n >= 4 && recordBytesM[n - 2] == 0x7A && recordBytesM[n - 1] == 0x00) {
      uint8_t sum = 0;
      for (size_t k = 1; k + 3 < n; k++) sum = static_cast<uint8_t>(sum + recordBytesM[k]);
      uint8_t expected = (n == 4 || recordBytesM[1] == 0) ? 0 : static_cast<uint8_t>(256 - sum);
      bool good = recordBytesM[n - 3] == expected;
      // With n at least 4 this range is valid; at exactly 4 the text is empty.
      std::string text(recordBytesM.begin() + 1, recordBytesM.end() - 3);
      recordM.push_back((good ? "report " : "bad-sum ") + text);
      if (!knobsM.silent) out.push_back(good ? 0xF0 : 0xF1);
      recordBytesM.clear();
    } else if (n > 1100) {
      // An overlong record is noted as bad but gets no answer, unlike one that ends with a wrong
      // checksum.
      recordM.push_back("bad-sum " + std::string(recordBytesM.begin() + 1, recordBytesM.end()));
      recordBytesM.clear();
    }
  }
  return out;
}

struct Reply {
  static bool Send(int fd, int32_t result, uint32_t w1, const std::string& payload = "") {
    uint32_t words[4] = {static_cast<uint32_t>(result), w1, 0, 0};
    return KeluFrameSend(fd, KeluFrame(words, 4, payload.data(), payload.size()));
  }
};

class Peer {
 public:
  Peer(std::optional<KeluCableBoxKnobs> box, std::optional<KeluSatReceiverKnobs> receiver,
       std::optional<KeluReportReceiverKnobs> reports) {
    if (box) boxM.emplace(*box);
    if (receiver) receiverM.emplace(*receiver);
    if (reports) reportsM.emplace(*reports);
  }
  bool Open();
  void Run();
  // Called explicitly once Run returns, since the simulator process then leaves through _exit,
  // which runs no destructors.
  void Cleanup() {
    unlink(KeluPath(kKeluDiagnosticSerial).c_str());
    unlink(ControlPath().c_str());
  }

 private:
  void Input();
  void Control(int fd);
  // Relies on one of the three peers being set, which a successful Parse ensures.
  const std::vector<std::string>& Record() {
    return boxM ? boxM->Record() : reportsM ? reportsM->Record() : receiverM->Record();
  }

  std::optional<KeluCableBox> boxM;
  std::optional<SatReceiver> receiverM;
  std::optional<ReportReceiver> reportsM;
  int masterM = -1;
  int slaveM = -1;  // held open so the terminal never hangs up between opens
  int listenerM = -1;
  std::vector<int> controlsM;
  bool stopM = false;
};

// The start is reported as successful only after this returns true, so by then both the port link
// and the control socket exist and a request may follow at once.
bool Peer::Open() {
  if (!KeluOpenLinkedPty(kKeluDiagnosticSerial, &masterM, &slaveM)) return false;
  listenerM = KeluFrameListen(ControlPath());
  return listenerM >= 0;
}

void Peer::Run() {
  while (!stopM) {
    // The set is rebuilt each turn with the port at index 0 and the listener at 1; control
    // connections begin at index 2.
    std::vector<struct pollfd> fds = {{masterM, POLLIN, 0}, {listenerM, POLLIN, 0}};
    for (int fd : controlsM) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    // The port is read before control requests are served, so a record request answered in this
    // turn already covers the bytes just read.
    if (fds[0].revents & POLLIN) Input();
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listenerM, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) controlsM.push_back(fd);
    }
    // Walks the polled set, not controlsM, because Control may erase from the latter. Any event
    // counts, not just POLLIN: a connection that hung up must reach Control to be closed, or poll
    // would keep returning at once.
    for (size_t i = fds.size(); i > 2; i--)
      if (fds[i - 1].revents) Control(fds[i - 1].fd);
  }
}

void Peer::Input() {
  uint8_t buffer[512];
  ssize_t n = read(masterM, buffer, sizeof buffer);
  if (n <= 0) return;
  std::vector<uint8_t> out;
  if (boxM) {
    out = boxM->Receive(buffer, static_cast<size_t>(n));
  } else if (reportsM) {
    out = reportsM->Receive(buffer, static_cast<size_t>(n));
  } else {
    // The master reads the terminal's settings as the box set them.
    struct termios tio;
    // The speed is the one in force when the bytes are read here, not when they were written. If
    // it cannot be read, 0 is passed on.
    int32_t speed = tcgetattr(masterM, &tio) == 0 ? static_cast<int32_t>(cfgetospeed(&tio)) : 0;
    out = receiverM->Receive(buffer, static_cast<size_t>(n), speed);
  }
  WriteAll(masterM, out);
}

void Peer::Control(int fd) {
  std::vector<uint8_t> frame;
  ssize_t got = KeluFrameReceive(fd, &frame, 64, nullptr);
  // A request is at least four 32-bit words. Anything shorter, including a closed connection or an
  // error, ends the connection.
  if (got < 16) {
    close(fd);
    controlsM.erase(std::find(controlsM.begin(), controlsM.end(), fd));
    return;
  }
  uint32_t op = KeluFrameGet32(frame.data());
  if (op == kPeerCtlStop) {
    // The reply tells only that the request was taken; Run leaves its loop after this turn, and
    // the links are removed after that.
    stopM = true;
    Reply::Send(fd, 0, 0);
  } else if (op == kPeerCtlRecord) {
    std::string text;
    for (const std::string& line : Record()) text += line + "\n";
    Reply::Send(fd, 0, 0, text);
  } else if (op == kPeerCtlChannel) {
    // Without a cable box the reply is all ones, which KeluSerialPeerChannel returns as -1, the
    // same as for no answer.
    Reply::Send(fd, 0, boxM ? static_cast<uint32_t>(boxM->Channel()) : 0xFFFFFFFFu);
  } else {
    Reply::Send(fd, -1, 0);
  }
}

constexpr char kKind[] = "serialpeer";

// Which peer, then its knobs; a cable box's skipped channels last.
std::string Describe(const std::optional<KeluCableBoxKnobs>& box, const std::optional<KeluSatReceiverKnobs>& receiver,
                     const std::optional<KeluReportReceiverKnobs>& reports) {
  // Parse reads these fields by position, so both must change together. KeluSimulatorFields writes
  // each field in hex and joins them with dots, so the dot in "07.53" becomes 2e and cannot be
  // taken for a separator.
  std::vector<std::string> fields;
  if (box) {
    fields = {"box",
              std::to_string(box->channel),
              box->firmware,
              std::to_string(box->lostAcks),
              std::to_string(box->noStatus),
              std::to_string(box->badCrc),
              std::to_string(box->prefixFlag)};
    for (int32_t c : box->skipped) fields.push_back(std::to_string(c));
  } else if (receiver) {
    fields = {"receiver", std::to_string(receiver->speed), std::to_string(receiver->answer)};
  } else if (reports) {
    fields = {"reports", std::to_string(reports->silent)};
  }
  return KeluSimulatorFields(fields);
}

bool Parse(const std::string& description, std::optional<KeluCableBoxKnobs>* box,
           std::optional<KeluSatReceiverKnobs>* receiver, std::optional<KeluReportReceiverKnobs>* reports) {
  std::vector<std::string> f;
  // On success there is at least one field, even for an empty description, so f[0] below exists.
  if (!KeluSimulatorParseFields(description, &f)) return false;
  auto number = [](const std::string& text) { return static_cast<int32_t>(strtol(text.c_str(), nullptr, 10)); };
  // A box has seven fixed fields and then any number of skipped channels; the other two kinds need
  // their exact count.
  if (f[0] == "box" && f.size() >= 7) {
    KeluCableBoxKnobs k;
    k.channel = number(f[1]);
    k.firmware = f[2];
    k.lostAcks = number(f[3]);
    k.noStatus = number(f[4]) != 0;
    k.badCrc = number(f[5]);
    k.prefixFlag = static_cast<uint8_t>(number(f[6]));
    for (size_t i = 7; i < f.size(); i++) k.skipped.push_back(number(f[i]));
    *box = k;
  } else if (f[0] == "receiver" && f.size() == 3) {
    KeluSatReceiverKnobs k;
    k.speed = number(f[1]);
    k.answer = static_cast<KeluSatReceiverAnswer>(number(f[2]));
    *receiver = k;
  } else if (f[0] == "reports" && f.size() == 2) {
    KeluReportReceiverKnobs k;
    k.silent = number(f[1]) != 0;
    *reports = k;
  } else {
    return false;
  }
  return true;
}

void ServeIfAsked() {
  // Lives outside both callbacks because the first creates the peer and the second runs it. In an
  // image started for this kind the call below does not return.
  std::optional<Peer> peer;
  KeluServeSimulatorIfAsked(
      kKind,
      [&](const std::string& description) {
        std::optional<KeluCableBoxKnobs> box;
        std::optional<KeluSatReceiverKnobs> receiver;
        std::optional<KeluReportReceiverKnobs> reports;
        if (!Parse(description, &box, &receiver, &reports)) return false;
        peer.emplace(box, receiver, reports);
        return peer->Open();
      },
      [&] {
        peer->Run();
        peer->Cleanup();
      });
}

// Initializing this constant runs ServeIfAsked before main. The kind and the CRC table are
// constexpr, so they need no constructor to have run first.
[[maybe_unused]] const bool kServedG = (ServeIfAsked(), true);

pid_t Start(const std::optional<KeluCableBoxKnobs>& box, const std::optional<KeluSatReceiverKnobs>& receiver,
            const std::optional<KeluReportReceiverKnobs>& reports = std::nullopt) {
  return KeluSpawnSimulator(kKind, Describe(box, receiver, reports));
}

bool Control(uint32_t op, std::vector<uint8_t>* reply) {
  int fd = KeluFrameConnect(ControlPath());
  if (fd < 0) return false;
  uint32_t words[4] = {op, 0, 0, 0};
  // Success guarantees the reply's four words, so callers may read the first 16 bytes without
  // checking the size.
  bool ok = KeluFrameSend(fd, KeluFrame(words, 4)) && KeluFrameReceive(fd, reply, 1 << 20, nullptr) >= 16;
  close(fd);
  return ok;
}

}  // namespace

pid_t KeluSerialPeerStartCableBox(const KeluCableBoxKnobs& knobs) { return Start(knobs, std::nullopt); }

pid_t KeluSerialPeerStartSatReceiver(const KeluSatReceiverKnobs& knobs) { return Start(std::nullopt, knobs); }

pid_t KeluSerialPeerStartReportReceiver(const KeluReportReceiverKnobs& knobs) {
  return Start(std::nullopt, std::nullopt, knobs);
}

std::vector<std::string> KeluSerialPeerRecord() {
  std::vector<std::string> lines;
  std::vector<uint8_t> reply;
  if (!Control(kPeerCtlRecord, &reply)) return lines;
  // The text follows the four words of the reply header.
  std::string text(reply.begin() + 16, reply.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

int32_t KeluSerialPeerChannel() {
  std::vector<uint8_t> reply;
  if (!Control(kPeerCtlChannel, &reply)) return -1;
  // The second word of the reply carries the channel.
  return static_cast<int32_t>(KeluFrameGet32(reply.data() + 4));
}

void KeluSerialPeerStop(pid_t pid) {
  // A failed start gives -1, and waitpid with -1 would reap any child of this process.
  if (pid <= 0) return;
  std::vector<uint8_t> reply;
  Control(kPeerCtlStop, &reply);
  // Waits without a limit for the process to end. After a normal stop, Cleanup has run by then and
  // the port link is gone.
  waitpid(pid, nullptr, 0);
}
