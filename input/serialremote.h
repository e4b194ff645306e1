#pragma once
// The micro's remote with a terminal on a second serial line
// ("/dev/ttyQSV", 9600 baud): typed characters and the arrow keys' escape
// sequences become keys (source 4), each a press followed by its release.
#include <cstdint>

#include "input/keluremote.h"
#include "input/usersource.h"

// The terminal's key map: rows of 1 to 3 bytes, each with its own match
// position. An escape opens a window of 3 bytes in which one-byte rows are
// skipped, so that ESC [ A is the up arrow and not also "[". A mismatch
// sets a row back to its start.
struct TerminalKeyRow {
  const char* bytes;
  TvKeyCode key;
};

class TerminalKeyMap {
 public:
  TerminalKeyMap();
  // Another device's rows; the digits "0" to "9" are added to them.
  TerminalKeyMap(const TerminalKeyRow* rows, int32_t count);
  // Feeds one byte: the key a row completed (exit 176 included), or
  // TVKEY_NONE. *answer is 'A' (a key) or 'N' once the escape window (the
  // escape and the two bytes after it) is closed, 0 inside it.
  TvKeyCode Feed(uint8_t byte, char* answer);

 private:
  struct Row {
    uint8_t bytes[3];
    int32_t length;
    TvKeyCode key;
    int32_t position;
  };
  Row aRowsM[48];
  int32_t nRowsM;
  int32_t nEscapeLeftM;
};

class SerialRemote : public KeluRemote {
 public:
  using KeluRemote::KeluRemote;
  ~SerialRemote() override;

  // The micro's line, then the terminal's; the remote works without it.
  int32_t Initialize() override;
  void Start(UserSource* source) override;
  void OnIdle() override;
  // Opens `boxPath` as the terminal line (Initialize's second half).
  int32_t OpenTerminal(const char* boxPath);

  int32_t nTerminalFdM = -1;
  ref<UserSource> pStartedSourceM;
  TerminalKeyMap aKeyMapM;
};
