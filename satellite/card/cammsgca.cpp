// Copy-outs of the conditional-access messages.
#include "satellite/card/cammsgca.h"

#include <cstring>

uint32_t DisplayMessage::GetMessageText(char* out, uint32_t capacity) const {
  if (capacity == 0) return 0;
  uint32_t n = 0;
  if (GetMessageCode() == 0xFF) {
    n = GetTextLength();
    uint32_t have = Available(15);
    if (n > have) n = have;
    if (n > capacity - 1) n = capacity - 1;
    ReadBytes(15, out, n);
  }
  out[n] = 0;
  return n;
}

namespace {

const uint8_t* CopyRecord(const uint8_t* buffer, uint8_t* dest, uint32_t bytes, uint32_t available) {
  if (!dest) return buffer + 12;
  uint32_t n = available < bytes ? available : bytes;
  memcpy(dest, buffer + 12, n);
  memset(dest + n, 0, bytes - n);
  return dest;
}

}  // namespace

const uint8_t* CaDisplayMenu::GetRecord(uint8_t* dest) const {
  return CopyRecord(GetBuffer(), dest, kCaMenuRecordBytes, Available(12));
}

const uint8_t* DisplayCaDialogBox::GetRecord(uint8_t* dest) const {
  return CopyRecord(GetBuffer(), dest, kCaDialogRecordBytes, Available(12));
}

const uint8_t* DisplayCaTextEntry::GetRecord(uint8_t* dest) const {
  return CopyRecord(GetBuffer(), dest, kCaTextEntryRecordBytes, Available(12));
}

void CaTextEntryDone::SetEnteredText(const char* text) {
  WriteBytes(12, kCaEnteredTextBytes, text, text ? static_cast<uint32_t>(strnlen(text, 10)) : 0);
}

void CaTextEntryDone::GetEnteredText(char out[kCaEnteredTextBytes]) const {
  ReadBytes(12, out, kCaEnteredTextBytes);
  out[10] = 0;
}
