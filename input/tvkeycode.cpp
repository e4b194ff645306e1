// Key names: the one table of the key vocabulary.
#include "input/tvkeycode.h"

#include <cstdio>
#include <cstring>

namespace {

// Translates key codes to log names and names back to codes, with no state beyond constant tables.
// The full table is indexed directly by code, and both TvKeyEventToString and TvKeyFromName depend
// on its order, one reading by index and the other returning the index found. The short names sit
// in separate tables, one per contiguous code range. Gaps in the numbering (52 to 59 and 135 to
// 159) hold a starred placeholder so that later entries keep their index; a dropped line would
// shift the names after it and leave a null pointer at the end.
const char* const kNames[kTvKeyNames] = {
    "TVKEY_UP",
    "TVKEY_DOWN",
    "TVKEY_LEFT",
    "TVKEY_RIGHT",
    "TVKEY_SELECT",
    "TVKEY_KELU",
    "TVKEY_LIVETV",
    "TVKEY_THUMBSUP",
    "TVKEY_THUMBSDOWN",
    "TVKEY_SURFUP",
    "TVKEY_SURFDOWN",
    "TVKEY_RECORD",
    "TVKEY_DISPLAY",
    "TVKEY_STELVIX",
    "TVKEY_OPTIONS",
    "TVKEY_PIP",
    "TVKEY_NUM0",
    "TVKEY_NUM1",
    "TVKEY_NUM2",
    "TVKEY_NUM3",
    "TVKEY_NUM4",
    "TVKEY_NUM5",
    "TVKEY_NUM6",
    "TVKEY_NUM7",
    "TVKEY_NUM8",
    "TVKEY_NUM9",
    "TVKEY_ENTER",
    "TVKEY_CLEAR",
    "TVKEY_PLAY",
    "TVKEY_PAUSE",
    "TVKEY_PLAYSLOW",
    "TVKEY_FORWARD",
    "TVKEY_REVERSE",
    "TVKEY_STANDBY",
    "TVKEY_NOWSHOWING",
    "TVKEY_REPLAY",
    "TVKEY_CATCHUP",
    "TVKEY_DELIMITER",
    "TVKEY_GUIDE",
    "TVKEY_AUXBYPASS",
    "TVKEY_VCRBYPASS",
    "TVKEY_TVSTANDBY",
    "TVKEY_DISPLAYANDLEFT",
    "TVKEY_DISPLAYANDRIGHT",
    "TVKEY_DISPLAYANDDOWN",
    "TVKEY_DISPLAYANDUP",
    "TVKEY_POWER",
    "TVKEY_VOLUMEUP",
    "TVKEY_VOLUMEDOWN",
    "TVKEY_MUTE",
    "TVKEY_INPUT",
    "TVKEY_ORQTV",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "TVKEY_A",
    "TVKEY_B",
    "TVKEY_C",
    "TVKEY_D",
    "TVKEY_E",
    "TVKEY_F",
    "TVKEY_G",
    "TVKEY_H",
    "TVKEY_I",
    "TVKEY_J",
    "TVKEY_K",
    "TVKEY_L",
    "TVKEY_M",
    "TVKEY_N",
    "TVKEY_O",
    "TVKEY_P",
    "TVKEY_Q",
    "TVKEY_R",
    "TVKEY_S",
    "TVKEY_T",
    "TVKEY_U",
    "TVKEY_V",
    "TVKEY_W",
    "TVKEY_X",
    "TVKEY_Y",
    "TVKEY_Z",
    "TVKEY_MINUS",
    "TVKEY_EQUALS",
    "TVKEY_LBRACKET",
    "TVKEY_RBRACKET",
    "TVKEY_BACKSLASH",
    "TVKEY_SEMICOLON",
    "TVKEY_QUOTE",
    "TVKEY_COMMA",
    "TVKEY_PERIOD",
    "TVKEY_SLASH",
    "TVKEY_BACKQUOTE",
    "TVKEY_SPACE",
    "TVKEY_TAB",
    "TVKEY_CAPS",
    "TVKEY_LSHIFT",
    "TVKEY_RSHIFT",
    "TVKEY_LCONTROL",
    "TVKEY_RCONTROL",
    "TVKEY_LMETA",
    "TVKEY_RMETA",
    "TVKEY_KBDUP",
    "TVKEY_KBDDOWN",
    "TVKEY_KBDLEFT",
    "TVKEY_KBDRIGHT",
    "TVKEY_PAGEUP",
    "TVKEY_PAGEDOWN",
    "TVKEY_HOME",
    "TVKEY_END",
    "TVKEY_INSERT",
    "TVKEY_BACKSPACE",
    "TVKEY_DELETE",
    "TVKEY_KBDENTER",
    "TVKEY_F1",
    "TVKEY_F2",
    "TVKEY_F3",
    "TVKEY_F4",
    "TVKEY_F5",
    "TVKEY_F6",
    "TVKEY_F7",
    "TVKEY_F8",
    "TVKEY_F9",
    "TVKEY_F10",
    "TVKEY_F11",
    "TVKEY_F12",
    "TVKEY_F13",
    "TVKEY_F14",
    "TVKEY_F15",
    "TVKEY_F16",
    "TVKEY_ESCAPE",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "*undefined*",
    "ORQHELP",
    "ORQPRINT",
    "ORQHISTORY",
    "ORQGO",
    "ORQSIGNON",
    "ORQGUIDE",
    "ORQMAIL",
    "ORQBUDDY",
    "ORQIM",
    "ORQCHAT",
    "ORQTOPTV",
    "ORQFAVORITES",
    "ORQPICTURES",
    "ORQCALENDAR",
    "ORQFORWARD",
    "ORQBACK",
};

// Indexed by the code itself, 0 to 13, so the order must follow the enum from TVKEY_UP to
// TVKEY_STELVIX.
const char* const kShortLow[] = {"tyUp", "tyDown", "tyLeft", "tyRight", "tySelect", "tyKelu", "tyLiveTV", "tyThumbsUp", "tyThumbsDown", "tySurfUp", "tySurfDown", "tyRecord", "tyDisplay", "tyStelvix"};
// Offset by TVKEY_ENTER: code 28 (TVKEY_PLAY) reads entry 2, "tyPlay".
const char* const kShortPlay[] = {"tyEnter", "tyClear", "tyPlay", "tyPause", "tyPlaySlow", "tyForward", "tyReverse"};
const char* const kShortDigits[] = {"tyNum0", "tyNum1", "tyNum2", "tyNum3", "tyNum4",
                                    "tyNum5", "tyNum6", "tyNum7", "tyNum8", "tyNum9"};
// Names for the decoder-only codes 176 to 181, which lie past the end of the full table.
const char* const kShortInner[] = {"tyExit", "tyShift", "tyUnshift", "tyMouseRight", "tyMouseLeft", "tyMouseDown"};

}  // namespace

// Returns string literals, so the caller must not free or alter them. Gap codes such as 52 count
// as in range and give the placeholder without a warning.
const char* TvKeyEventToString(TvKeyCode code) {
  if (code == TVKEY_NONE) return "TVKEY_NONE";
  if (code >= 0 && code < kTvKeyNames) return kNames[code];
  printf("*** WARNING: IrDevice::EventToString(): unknown event %d (max %d)...\n", code, kTvKeyNames - 1);
  return "IrDevice::EventToString: unknown event";
}

// Tries each range in turn and subtracts its first code to get the index, so 17 gives 17 - 16 = 1,
// "tyNum1". Codes between the ranges, such as 14 (TVKEY_OPTIONS) or 33 (TVKEY_STANDBY), fall
// through to the unknown text, and nothing is printed.
const char* IR_code_to_string(TvKeyCode code) {
  if (code == TVKEY_NONE) return "*** Unused TvKeyCode (-1) ***";
  if (code >= TVKEY_UP && code <= TVKEY_STELVIX) return kShortLow[code];
  if (code >= TVKEY_NUM0 && code <= TVKEY_NUM9) return kShortDigits[code - TVKEY_NUM0];
  if (code >= TVKEY_ENTER && code <= TVKEY_REVERSE) return kShortPlay[code - TVKEY_ENTER];
  if (code >= kTvKeyExit && code <= kTvKeyMouseDown) return kShortInner[code - kTvKeyExit];
  return "IR_code_to_string: unknown code";
}

// Relies on these four codes staying adjacent, 46 to 49.
bool IsTvControlKey(TvKeyCode code) { return code >= TVKEY_POWER && code <= TVKEY_MUTE; }

// Linear, case-sensitive search in which the table index is the answer. Null and empty names give
// TVKEY_NONE.
TvKeyCode TvKeyFromName(const char* name) {
  if (name == nullptr || *name == 0) return TVKEY_NONE;
  for (int32_t i = 0; i < kTvKeyNames; i++) {
    const char* n = kNames[i];
    // Without this skip, the placeholder text would match and return 52, a code with no key.
    if (n[0] == '*') continue;
    if (strcmp(n, name) == 0) return i;
    // The prefix is six characters long, so "NUM1" matches "TVKEY_NUM1" and gives 17. The ORQ
    // names lack it and match only in full.
    if (strncmp(n, "TVKEY_", 6) == 0 && strcmp(n + 6, name) == 0) return i;
  }
  return TVKEY_NONE;
}
