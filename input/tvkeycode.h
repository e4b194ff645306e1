#pragma once
// The key vocabulary: every key a remote, the front panel, a keyboard or a
// bus client can produce, and their names for logs.
#include <cstdint>

using TvKeyCode = int32_t;

enum : TvKeyCode {
  TVKEY_NONE = -1,
  TVKEY_UP = 0, TVKEY_DOWN, TVKEY_LEFT, TVKEY_RIGHT, TVKEY_SELECT, TVKEY_KELU, TVKEY_LIVETV,
  TVKEY_THUMBSUP, TVKEY_THUMBSDOWN, TVKEY_SURFUP, TVKEY_SURFDOWN, TVKEY_RECORD, TVKEY_DISPLAY,
  TVKEY_STELVIX, TVKEY_OPTIONS, TVKEY_PIP,
  TVKEY_NUM0 = 16, TVKEY_NUM1, TVKEY_NUM2, TVKEY_NUM3, TVKEY_NUM4, TVKEY_NUM5, TVKEY_NUM6, TVKEY_NUM7,
  TVKEY_NUM8, TVKEY_NUM9,
  TVKEY_ENTER = 26, TVKEY_CLEAR, TVKEY_PLAY, TVKEY_PAUSE, TVKEY_PLAYSLOW, TVKEY_FORWARD, TVKEY_REVERSE,
  TVKEY_STANDBY, TVKEY_NOWSHOWING, TVKEY_REPLAY, TVKEY_CATCHUP, TVKEY_DELIMITER, TVKEY_GUIDE,
  TVKEY_AUXBYPASS, TVKEY_VCRBYPASS, TVKEY_TVSTANDBY, TVKEY_DISPLAYANDLEFT, TVKEY_DISPLAYANDRIGHT,
  TVKEY_DISPLAYANDDOWN, TVKEY_DISPLAYANDUP, TVKEY_POWER, TVKEY_VOLUMEUP, TVKEY_VOLUMEDOWN, TVKEY_MUTE,
  TVKEY_INPUT, TVKEY_ORQTV,
  TVKEY_A = 60, TVKEY_Z = 85,
  TVKEY_MINUS = 86, TVKEY_EQUALS, TVKEY_LBRACKET, TVKEY_RBRACKET, TVKEY_BACKSLASH, TVKEY_SEMICOLON,
  TVKEY_QUOTE, TVKEY_COMMA, TVKEY_PERIOD, TVKEY_SLASH, TVKEY_BACKQUOTE, TVKEY_SPACE, TVKEY_TAB,
  TVKEY_CAPS, TVKEY_LSHIFT, TVKEY_RSHIFT, TVKEY_LCONTROL, TVKEY_RCONTROL, TVKEY_LMETA, TVKEY_RMETA,
  TVKEY_KBDUP, TVKEY_KBDDOWN, TVKEY_KBDLEFT, TVKEY_KBDRIGHT, TVKEY_PAGEUP, TVKEY_PAGEDOWN, TVKEY_HOME,
  TVKEY_END, TVKEY_INSERT, TVKEY_BACKSPACE, TVKEY_DELETE, TVKEY_KBDENTER,
  TVKEY_F1 = 118, TVKEY_F16 = 133, TVKEY_ESCAPE = 134,
  ORQHELP = 160, ORQPRINT, ORQHISTORY, ORQGO, ORQSIGNON, ORQGUIDE, ORQMAIL, ORQBUDDY, ORQIM, ORQCHAT,
  ORQTOPTV, ORQFAVORITES, ORQPICTURES, ORQCALENDAR, ORQFORWARD, ORQBACK,
};

// Codes that only the decoders use; none reaches an event source.
enum : TvKeyCode {
  kTvKeyExit = 176,
  kTvKeyShift = 177,
  kTvKeyUnshift = 178,  // a code table's "no key"
  kTvKeyMouseRight = 179,
  kTvKeyMouseLeft = 180,
  kTvKeyMouseDown = 181,
};

// Named codes: 0 to 175.
constexpr int32_t kTvKeyNames = 176;
// Codes that travel as key events: 0 to 174.
constexpr int32_t kTvKeyEvents = 175;
constexpr TvKeyCode kTvKeyMaxEvent = 174;

// The table name of 0..175, "TVKEY_NONE" for -1; any other value prints a
// warning and answers "IrDevice::EventToString: unknown event".
const char* TvKeyEventToString(TvKeyCode code);
// The automatic key test's short names ("tyUp", "tyNum0", "tyExit", ...).
const char* IR_code_to_string(TvKeyCode code);
// Power, volume up, volume down, mute.
bool IsTvControlKey(TvKeyCode code);
// The code of a table name without its "TVKEY_" prefix ("PLAY", "NUM1") or
// with it; TVKEY_NONE when no key has that name. For the tools.
TvKeyCode TvKeyFromName(const char* name);
