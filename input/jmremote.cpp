// The packet remote: framing, decoding and its code tables.
#include "input/jmremote.h"

#include <fcntl.h>
#include <termios.h>

#include <cstdio>

#include "platform/devshim.h"

namespace {

struct CodeRow {
  uint32_t code;
  TvKeyCode key;
};

const CodeRow kSony12Rows[] = {
    {0x39B, TVKEY_REVERSE}, {0x39A, TVKEY_PLAY}, {0x39C, TVKEY_FORWARD},
    {0x398, TVKEY_PAUSE}, {0x399, TVKEY_PLAYSLOW}, {0x39D, kTvKeyExit},
};

const CodeRow kSony15Rows[] = {
    {0x5B95, TVKEY_KELU}, {0x5BEE, TVKEY_THUMBSDOWN}, {0x5BC0, TVKEY_THUMBSUP}, {0x5BF2, TVKEY_UP},
    {0x5BF3, TVKEY_DOWN}, {0x5BF5, TVKEY_LEFT}, {0x5BF4, TVKEY_RIGHT}, {0x5BB8, TVKEY_SELECT},
    {0x5BBA, TVKEY_LIVETV}, {0x5BE3, TVKEY_CLEAR}, {0x5BF6, TVKEY_ENTER}, {0x5B90, TVKEY_SURFUP},
    {0x5B91, TVKEY_SURFDOWN}, {0x5BEC, TVKEY_RECORD}, {0x5B89, TVKEY_NUM0},
};

const CodeRow kNecRows[] = {
    {0x1BE419E6, TVKEY_SELECT}, {0x06F919E6, TVKEY_RECORD}, {0x00FF04FB, TVKEY_THUMBSUP},
    {0x01FE04FB, TVKEY_THUMBSDOWN}, {0x00FF19E6, TVKEY_SURFUP}, {0x01FE19E6, TVKEY_SURFDOWN},
    {0x0BF404FB, TVKEY_LIVETV}, {0x0AF519E6, TVKEY_KELU}, {0x12ED04FB, TVKEY_UP},
    {0x18E704FB, TVKEY_DOWN}, {0x14EB04FB, TVKEY_LEFT}, {0x16E904FB, TVKEY_RIGHT},
    {0x0EF119E6, TVKEY_PAUSE}, {0x05FA19E6, TVKEY_PLAY}, {0x04FB19E6, TVKEY_PLAYSLOW},
    {0x0CF319E6, TVKEY_FORWARD}, {0x0DF219E6, TVKEY_REVERSE}, {0x1AE519E6, TVKEY_NUM0},
};

TvKeyCode Find(const CodeRow* rows, size_t n, uint32_t code) {
  for (size_t i = 0; i < n; i++)
    if (rows[i].code == code) return rows[i].key;
  return kTvKeyUnshift;
}

// The assembler is the process's, as the receiver is.
uint8_t packetG[6];
int32_t positionG = -1;

}  // namespace

TvKeyCode CodeFromSony12(uint32_t code) {
  TvKeyCode key = Find(kSony12Rows, sizeof kSony12Rows / sizeof kSony12Rows[0], code);
  if (key == kTvKeyUnshift) printf("CodeFromSony12(%x) is meaningless\n", code);
  return key;
}

TvKeyCode CodeFromSony15(uint32_t code) {
  TvKeyCode key = code >= 0x5B80 && code <= 0x5B88
                      ? TVKEY_NUM1 + static_cast<TvKeyCode>(code - 0x5B80)
                      : Find(kSony15Rows, sizeof kSony15Rows / sizeof kSony15Rows[0], code);
  if (key == kTvKeyUnshift) printf("CodeFromSony15(%x) is meaningless\n", code);
  return key;
}

TvKeyCode CodeFromNec(uint32_t code) {
  TvKeyCode key = kTvKeyUnshift;
  // The digits: the first byte rises by one and the second falls by one.
  for (uint32_t d = 0; d < 9; d++)
    if (code == 0x10EF19E6u + d * 0x01000000u - d * 0x00010000u) key = TVKEY_NUM1 + static_cast<TvKeyCode>(d);
  if (key == kTvKeyUnshift) key = Find(kNecRows, sizeof kNecRows / sizeof kNecRows[0], code);
  if (key == kTvKeyUnshift) printf("CodeFromNec(%x) is meaningless\n", code);
  return key;
}

JMRemote::~JMRemote() {
  if (nFdM >= 0) {
    if (nSavedTermiosM) tcsetattr(nFdM, TCSANOW, &aSavedTermiosM);
    nSavedTermiosM = 0;
    KeluDevClose(nFdM);
    nFdM = -1;
  }
}

int32_t JMRemote::Initialize() {
  const char* path = "/dev/ttyS0";
  nFdM = KeluDevOpen(path, O_RDWR | O_NOCTTY);
  if (nFdM < 0) {
    printf("Could not open %s\n", path);
    return 0;
  }
  SaveTerminal();
  termios t;
  if (tcgetattr(nFdM, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(nFdM, TCSANOW, &t);
  }
  tcflush(nFdM, TCIOFLUSH);
  SetLoopTiming(150000, 200, 3, 4);
  return 1;
}

int32_t JMRemote::DecodeByte(uint8_t byte, TvKeyCode* key, int32_t* address) {
  if (byte & 0x80) positionG = 0;
  if (positionG < 0) return 0;
  packetG[positionG] = positionG == 0 ? byte : byte & 0x7F;
  if (++positionG < 6) return 0;
  positionG = -1;
  const uint8_t* p = packetG + 1;
  *address = 0;
  switch (packetG[0] & 0x3F) {
    case 0x30:
      printf("IRPACK_VERSION\n");
      return 0;
    case 0x31:
      *key = CodeFromSony12((p[0] & 0x3Fu) + (p[1] & 0x3Fu) * 64);
      return 1;
    case 0x32:
      *key = CodeFromSony15(p[0] + (p[1] & 0x7Fu) * 128 + (p[2] & 1u) * 16384);
      return 1;
    case 0x33:
      *key = CodeFromNec(p[0] + p[1] * 128u + p[2] * 16384u + p[3] * 2097152u + (p[4] & 0xFu) * 268435456u);
      return 1;
    case IRPACK_REPEAT:
      return 0;
    case IRPACK_LEDREAD:
      printf("IRPACK_LEDREAD %d\n", p[0]);
      return 0;
    default:
      printf("Unknown packet: %02x %02x %02x %02x %02x %02x\n", packetG[0], packetG[1], packetG[2], packetG[3],
             packetG[4], packetG[5]);
      return 0;
  }
}

void JMRemote::SetLed(int32_t n) {
  uint8_t b = static_cast<uint8_t>(0x50 + n);
  if (nFdM >= 0) KeluDevWrite(nFdM, &b, 1);
}

void JMRemote::ClearLed(int32_t n) {
  uint8_t b = static_cast<uint8_t>(0x60 + n);
  if (nFdM >= 0) KeluDevWrite(nFdM, &b, 1);
}
