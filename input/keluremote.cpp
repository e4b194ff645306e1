// The front-panel micro: packets, code tables, LEDs, blasts and captures.
#include "input/keluremote.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/fpga/fpga.h"
#include "input/inputclock.h"
#include "input/serialportarbitrator.h"
#include "platform/devshim.h"
#include "runtime/hwcap.h"
#include "runtime/spinlock.h"
#include "runtime/zellog.h"

namespace {

struct CodeRow {
  uint32_t code;
  TvKeyCode key;
};

// Keys 1 to 8 and TVKEY_KELU have no row here: CodeFromNecTable and NecCodeForKey work them out
// from the code itself.
const CodeRow kNecRows[] = {
    {0x853019E0, TVKEY_SELECT}, {0x85301BE0, TVKEY_MUTE}, {0x853020D0, TVKEY_RECORD},
    {0x853010E0, TVKEY_POWER}, {0x85301CE0, TVKEY_VOLUMEUP}, {0x85301DE0, TVKEY_VOLUMEDOWN},
    {0x85301AE0, TVKEY_THUMBSUP}, {0x853018E0, TVKEY_THUMBSDOWN}, {0x85301EE0, TVKEY_SURFUP},
    {0x85301FE0, TVKEY_SURFDOWN}, {0x853011E0, TVKEY_LIVETV}, {0x853012E0, TVKEY_STELVIX},
    {0x853013E0, TVKEY_DISPLAY}, {0x853038C0, TVKEY_AUXBYPASS}, {0x853039C0, TVKEY_VCRBYPASS},
    {0x85303AC0, TVKEY_TVSTANDBY}, {0x853014E0, TVKEY_UP}, {0x853016E0, TVKEY_DOWN},
    {0x853017E0, TVKEY_LEFT}, {0x853015E0, TVKEY_RIGHT}, {0x853023D0, TVKEY_PAUSE},
    {0x853021D0, TVKEY_PLAY}, {0x853025D0, TVKEY_PLAYSLOW}, {0x853024D0, TVKEY_FORWARD},
    {0x853022D0, TVKEY_REVERSE}, {0x853031C0, TVKEY_NUM0}, {0x853030C0, TVKEY_NUM9},
    {0x853032C0, TVKEY_CLEAR}, {0x853033C0, TVKEY_ENTER}, {0x853026D0, TVKEY_REPLAY},
    {0x853027D0, TVKEY_CATCHUP}, {0x853036C0, TVKEY_GUIDE}, {0x853035C0, TVKEY_STANDBY},
    {0x853041B0, TVKEY_ORQTV},
};

// Rows start at 9 because commands 0 to 8 are turned into digits before the lookup.
const CodeRow kStandAloneRows[] = {
    {0x5E, TVKEY_SELECT}, {0x1D, TVKEY_RECORD}, {0x70, TVKEY_THUMBSUP}, {0x71, TVKEY_THUMBSDOWN},
    {0x10, TVKEY_SURFUP}, {0x11, TVKEY_SURFDOWN}, {0x73, TVKEY_LIVETV}, {0x6F, TVKEY_KELU},
    {0x5F, TVKEY_UP}, {0x60, TVKEY_DOWN}, {0x62, TVKEY_LEFT}, {0x61, TVKEY_RIGHT},
    {0x19, TVKEY_PAUSE}, {0x1A, TVKEY_PLAY}, {0x23, TVKEY_PLAYSLOW}, {0x1C, TVKEY_FORWARD},
    {0x1B, TVKEY_REVERSE}, {0x9, TVKEY_NUM0}, {0x63, TVKEY_CLEAR}, {0xB, TVKEY_ENTER},
    {0x15, TVKEY_STANDBY}, {0x5B, TVKEY_REPLAY}, {0x72, TVKEY_CATCHUP}, {0x2B, TVKEY_NOWSHOWING},
};

// The same command can mean another key than in the stand-alone table: 0x63 is TVKEY_LIVETV here
// and TVKEY_CLEAR there. The packet's category decides which table is used.
const CodeRow kComboRows[] = {
    {0x9, TVKEY_NUM0}, {0xB, TVKEY_ENTER}, {0xF, TVKEY_CLEAR}, {0x10, TVKEY_SURFUP},
    {0x11, TVKEY_SURFDOWN}, {0x12, TVKEY_VOLUMEUP}, {0x13, TVKEY_VOLUMEDOWN}, {0x14, TVKEY_MUTE},
    {0x15, TVKEY_STANDBY}, {0x19, TVKEY_PAUSE}, {0x1A, TVKEY_PLAY}, {0x1B, TVKEY_REVERSE},
    {0x1C, TVKEY_FORWARD}, {0x1D, TVKEY_RECORD}, {0x20, TVKEY_NOWSHOWING}, {0x23, TVKEY_PLAYSLOW},
    {0x27, TVKEY_CATCHUP}, {0x38, TVKEY_STELVIX}, {0x3A, TVKEY_DISPLAY}, {0x4A, TVKEY_DELIMITER},
    {0x5B, TVKEY_REPLAY}, {0x63, TVKEY_LIVETV}, {0x64, TVKEY_KELU}, {0x6E, TVKEY_GUIDE},
    {0x70, TVKEY_THUMBSUP}, {0x71, TVKEY_THUMBSDOWN}, {0x72, TVKEY_UP}, {0x73, TVKEY_DOWN},
    {0x74, TVKEY_RIGHT}, {0x75, TVKEY_LEFT}, {0x76, TVKEY_SELECT},
};

// A plain scan, first match wins. kTvKeyUnshift stands for "no key" through the whole decoder, and
// DecodeByte reports nothing for it.
TvKeyCode Find(const CodeRow* rows, size_t n, uint32_t code) {
  for (size_t i = 0; i < n; i++)
    if (rows[i].code == code) return rows[i].key;
  return kTvKeyUnshift;
}

// These two codes frame a capture: Nec() starts one on the first, CaptureNec ends it on the
// second. A pause longer than kCaptureGapMs between codes ends it too.
constexpr uint32_t kCaptureStart = 0x8530FF00;
constexpr uint32_t kCaptureEnd = 0x8530FE00;
constexpr int64_t kCaptureGapMs = 3000;
// The most body bytes that may be sent to the micro and not yet acknowledged; StreamBlast waits
// when this many are out.
constexpr int32_t kMaxInFlight = 102;
// How long a flushed blast waits for any sign of its end.
constexpr int64_t kLostCompletionMs = 2000;

// The micro's reply wait per read, a setting so that a loaded test machine
// can answer in time.
int64_t ReplyWaitMs() {
  // Unset, not a number, zero or negative all fall back to 100 ms.
  const char* s = getenv("KELU_MICRO_REPLY_MS");
  long v = s ? strtol(s, nullptr, 10) : 0;
  return v > 0 ? v : 100;
}

// One register record of the capture driver's information node.
int RegisterOp(int fd, uint32_t command, uint32_t offset, uint32_t value) {
  // The driver's record is two 32-bit words, offset then value, each stored byte-swapped: offset 4
  // goes in as 0x04000000.
  uint8_t record[8];
  uint32_t w[2] = {__builtin_bswap32(offset), __builtin_bswap32(value)};
  memcpy(record, w, sizeof record);
  return KeluDevIoctl(fd, command, reinterpret_cast<uintptr_t>(record));
}

}  // namespace

// Gathers the code's bits from five 7-bit payload bytes and inverts them. The low nibble is not
// sent: it is set to ones here and so comes out as 0. Bytes 7A 1E 3F 7F 01 give raw 0x7ACFEF1F and
// the code 0x853010E0, TVKEY_POWER.
uint32_t MicroNecCode(const uint8_t p[5]) {
  uint32_t raw = 0xF | (p[4] & 0xFu) << 4 | ((p[2] >> 2) & 0x1Fu) << 8 | (p[3] & 7u) << 13 |
                 ((p[1] >> 1) & 0x3Fu) << 16 | (p[2] & 3u) << 22 | (p[0] & 0x7Fu) << 24 |
                 static_cast<uint32_t>(p[1] & 1u) << 31;
  return ~raw;
}

// The sender's address is the four bits of the fourth byte that the code leaves over, also
// inverted: 0x7F gives 0, 0x77 gives 1.
int32_t MicroNecAddress(const uint8_t p[5]) { return ~(p[3] >> 3) & 0xF; }

// The inverse of MicroNecCode and MicroNecAddress; the two layouts must change together. Each byte
// stays below 0x80, since bit 7 marks the start of a packet. Only codes whose low nibble is 0 come
// back unchanged.
void MicroNecBytes(uint32_t code, int32_t address, uint8_t p[5]) {
  uint32_t raw = ~code;
  p[0] = (raw >> 24) & 0x7F;
  p[1] = static_cast<uint8_t>(((raw >> 16) & 0x3F) << 1 | (raw >> 31));
  p[2] = static_cast<uint8_t>(((raw >> 8) & 0x1F) << 2 | ((raw >> 22) & 3));
  p[3] = static_cast<uint8_t>(((raw >> 13) & 7) | ((~address & 0xF) << 3));
  p[4] = (raw >> 4) & 0xF;
}

TvKeyCode CodeFromNecTable(uint32_t code) {
  // Bits 8 to 11 are ignored because this key carries the remote's version there; Nec() reads it
  // from the same place.
  if ((code & 0xFFFFF0FFu) == 0x853000F0u) return TVKEY_KELU;
  // 0x853028D0 is 1 and 0x85302FD0 is 8. The low byte is checked as well, since the range alone
  // would let in codes that lie between two digits.
  if (code >= 0x853028D0u && code <= 0x85302FD0u && (code & 0xFF) == 0xD0) {
    return TVKEY_NUM1 + static_cast<int32_t>((code >> 8) & 0xFF) - 0x28;
  }
  return Find(kNecRows, sizeof kNecRows / sizeof kNecRows[0], code);
}

// Commands 0 to 8 are the keys 1 to 9; 0 has a row of its own at command 9.
TvKeyCode CodeFromSonyStandAloneTable(uint32_t command) {
  if (command <= 8) return TVKEY_NUM1 + static_cast<int32_t>(command);
  return Find(kStandAloneRows, sizeof kStandAloneRows / sizeof kStandAloneRows[0], command);
}

TvKeyCode CodeFromSonyComboTable(uint32_t command) {
  if (command <= 8) return TVKEY_NUM1 + static_cast<int32_t>(command);
  return Find(kComboRows, sizeof kComboRows / sizeof kComboRows[0], command);
}

// The way back from a key to a code, 0 when there is none. TVKEY_KELU is given with version 5 in
// its nibble; 8 gives 0x28D0 + 0x700 = 0x2FD0 in the low half, while 9 and 0 come from the rows.
uint32_t NecCodeForKey(TvKeyCode key) {
  if (key == TVKEY_KELU) return 0x853005F0u;
  if (key >= TVKEY_NUM1 && key <= TVKEY_NUM8) return 0x853028D0u + (static_cast<uint32_t>(key - TVKEY_NUM1) << 8);
  for (const CodeRow& r : kNecRows)
    if (r.key == key) return r.code;
  return 0;
}

// Finds the command by trying all 128 through the forward table, so the two directions can't drift
// apart. The category is split as DecodePacket joins it: 0x135A becomes 0x5A and 0x26, and 0x5A +
// 0x26 * 128 is 0x135A again.
bool SonyStandAloneBytesForKey(TvKeyCode key, uint8_t p[5]) {
  constexpr uint32_t kCategory = 0x135A;
  for (uint32_t command = 0; command < 0x80; command++) {
    if (CodeFromSonyStandAloneTable(command) != key) continue;
    p[0] = static_cast<uint8_t>(command);
    p[1] = kCategory & 0x7F;
    p[2] = (kCategory >> 7) & 0x3F;
    p[3] = p[4] = 0;
    return true;
  }
  return false;
}

// Each buffer owns one reference to its successor, so releasing a buffer releases the whole chain
// behind it. Code that drops a single buffer must clear pNextM first.
PendingBlastBuffer::~PendingBlastBuffer() { ZelCore::Unref(pNextM); }

KeluRemote::KeluRemote(int32_t sony20, int32_t sony15, int32_t sony12, int32_t nec, int32_t standAloneOff,
                       int32_t comboOff)
    : nLedStateM(1),
      nLedDirtyM(0),
      nLedLockM(0),
      nSentM(0),
      nAckedM(0),
      nPacketPosM(-1),
      nCaptureActiveM(0),
      nCaptureLengthM(0),
      nLastCaptureMsM(0),
      pHeadM(nullptr),
      pTailM(nullptr),
      nSequenceM(0),
      nCompletedM(0),
      nNextBlastMsM(0),
      nResetPendingM(0),
      nBlastLockM(0),
      nSony20M(sony20),
      nSony15M(sony15),
      nSony12M(sony12),
      nNecM(nec),
      nNecVersionM(0),
      nSeen12E0M(0),
      nSeen13E0M(0),
      nSeenNecM(0),
      nSeenStandAloneM(0),
      nSeenComboM(0),
      nSeenPanelM(0),
      nSeenPowerM(0),
      nStandAloneOffM(standAloneOff),
      nComboOffM(comboOff),
      pPanelTableM(nullptr),
      nPalM(0),
      pArbitratorM(nullptr) {
  strcpy(aVersionM, "unknown");
  memset(aPacketM, 0, sizeof aPacketM);
  memset(aCaptureM, 0, sizeof aCaptureM);
  ref<ZelHwCap> cap = new (Pool()) ZelHwCap();
  nPalM = cap->GetTvStandard() == 1;
}

// Releasing the head takes the rest of the queue with it. The saved terminal settings are put back
// while the line is still open.
KeluRemote::~KeluRemote() {
  ZelCore::Unref(pArbitratorM);
  free(pPanelTableM);
  ZelCore::Unref(pHeadM);
  if (nFdM >= 0) {
    if (nSavedTermiosM) tcsetattr(nFdM, TCSANOW, &aSavedTermiosM);
    nSavedTermiosM = 0;
    KeluDevClose(nFdM);
    nFdM = -1;
  }
}

// Pulses the micro's reset: bit 14 of register word 0 up for a tick.
void KeluRemote::ResetMicro() {
  int fd = KeluDevOpen("/dev/mswitch0", O_RDWR);
  if (fd < 0) {
    printf("Can't open /dev/mswitch0: %s\n", strerror(errno));
    return;
  }
  if (RegisterOp(fd, MS_SET_REG_BITS, 0, 0x4000) < 0) {
    printf("Can't reset micro: %s\n", strerror(errno));
  } else {
    InputSleepTicks(1);
    if (RegisterOp(fd, MS_AND_REG, 0, ~0x4000u) < 0) printf("Can't reset micro: %s\n", strerror(errno));
    InputSleepTicks(6);
  }
  // Runs whether or not the pulse worked, so the reset bit is not left up. Each mask has all bits
  // but one set, so the AND clears that bit alone.
  if (RegisterOp(fd, MS_AND_REG, 4, ~0x800u) < 0 || RegisterOp(fd, MS_AND_REG, 0, ~0x4000u) < 0)
    printf("Can't set micro: %s\n", strerror(errno));
  KeluDevClose(fd);
}

// A failed Listen is only printed; the answer depends on the serial line alone. A second call
// keeps the arbitrator it already has.
int32_t KeluRemote::Initialize() {
  if (pArbitratorM == nullptr) {
    pArbitratorM = new (Pool()) SerialPortArbitrator();
    ZelCore::Ref(pArbitratorM);
  }
  ZelStatus listening = pArbitratorM->Listen();
  if (listening != kZelOk) printf("KeluRemote::Initialize Create socket returned %s\n", ZelErrorName(listening));
  ReopenLine();
  return nFdM >= 0;
}

// Closes the line for another user. The LEDs are all marked dirty so that UpdateLeds sends their
// state again once the line is back; bit 7 is marked only where nPalM lets it be sent.
void KeluRemote::LendLine() {
  if (nFdM >= 0) {
    KeluDevClose(nFdM);
    nFdM = -1;
  }
  ZelSpinGuard guard(&nLedLockM);
  nLedDirtyM |= 0xFu | (nPalM ? 0x80u : 0u);
}

void KeluRemote::ReopenLine() {
  ResetMicro();
  {
    ZelSpinGuard guard(&nLedLockM);
    // A dirty and lit LED 0 makes UpdateLeds reset the micro. It was reset just above, so the mark
    // left by LendLine is dropped to avoid doing it twice.
    if (nLedStateM & 1) nLedDirtyM &= ~1u;
  }
  // Makes UpdateLeds send one 0x41 when it next finds no LED dirty.
  nResetPendingM = 1;
  const char* device = getenv("REMOTE_DEVICE");
  OpenLine(device && *device ? device : "/dev/ttyS0");
}

// Opens the line raw at 38400 baud, where a read returns as soon as one byte is there. A micro
// that doesn't answer is no failure: after ten tries the version stays "unknown" and the answer is
// still 1.
int32_t KeluRemote::OpenLine(const char* boxPath) {
  nFdM = KeluDevOpen(boxPath, O_RDWR | O_NOCTTY);
  if (nFdM < 0) {
    ZelLog(0, prierr, "Remote", "Could not open: %s", boxPath);
    return 0;
  }
  SaveTerminal();
  termios t;
  if (tcgetattr(nFdM, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(nFdM, TCSANOW, &t);
  }
  // Bytes queued under the former settings are dropped, so the version reply is not read behind
  // them.
  tcflush(nFdM, TCIOFLUSH);
  SetLoopTiming(150000, 200, 3, 4);
  strcpy(aVersionM, "unknown");
  for (int i = 0; i < 10; i++)
    if (RequestVersion()) break;
  return 1;
}

void KeluRemote::SendByte(uint8_t byte) {
  ssize_t n = KeluDevWrite(nFdM, &byte, 1);
  if (n != 1) {
    printf("ERROR returned from write to LED: %ld\n", static_cast<long>(n));
    perror("write");
  }
}

// Asks the micro for its version and waits for a six-byte reply: 0xB0, then five characters. It
// reads the line directly, so it must not run while DecodeByte's caller expects bytes.
int32_t KeluRemote::RequestVersion() {
  if (nFdM < 0) return 0;
  // The sixteen 0x41 bytes are drained and given six ticks, then all input so far is thrown away,
  // so that what follows 0x43 is the reply.
  for (int i = 0; i < 16; i++) SendByte(0x41);
  tcdrain(nFdM);
  InputSleepTicks(6);
  tcflush(nFdM, TCIFLUSH);
  SendByte(0x43);
  uint8_t reply[6];
  int32_t got = 0;
  int64_t waitMs = ReplyWaitMs();
  // The reply may come in pieces. The wait starts anew for each read, so it bounds the silence
  // between pieces and not the whole reply.
  while (got < 6) {
    fd_set reads;
    FD_ZERO(&reads);
    FD_SET(nFdM, &reads);
    // Split into seconds and microseconds: 1500 ms becomes 1 and 500000.
    timeval tv = {static_cast<time_t>(waitMs / 1000), static_cast<suseconds_t>(waitMs % 1000 * 1000)};
    ssize_t n = select(nFdM + 1, &reads, nullptr, nullptr, &tv) > 0 ? read(nFdM, reply + got, 6 - got) : 0;
    if (n <= 0) {
      fprintf(stderr, "No response when asking version info\n");
      return 0;
    }
    got += static_cast<int32_t>(n);
  }
  if (reply[0] != 0xB0) {
    fprintf(stderr, "Bad version packet returned (%02x).\n", reply[0]);
    return 0;
  }
  memcpy(aVersionM, reply + 1, 5);
  aVersionM[5] = 0;
  printf("Microcode version %s\n", aVersionM);
  return 1;
}

// A command that yields a key also marks this kind of remote as seen, which HasKey relies on; an
// unknown command does not. Combo works the same way with its own table and flag.
TvKeyCode KeluRemote::StandAlone(uint32_t command) {
  if (nStandAloneOffM) return kTvKeyUnshift;
  TvKeyCode key = CodeFromSonyStandAloneTable(command);
  if (key == kTvKeyUnshift) {
    printf("CodeFromSonyStandAlone(%x) is meaningless\n", command);
  } else {
    nSeenStandAloneM = 1;
  }
  return key;
}

TvKeyCode KeluRemote::Combo(uint32_t command) {
  if (nComboOffM) return kTvKeyUnshift;
  TvKeyCode key = CodeFromSonyComboTable(command);
  if (key == kTvKeyUnshift) {
    printf("CodeFromSonyCombo(%x) is meaningless\n", command);
  } else {
    nSeenComboM = 1;
  }
  return key;
}

// Stores bits 8 to 15 of the code as one captured byte, the end code as 0xFE. After a pause over
// three seconds, or with 256 bytes held, the capture ends and this byte is not stored; those
// before it remain readable.
void KeluRemote::CaptureNec(uint32_t code) {
  int64_t now = InputNowMs();
  uint8_t byte = code == kCaptureEnd ? 0xFE : static_cast<uint8_t>(code >> 8);
  if (now - nLastCaptureMsM > kCaptureGapMs || nCaptureLengthM >= 256) {
    nCaptureActiveM = 0;
    return;
  }
  aCaptureM[nCaptureLengthM++] = byte;
  nLastCaptureMsM = now;
  if (code == kCaptureEnd) nCaptureActiveM = 0;
}

TvKeyCode KeluRemote::Nec(int32_t* address) {
  uint32_t code = MicroNecCode(aPacketM + 1);
  int32_t from = MicroNecAddress(aPacketM + 1);
  *address = from;
  // Address 0 passes whatever address is accepted, and an accepted address of 0 lets all senders
  // through.
  if (nAcceptedAddressM != 0 && from != 0 && from != nAcceptedAddressM) return kTvKeyUnshift;
  // Tested before the running capture, so a second start code begins again from an empty buffer
  // instead of being stored. The buffer opens with 0xFF.
  if (code == kCaptureStart) {
    nCaptureActiveM = 1;
    nCaptureLengthM = 0;
    aCaptureM[nCaptureLengthM++] = 0xFF;
    nLastCaptureMsM = InputNowMs();
    return kTvKeyUnshift;
  }
  // While a capture runs, codes are data: none is looked up as a key until the capture has ended.
  if (nCaptureActiveM) {
    CaptureNec(code);
    return kTvKeyUnshift;
  }
  TvKeyCode key = CodeFromNecTable(code);
  if (key == kTvKeyUnshift) {
    printf("CodeFromNec(%x) is meaningless\n", code);
    return key;
  }
  nSeenNecM = 1;
  // The version is the nibble CodeFromNecTable ignores: 0x853005F0 sets it to 5.
  if ((code & 0xFFFFF0FFu) == 0x853000F0u) nNecVersionM = static_cast<int32_t>((code >> 8) & 0xF);
  if (code == 0x853012E0u) nSeen12E0M = 1;
  if (code == 0x853013E0u) nSeen13E0M = 1;
  if (code == 0x853010E0u) nSeenPowerM = 1;
  return key;
}

// The low six bits of the first byte choose the protocol and the other five bytes are its payload.
// A disabled protocol, an unknown code or a sender that isn't accepted gives kTvKeyUnshift.
TvKeyCode KeluRemote::DecodePacket(int32_t* address) {
  const uint8_t* p = aPacketM + 1;
  switch (aPacketM[0] & 0x3F) {
    case IRPACK_VERSION:
      memcpy(aVersionM, p, 5);
      aVersionM[5] = 0;
      return kTvKeyUnshift;
    case IRPACK_SONY12:
      if (!nSony12M) {
        printf("IRPACK_SONY12 disabled\n");
      } else {
        printf("CodeFromSony12(%x) is meaningless\n", p[0]);
      }
      return kTvKeyUnshift;
    case IRPACK_SONY15: {
      if (!nSony15M) {
        printf("IRPACK_SONY15 disabled\n");
        return kTvKeyUnshift;
      }
      // The category's eighth bit travels in the next byte: 0x37 and 1 make 0xB7. This is the
      // combo remote at address 1; addresses 2 and 3 arrive as Sony20 below.
      uint32_t category = p[1] + (p[2] & 1u) * 128;
      if (category != 0xB7) {
        printf("Unknown category %x for Sony15 protocol\n", category);
        return kTvKeyUnshift;
      }
      *address = 1;
      return nAcceptedAddressM == 0 || nAcceptedAddressM == 1 ? Combo(p[0]) : kTvKeyUnshift;
    }
    case IRPACK_NEC:
      return nNecM ? Nec(address) : kTvKeyUnshift;
    case IRPACK_SONY20: {
      if (!nSony20M) {
        printf("IRPACK_SONY20 disabled\n");
        return kTvKeyUnshift;
      }
      // Seven bits from one byte and six from the next. The category tells both the sender's
      // address and which command table applies.
      uint32_t category = p[1] + (p[2] & 0x3Fu) * 128;
      int32_t from = 0;
      bool combo = false;
      switch (category) {
        case 0x135A: from = 1; break;
        case 0x145A: from = 2; break;
        case 0x155A: from = 3; break;
        case 0x10B7: from = 2, combo = true; break;
        case 0x08B7: from = 3, combo = true; break;
        default:
          printf("Unknown category %x for Sony20 protocol\n", category);
          return kTvKeyUnshift;
      }
      *address = from;
      if (nAcceptedAddressM != 0 && nAcceptedAddressM != from) return kTvKeyUnshift;
      return combo ? Combo(p[0]) : StandAlone(p[0]);
    }
    case IRPACK_FRONTPANEL: {
      // Payload bytes have lost bit 7 but are placed eight bits apart, so bits 7, 15, 23 and 31 of
      // the mask are 0. A table entry matches only if its whole mask is equal, so two buttons held
      // together need an entry of their own.
      uint32_t buttons = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
      *address = nAcceptedAddressM ? nAcceptedAddressM : nLastAddressM;
      if (pPanelTableM == nullptr) {
        printf("No lookup table\n");
        return kTvKeyUnshift;
      }
      // The table ends at an entry whose buttons are 0, so a packet with no button down finds no
      // key.
      for (const FrontPanelEntry* e = pPanelTableM; e->buttons != 0; e++) {
        if (e->buttons == buttons) {
          nSeenPanelM = 1;
          return e->key;
        }
      }
      printf("CodeFromFrontPanel(%x) is meaningless\n", buttons);
      return kTvKeyUnshift;
    }
    default:
      return kTvKeyUnshift;
  }
}

// Takes one byte from the line and answers 1 when it completes a key. Once body bytes of a blast
// are out, incoming bytes are the micro's flow control and go to BlastByte; otherwise they build
// six-byte packets.
int32_t KeluRemote::DecodeByte(uint8_t byte, TvKeyCode* key, int32_t* address) {
  *address = 0;
  bool streaming;
  {
    // Only the flag is taken under the lock, since BlastByte takes the same lock itself.
    ZelSpinGuard guard(&nBlastLockM);
    streaming = pHeadM != nullptr && nSentM != 0;
  }
  if (streaming) {
    BlastByte(byte);
    return 0;
  }
  // Bit 7 starts a new packet wherever the last one stood, so a lost byte costs one packet at
  // most. Bytes before the first start are ignored.
  if (byte & 0x80) nPacketPosM = 0;
  UpdateLeds();
  if (nPacketPosM < 0) return 0;
  aPacketM[nPacketPosM] = nPacketPosM == 0 ? byte : byte & 0x7F;
  nPacketPosM++;
  if (nPacketPosM < 6) return 0;
  nPacketPosM = -1;
  TvKeyCode decoded = DecodePacket(address);
  if (decoded == kTvKeyUnshift) return 0;
  *key = decoded;
  return 1;
}

// Judges by what has been received so far which keys the user's remotes have. After the code
// 0x853005F0 the version is 5, and DISPLAY, STELVIX, STANDBY, GUIDE and INPUT all answer 1; keys
// not listed always do.
int32_t KeluRemote::HasKey(TvKeyCode code) {
  switch (code) {
    case TVKEY_DISPLAY: return nNecVersionM > 1 || nSeen12E0M || nSeen13E0M || nSeenComboM;
    case TVKEY_STELVIX: return nNecVersionM > 0 || nSeen12E0M || nSeen13E0M;
    case TVKEY_STANDBY:
      return nSeenPanelM || nSeenPowerM || nNecVersionM == 5 || nSeenComboM || nSeenStandAloneM;
    case TVKEY_NOWSHOWING: return nSeenComboM || nSeenStandAloneM;
    case TVKEY_DELIMITER: return nSeenComboM;
    case TVKEY_GUIDE: return nNecVersionM == 5 || nSeenComboM;
    case TVKEY_INPUT: return nNecVersionM == 5;
    default: return 1;
  }
}

// Takes over the table, which must come from malloc: it is freed here when refused, and otherwise
// on replacement or destruction. Null removes the table, and panel packets then give no key.
void KeluRemote::SetLookupTable(int32_t protocol, void* table) {
  if (protocol != kFrontPanelProtocol) {
    printf("Lookup for a protocol not supported by the micro (%d)\n", protocol);
    free(table);
    return;
  }
  free(pPanelTableM);
  pPanelTableM = static_cast<FrontPanelEntry*>(table);
}

// Records the wish only; UpdateLeds sends it later from the thread that owns the line's traffic.
// Numbers outside 0 to 3 are ignored.
void KeluRemote::SetLed(int32_t n) {
  if (n < 0 || n > 3) return;
  ZelSpinGuard guard(&nLedLockM);
  nLedStateM |= 1u << n;
  nLedDirtyM |= 1u << n;
}

void KeluRemote::ClearLed(int32_t n) {
  if (n < 0 || n > 3) return;
  ZelSpinGuard guard(&nLedLockM);
  nLedStateM &= ~(1u << n);
  nLedDirtyM |= 1u << n;
}

void KeluRemote::SetAuxLed(int32_t flag) {
  ZelSpinGuard guard(&nLedLockM);
  if (flag) {
    nLedStateM |= 0x80;
  } else {
    nLedStateM &= 0x7F;
  }
  nLedDirtyM |= 0x80;
}

// Sends at most one LED change per call. State is copied under the lock, while the slow parts, the
// reset, the writes and the sleeps, run without it.
void KeluRemote::UpdateLeds() {
  if (nFdM < 0) return;
  uint32_t dirty, state;
  {
    ZelSpinGuard guard(&nLedLockM);
    dirty = nLedDirtyM;
    state = nLedStateM;
  }
  if (dirty == 0) {
    if (nResetPendingM) {
      nResetPendingM = 0;
      SendByte(0x41);
    }
    return;
  }
  // Lighting LED 0 is done by resetting the micro, not by a command. The other lit LEDs are then
  // marked to be sent again: state 0x05 leaves 0x04 dirty.
  if ((dirty & 1) && (state & 1)) {
    {
      ZelSpinGuard guard(&nLedLockM);
      nLedDirtyM = nLedStateM & ~1u;
    }
    ResetMicro();
    InputSleepTicks(15);
    nResetPendingM = 1;
    return;
  }
  uint32_t usable = 0xF | (nPalM ? 0x80 : 0);
  uint32_t todo = dirty & usable;
  if (todo == 0) return;
  int32_t n = __builtin_ctz(todo);
  bool lit;
  {
    ZelSpinGuard guard(&nLedLockM);
    // The mark is cleared and the state read under one lock, before sending; a change made after
    // that marks the LED again and goes out on a later call.
    nLedDirtyM &= ~(1u << n);
    lit = nLedStateM & (1u << n);
  }
  // 0x50 + n lights and 0x60 + n darkens: LED 2 gets 0x52 or 0x62, the one at bit 7 gets 0x57 or
  // 0x67.
  SendByte(static_cast<uint8_t>((lit ? 0x50 : 0x60) + n));
  InputSleepTicks(1);
}

// A running capture reports 0, so a caller sees a length only when the bytes are complete.
int32_t KeluRemote::GetCapturedLength() { return nCaptureActiveM ? 0 : nCaptureLengthM; }

void KeluRemote::ClearCapture() {
  nCaptureActiveM = 0;
  nCaptureLengthM = 0;
}

void KeluRemote::GetCapturedData(uint8_t* buffer, int32_t max) {
  int32_t n = nCaptureLengthM < max ? nCaptureLengthM : max;
  if (n > 0) memcpy(buffer, aCaptureM, static_cast<size_t>(n));
}

void KeluRemote::QueueBlast(const uint8_t* data, int32_t length, int64_t gapNs, int32_t commandStart,
                            int32_t notify, int32_t value, uint16_t tag) {
  // An empty blast is a pure pause: nothing is queued, but no blast is served until the gap has
  // passed. 500000000 ns gives 500 ms.
  if (length == 0) {
    ZelSpinGuard guard(&nBlastLockM);
    nNextBlastMsM = InputNowMs() + gapNs / 1000000;
    return;
  }
  // A blast shorter than its header would be streamed from past its end.
  if (length < 4 || length > PendingBlastBuffer::kMaxBytes || data == nullptr) return;
  PendingBlastBuffer* b = new (Pool()) PendingBlastBuffer();
  // This reference belongs to the queue, held by pHeadM or by the predecessor's pNextM; pTailM
  // holds none.
  ZelCore::Ref(b);
  memcpy(b->aDataM, data, static_cast<size_t>(length));
  b->nLengthM = length;
  b->nGapNsM = gapNs;
  b->nCommandStartM = commandStart;
  b->nNotifyM = notify;
  b->nNotifyValueM = value;
  b->nNotifyTagM = tag;
  // Taken only now, so that allocating and copying don't happen under the spin lock.
  ZelSpinGuard guard(&nBlastLockM);
  b->nSequenceM = nSequenceM++;
  if (pTailM) {
    pTailM->pNextM = b;
  } else {
    pHeadM = b;
  }
  pTailM = b;
  nBlastInProgressM = 1;
}

int32_t KeluRemote::QueuedBlasts() {
  ZelSpinGuard guard(&nBlastLockM);
  int32_t n = 0;
  for (PendingBlastBuffer* b = pHeadM; b; b = b->pNextM) n++;
  return n;
}

// Keeps the head and the buffers that belong to its command, and drops all from the next command
// start on. Of start A, more A, start B, more B, the two of A remain. Nothing changes when no
// other command waits.
void KeluRemote::CancelPendingBlasts() {
  ZelSpinGuard guard(&nBlastLockM);
  if (pHeadM == nullptr) return;
  PendingBlastBuffer* keep = pHeadM;
  while (keep->pNextM && !keep->pNextM->nCommandStartM) keep = keep->pNextM;
  if (keep->pNextM == nullptr) return;
  ZelCore::Unref(keep->pNextM);
  keep->pNextM = nullptr;
  pTailM = keep;
  if (pHeadM->nNotifyM) NotifyCommandDone(pHeadM->nNotifyTagM, pHeadM->nNotifyValueM);
}

// Under the blast lock: writes what flow control allows of the head blast.
void KeluRemote::StreamBlast() {
  PendingBlastBuffer* b = pHeadM;
  if (b == nullptr) {
    printf("StreamBlast, nothing to do\n");
    return;
  }
  int32_t inFlight = nSentM - nAckedM;
  if (inFlight > kMaxInFlight - 1) return;
  // The four header bytes count in nPositionM but not in nSentM. For a blast of 304 the body is
  // 300: the first call sends 102, and after 60 are acknowledged 42 are in flight, so the next
  // sends 60.
  int32_t body = b->nLengthM - 4;
  int32_t done = b->nPositionM == 0 ? 0 : b->nPositionM - 4;
  int32_t left = body - done;
  int32_t chunk = kMaxInFlight - inFlight < left ? kMaxInFlight - inFlight : left;
  // The header goes ahead of any body byte. On a failed write the position stays 0, so a later
  // call tries it again.
  if (b->nPositionM == 0) {
    if (KeluDevWrite(nFdM, b->aDataM, 4) != 4) {
      perror("write failure to micro, header bailed.");
      return;
    }
    b->nPositionM = 4;
  }
  if (chunk <= 0) return;
  ssize_t n = KeluDevWrite(nFdM, b->aDataM + b->nPositionM, static_cast<size_t>(chunk));
  if (n < 0) {
    perror("write failure to micro, body bailed.");
    return;
  }
  // Advances by what was really written, so a short write goes on from there next time.
  nSentM += static_cast<int32_t>(n);
  b->nPositionM += static_cast<int32_t>(n);
}

// Under the blast lock: the head blast went out.
void KeluRemote::CompleteHead() {
  // The head stays queued, with its position at the end and both counters 0: that is how
  // ServiceBlasts knows it as finished once its gap is over. With nSentM at 0, DecodeByte takes
  // incoming bytes as key packets again during the gap.
  PendingBlastBuffer* b = pHeadM;
  if (b->nNotifyM) NotifyCommandDone(b->nNotifyTagM, b->nNotifyValueM);
  nSentM = nAckedM = 0;
  nFlushedMsM = -1;
  b->nPositionM = b->nLengthM;
  nNextBlastMsM = InputNowMs() + b->nGapNsM / 1000000;
  nCompletedM++;
}

void KeluRemote::BlastByte(uint8_t byte) {
  ZelSpinGuard guard(&nBlastLockM);
  // Past 127 bytes sent, bit 7 is an acknowledged count's.
  if ((byte & 0x80) && nSentM <= 127) {
    printf("Detected key-code during blast\n");
    tcflush(nFdM, TCIFLUSH);
    nFlushedMsM = InputNowMs();
    return;
  }
  // After a flush, any later byte shows that the micro still answers, so the lost-completion wait
  // starts over.
  if (nFlushedMsM >= 0) nFlushedMsM = InputNowMs();
  switch (byte & 3) {
    case 0: {
      // The byte is the low eight bits of the running count, always a multiple of 4. A value below
      // the last one means it wrapped: with 252 acknowledged, a byte of 4 gives 4 + 256 = 260.
      int32_t low = nAckedM & 0xFF;
      int32_t acked = (nAckedM & ~0xFF) | byte;
      if (byte < low) acked += 256;
      nAckedM = acked;
      StreamBlast();
      break;
    }
    case 1:
      printf("Underflow from micro (send %d, received %d)\n", nSentM, nAckedM);
      // The micro ran dry, so the whole blast starts over, header included, with both counters
      // back at 0.
      nSentM = nAckedM = 0;
      nFlushedMsM = -1;
      if (pHeadM) pHeadM->nPositionM = 0;
      StreamBlast();
      break;
    case 2:
      if (pHeadM) CompleteHead();
      break;
    default:
      printf("Error code %x during blast\n", byte);
  }
}

// Moves the queue on; the queue must not be empty. OnIdle checks that first, and the check holds
// after its lock is dropped because only this method takes the head off.
void KeluRemote::ServiceBlasts() {
  ZelSpinGuard guard(&nBlastLockM);
  if (InputNowMs() < nNextBlastMsM) return;
  PendingBlastBuffer* b = pHeadM;
  // A key-code byte flushed the micro's answers, perhaps its completion with
  // them: a blast all sent that hears nothing more for a while is taken as
  // done, so that the queue goes on.
  if (nFlushedMsM >= 0 && b->nPositionM >= b->nLengthM && nSentM > 0 &&
      InputNowMs() - nFlushedMsM >= kLostCompletionMs) {
    printf("Blast completion lost, taken as done\n");
    CompleteHead();
    return;
  }
  // All is written and acknowledged, or CompleteHead has set both counters to 0. The finished head
  // now gives way to its successor.
  if (b->nPositionM >= b->nLengthM && nSentM == nAckedM) {
    PendingBlastBuffer* next = b->pNextM;
    if (next == nullptr) {
      nBlastInProgressM = 0;
      ZelCore::Unref(pHeadM);
      pHeadM = pTailM = nullptr;
      return;
    }
    printf("Continue with next blast\n");
    // The link is cut before the release, since the destructor would release the successor too.
    // pHeadM takes over the reference that the link held.
    b->pNextM = nullptr;
    pHeadM = next;
    ZelCore::Unref(b);
    nSentM = nAckedM = 0;
    nFlushedMsM = -1;
    if (next->nGapNsM > 0) return;
  }
  StreamBlast();
}

// While a blast is queued only the blasts are served. LED commands use the same line and would
// land among the blast's bytes, so they, the arbitrator and the base class wait until the queue is
// empty.
void KeluRemote::OnIdle() {
  bool blasting;
  {
    ZelSpinGuard guard(&nBlastLockM);
    blasting = pHeadM != nullptr;
  }
  if (blasting) {
    ServiceBlasts();
    return;
  }
  if (pArbitratorM) pArbitratorM->Pass(this);
  UpdateLeds();
  IrDevice::OnIdle();
}
