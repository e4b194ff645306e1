#pragma once
// Card messages of conditional-access texts, menus, dialogs and text entry
// (0x02xx). The menu, dialog and text-entry records belong to the card and
// the screens; these classes only carry them.
#include "satellite/card/camcommands.h"
#include "satellite/card/cammsg.h"

constexpr uint32_t kCaMenuRecordBytes = 996;
constexpr uint32_t kCaDialogRecordBytes = 404;
constexpr uint32_t kCaTextEntryRecordBytes = 86;
constexpr uint32_t kCaEnteredTextBytes = 11;

// Whether an input may show the card's messages (CaMessageAllowed) or menus
// (CaMenuAllowed): 1 or 0 at byte 12.
class CaMessageAllowed : public CamMsg {
 public:
  explicit CaMessageAllowed(bool allowed) : CamMsg(kCamCaMessageAllowed, 32) { Set8(12, allowed ? 1 : 0); }
  bool GetAllowed() const { return Get8(12) == 1; }
};

class CaMenuAllowed : public CamMsg {
 public:
  explicit CaMenuAllowed(bool allowed) : CamMsg(kCamCaMenuAllowed, 32) { Set8(12, allowed ? 1 : 0); }
  bool GetAllowed() const { return Get8(12) == 1; }
};

class DisplayMessage : public CamMsg {
 public:
  explicit DisplayMessage(const uint8_t* received) : CamMsg(received) {}
  // 0xFF: a text follows.
  uint8_t GetMessageCode() const { return Get8(13); }
  uint8_t GetTextLength() const { return Get8(14); }
  // Copies the text (its length byte, but never past the message) into out
  // (capacity bytes, NUL-terminated); answers the bytes copied. Nothing
  // unless the code is 0xFF.
  uint32_t GetMessageText(char* out, uint32_t capacity) const;
};

// The answers and choices the box sends back: one byte at 12 each.
class DisplayMessageResponse : public CamMsg {
 public:
  explicit DisplayMessageResponse(uint8_t answer) : CamMsg(kCamDisplayMessageResponse, 32) { Set8(12, answer); }
  uint8_t GetAnswer() const { return Get8(12); }
};

class CaDisplayMenuResponse : public CamMsg {
 public:
  explicit CaDisplayMenuResponse(uint8_t answer) : CamMsg(kCamCaDisplayMenuResponse, 32) { Set8(12, answer); }
  uint8_t GetAnswer() const { return Get8(12); }
};

class CaSelectionDone : public CamMsg {
 public:
  explicit CaSelectionDone(uint8_t item) : CamMsg(kCamCaSelectionDone, 32) { Set8(12, item); }
  uint8_t GetSelectedItem() const { return Get8(12); }
};

class DisplayCaDialogBoxResponse : public CamMsg {
 public:
  explicit DisplayCaDialogBoxResponse(uint8_t answer) : CamMsg(kCamDisplayCaDialogBoxResponse, 32) {
    Set8(12, answer);
  }
  uint8_t GetAnswer() const { return Get8(12); }
};

class CaDialogDone : public CamMsg {
 public:
  explicit CaDialogDone(uint8_t button) : CamMsg(kCamCaDialogDone, 32) { Set8(12, button); }
  uint8_t GetButton() const { return Get8(12); }
};

class DisplayCaTextEntryResponse : public CamMsg {
 public:
  explicit DisplayCaTextEntryResponse(uint8_t answer) : CamMsg(kCamDisplayCaTextEntryResponse, 32) {
    Set8(12, answer);
  }
  uint8_t GetAnswer() const { return Get8(12); }
};

class CaMenuEntryPointResponse : public CamMsg {
 public:
  explicit CaMenuEntryPointResponse(uint8_t answer) : CamMsg(kCamCaMenuEntryPointResponse, 32) {
    Set8(12, answer);
  }
  uint8_t GetAnswer() const { return Get8(12); }
};

// The box asks the card to open its menu (answered by a
// CaMenuEntryPointResponse), and tells it when the menu's screen is left.
class CaMenuEntryPoint : public CamMsg {
 public:
  CaMenuEntryPoint() : CamMsg(kCamCaMenuEntryPoint, 32) {}
};

class CaMenuClosed : public CamMsg {
 public:
  CaMenuClosed() : CamMsg(kCamCaMenuClosed, 32) {}
};

// The records the card shows: GetRecord copies the whole record into dest
// (bytes the card did not send are zero) and answers dest; without a dest
// it answers the record in place, which is as long as the record (the
// buffer is zero-padded to it).
class CaDisplayMenu : public CamMsg {
 public:
  explicit CaDisplayMenu(const uint8_t* received) : CamMsg(received, 12 + kCaMenuRecordBytes) {}
  const uint8_t* GetRecord(uint8_t* dest = nullptr) const;
};

class DisplayCaDialogBox : public CamMsg {
 public:
  explicit DisplayCaDialogBox(const uint8_t* received) : CamMsg(received, 12 + kCaDialogRecordBytes) {}
  const uint8_t* GetRecord(uint8_t* dest = nullptr) const;
};

class DisplayCaTextEntry : public CamMsg {
 public:
  explicit DisplayCaTextEntry(const uint8_t* received) : CamMsg(received, 12 + kCaTextEntryRecordBytes) {}
  const uint8_t* GetRecord(uint8_t* dest = nullptr) const;
};

class CaTextEntryDone : public CamMsg {
 public:
  CaTextEntryDone() : CamMsg(kCamCaTextEntryDone, 32) {}
  // At most 10 characters are kept, then a NUL.
  void SetEnteredText(const char* text);
  // Copies the 11-byte field into out; byte 10 of the copy is always NUL.
  void GetEnteredText(char out[kCaEnteredTextBytes]) const;
};

class DefineCaMenu : public CamMsg {
 public:
  explicit DefineCaMenu(const uint8_t* received) : CamMsg(received) {}
  // The menu name at 12, up to its NUL or the end of the message, into out
  // (NUL-terminated); answers its length.
  uint32_t GetMenuName(char* out, uint32_t capacity) const { return ReadText(12, out, capacity); }
};
