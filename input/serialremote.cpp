// A terminal's keys beside the micro's.
#include "input/serialremote.h"

#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include "input/usersource.h"
#include "platform/devshim.h"
#include "runtime/zellog.h"

namespace {

// Adds a terminal on a second serial line to the micro's remote, and holds the byte matcher that
// the console simulator uses as well. Initialize opens the micro's line and then the terminal's.
// Start keeps the source for the length of the base class's call, and only in that time does
// OnIdle drain the terminal, answer its bytes and report keys.
const TerminalKeyRow kTerminalRows[] = {
    {"\x1b[A", TVKEY_UP}, {"y", TVKEY_UP}, {"\x1b[B", TVKEY_DOWN}, {"h", TVKEY_DOWN},
    {"\x1b[D", TVKEY_LEFT}, {"g", TVKEY_LEFT}, {"\x1b[C", TVKEY_RIGHT}, {"j", TVKEY_RIGHT},
    {" ", TVKEY_SELECT}, {"\r", TVKEY_SELECT}, {"t", TVKEY_KELU}, {"l", TVKEY_LIVETV},
    {"d", TVKEY_THUMBSDOWN}, {"[", TVKEY_SURFDOWN}, {"b", TVKEY_GUIDE}, {"k", TVKEY_DISPLAY},
    {"v", TVKEY_STELVIX}, {"e", TVKEY_ENTER}, {"c", TVKEY_CLEAR}, {".", TVKEY_PLAY},
    {"u", TVKEY_THUMBSUP}, {"]", TVKEY_SURFUP}, {"/", TVKEY_RECORD}, {"x", kTvKeyExit},
    {"'", TVKEY_PAUSE}, {"s", TVKEY_PLAYSLOW}, {"f", TVKEY_FORWARD}, {"r", TVKEY_REVERSE},
    {"z", TVKEY_STANDBY}, {"n", TVKEY_NOWSHOWING}, {"-", TVKEY_REPLAY}, {"=", TVKEY_CATCHUP},
    {"_", TVKEY_DELIMITER},
};

}  // namespace

TerminalKeyMap::TerminalKeyMap()
    : TerminalKeyMap(kTerminalRows, static_cast<int32_t>(sizeof kTerminalRows / sizeof kTerminalRows[0])) {}

TerminalKeyMap::TerminalKeyMap(const TerminalKeyRow* rows, int32_t count) : nRowsM(0), nEscapeLeftM(0) {
  // Ten of the 48 rows are kept for the digits, so at most 38 given rows are taken and further
  // ones are dropped.
  const int32_t room = static_cast<int32_t>(sizeof aRowsM / sizeof aRowsM[0]) - 10;
  for (int32_t i = 0; i < count && i < room; i++) {
    const TerminalKeyRow& r = rows[i];
    Row& row = aRowsM[nRowsM++];
    row.length = 0;
    for (const char* c = r.bytes; *c; c++) row.bytes[row.length++] = static_cast<uint8_t>(*c);
    row.key = r.key;
    row.position = 0;
  }
  // Relies on the digit keys having consecutive codes: '7' becomes TVKEY_NUM0 + 7.
  for (int d = 0; d <= 9; d++) aRowsM[nRowsM++] = {{static_cast<uint8_t>('0' + d)}, 1, TVKEY_NUM0 + d, 0};
}

// All rows are matched side by side, each at its own position. For ESC [ A the window count goes
// 2, 1, 0, the up row's position 1, 2, 0, and the answers are 0, 0, 'A'. ESC q x answers 'N' on
// the x, since one-byte rows are still skipped for the window's last byte.
TvKeyCode TerminalKeyMap::Feed(uint8_t byte, char* answer) {
  // The escape and the two bytes after it form the window.
  bool inWindow = byte == 0x1B || nEscapeLeftM > 0;
  if (byte == 0x1B) {
    nEscapeLeftM = 2;
  } else if (nEscapeLeftM > 0) {
    nEscapeLeftM--;
  }
  TvKeyCode found = TVKEY_NONE;
  for (int32_t i = 0; i < nRowsM; i++) {
    Row& r = aRowsM[i];
    if (r.length == 1 && inWindow) continue;
    if (byte != r.bytes[r.position]) {
      r.position = 0;
    } else if (++r.position == r.length) {
      r.position = 0;
      found = r.key;
    }
  }
  *answer = nEscapeLeftM > 0 ? 0 : (found != TVKEY_NONE ? 'A' : 'N');
  return found;
}

SerialRemote::~SerialRemote() {
  if (nTerminalFdM >= 0) KeluDevClose(nTerminalFdM);
}

int32_t SerialRemote::Initialize() {
  int32_t ok = KeluRemote::Initialize();
  OpenTerminal("/dev/ttyQSV");
  return ok;
}

int32_t SerialRemote::OpenTerminal(const char* boxPath) {
  nTerminalFdM = KeluDevOpen(boxPath, O_RDWR | O_NOCTTY);
  if (nTerminalFdM < 0) {
    ZelLog(0, prierr, "Initialize", "SerialRemote could not open QSV serial interface port");
    return 0;
  }
  termios t;
  if (tcgetattr(nTerminalFdM, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS8;
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(nTerminalFdM, TCSANOW, &t);
  }
  // Drops bytes that came in before the speed and raw mode were set.
  tcflush(nTerminalFdM, TCIOFLUSH);
  return 1;
}

void SerialRemote::Start(UserSource* source) {
  pStartedSourceM = source;
  KeluRemote::Start(source);
  pStartedSourceM = nullptr;
}

void SerialRemote::OnIdle() {
  while (nTerminalFdM >= 0 && pStartedSourceM) {
    fd_set reads;
    FD_ZERO(&reads);
    FD_SET(nTerminalFdM, &reads);
    // One microsecond is practically a poll: the loop takes what has already arrived and leaves
    // when nothing is waiting.
    timeval tv = {0, 1};
    uint8_t byte;
    if (select(nTerminalFdM + 1, &reads, nullptr, nullptr, &tv) <= 0 || read(nTerminalFdM, &byte, 1) != 1) break;
    // Typing counts as activity: the arbitrator reads its clients' requests only after more than
    // 14 idle passes, so each byte puts them off.
    nIdlePassesM = 0;
    char answer = 0;
    TvKeyCode key = aKeyMapM.Feed(byte, &answer);
    if (answer) KeluDevWrite(nTerminalFdM, &answer, 1);
    // A key above kTvKeyMaxEvent has been answered with 'A' but is not reported to the source.
    if (key != TVKEY_NONE && key <= kTvKeyMaxEvent) {
      pStartedSourceM->KeyDown(key, kKeySourceTerminal, 0);
      pStartedSourceM->KeyUp(key, kKeySourceTerminal, 0);
    }
  }
  KeluRemote::OnIdle();
}
