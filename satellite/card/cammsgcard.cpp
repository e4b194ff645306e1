// Accessors of the card messages that validate before they answer.
#include "satellite/card/cammsgcard.h"

#include <cstring>

bool ExecuteTestResponse::GetTestResult(uint8_t* result, bool* flag) const {
  if (!(GetResultMask() & 0x01)) return false;
  *result = Get8(14);
  *flag = Get8(15) != 0;
  return true;
}

bool ExecuteTestResponse::GetTestStatus(uint8_t* result) const {
  if (!(GetResultMask() & 0x02)) return false;
  *result = Get8(16);
  return true;
}

bool ExecuteTestResponse::GetCardId(uint32_t* id) const {
  if (!(GetResultMask() & 0x04)) return false;
  *id = Get32(17);
  return true;
}

bool ExecuteTestResponse::GetTestFlag(bool* flag) const {
  if (!(GetResultMask() & 0x08)) return false;
  *flag = Get8(21) == 0;
  return true;
}

bool ExecuteTestResponse::GetDataBlock(uint8_t* out, uint32_t n) const {
  if (!(GetResultMask() & 0x10) || GetLength() != 280 || n != kTestDataBlockBytes) return false;
  ReadBytes(22, out, kTestDataBlockBytes);
  return true;
}

bool GetSubscriberInfoResponse::GetSubscriberData(uint8_t* out, uint32_t n) const {
  if (GetLength() != 36 || n != kSubscriberDataBytes) return false;
  ReadBytes(13, out, kSubscriberDataBytes);
  return true;
}

bool GetSubscriberInfoResponse::GetCardNumber(char out[kCardNumberTextBytes]) const {
  if (GetLength() != 36) return false;
  char digits[12];
  ReadBytes(23, digits, 11);
  digits[11] = 0;
  size_t n = strlen(digits);
  if (n == 0) return false;
  char padded[13];
  memset(padded, '0', 12 - n);
  memcpy(padded + 12 - n, digits, n);
  for (int group = 0; group < 3; group++) {
    memcpy(out + 5 * group, padded + 4 * group, 4);
    out[5 * group + 4] = group < 2 ? '-' : 0;
  }
  return true;
}
