// The e-mail record reader.
#include "satellite/card/cammsgemail.h"

uint16_t EmailAvailable::GetNextEmail(EmailMessage_t* record) {
  uint32_t length = GetLength();
  uint32_t at = 14 + nCursorM;
  // The 12-byte record header must lie inside the message.
  if (length < 26 || nCursorM > length - 26) return 0xFFFF;
  uint32_t firstLine = Get32(at);
  uint32_t total = Get32(at + 4);
  if (firstLine < 1 || firstLine > kEmailMaxFirstLine || total < 1 || total > kEmailMaxText) return 0xFFFF;
  if (total > Available(at + 12)) return 0xFFFF;
  record->firstLineLengthM = static_cast<int32_t>(firstLine);
  record->totalLengthM = static_cast<int32_t>(total);
  record->emailIdM = Get16(at + 8);
  record->statusM = Get16(at + 10);
  ReadBytes(at + 12, record->textM, total);
  record->textM[total] = 0;
  nCursorM += total + 12 + (total & 1);
  return 0;
}
