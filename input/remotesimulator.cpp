// The keyboard simulator: the console's keys through a terminal key map.
#include "input/remotesimulator.h"

#include <fcntl.h>
#include <termios.h>

#include "platform/devshim.h"

namespace {

// Turns characters typed on the console into remote keys. Initialize opens the terminal and
// switches its input to raw mode, DecodeByte passes each byte to the key map built from these
// rows, and the destructor puts the saved settings back before it closes the descriptor.
const TerminalKeyRow kSimulatorRows[] = {
    {"\x1b[A", TVKEY_UP}, {"\x1b[B", TVKEY_DOWN}, {"\x1b[D", TVKEY_LEFT}, {"\x1b[C", TVKEY_RIGHT},
    {" ", TVKEY_SELECT}, {"t", TVKEY_KELU}, {"l", TVKEY_LIVETV}, {"u", TVKEY_THUMBSUP},
    {"d", TVKEY_THUMBSDOWN}, {"y", TVKEY_DISPLAY}, {"v", TVKEY_STELVIX}, {"e", TVKEY_ENTER},
    {"\r", TVKEY_ENTER}, {"c", TVKEY_CLEAR}, {".", TVKEY_PLAY}, {"'", TVKEY_PAUSE},
    {"]", TVKEY_SURFUP}, {"[", TVKEY_SURFDOWN}, {"s", TVKEY_PLAYSLOW}, {"f", TVKEY_FORWARD},
    {"r", TVKEY_REVERSE}, {"-", TVKEY_REPLAY}, {"=", TVKEY_CATCHUP}, {"_", TVKEY_DELIMITER},
    {"g", TVKEY_GUIDE}, {"x", kTvKeyExit}, {"/", TVKEY_RECORD},
};

}  // namespace

RemoteSimulator::RemoteSimulator()
    : aKeyMapM(kSimulatorRows, static_cast<int32_t>(sizeof kSimulatorRows / sizeof kSimulatorRows[0])) {}

RemoteSimulator::~RemoteSimulator() {
  if (nFdM >= 0) {
    if (nSavedTermiosM) tcsetattr(nFdM, TCSANOW, &aSavedTermiosM);
    nSavedTermiosM = 0;
    KeluDevClose(nFdM);
    nFdM = -1;
  }
}

int32_t RemoteSimulator::Initialize() {
  nFdM = KeluDevOpen("/dev/tty", O_RDONLY | O_NOCTTY);
  if (nFdM < 0) return 0;
  SaveTerminal();
  termios t;
  if (tcgetattr(nFdM, &t) == 0) {
    tcflag_t output = t.c_oflag;
    // cfmakeraw also clears OPOST, without which newlines go out with no carriage return. The
    // settings belong to the terminal, not to this descriptor, so other writers to the console
    // would be affected too.
    cfmakeraw(&t);
    t.c_oflag = output;  // the console's own output keeps its line ends
    tcsetattr(nFdM, TCSANOW, &t);
  }
  SetLoopTiming(300000, 200, 3, 4);
  return 1;
}

int32_t RemoteSimulator::DecodeByte(uint8_t byte, TvKeyCode* key, int32_t* address) {
  char answer = 0;
  TvKeyCode found = aKeyMapM.Feed(byte, &answer);
  // An arrow takes three bytes: ESC and [ give 0 here, then A gives 1 with TVKEY_UP.
  if (found == TVKEY_NONE) return 0;
  *key = found;
  *address = 0;
  return 1;
}
