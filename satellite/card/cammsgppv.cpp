// Pay-per-view messages: records in and out, and the purchase traces.
#include "satellite/card/cammsgppv.h"

#include <cstdio>
#include <cstring>

#include "satellite/card/camemail.h"

PurchaseAction::PurchaseAction() : PayPerView(kCamPurchaseAction, 248) {
  uint8_t empty[kPpvRecordBytes];
  CamPpvRecordMakeEmpty(empty);
  SetPpvRecord(empty);
}

void PurchaseAction::SetOptions(uint8_t option13, uint8_t option14, uint16_t option15) {
  Set8(13, option13);
  Set8(14, option14);
  Set16(15, option15);
}

void PurchaseAction::GetText(uint8_t* dest) {
  memset(dest, 0, kPpvRecordBytes);
  ReadBytes(17, dest, kPpvRecordBytes);
}

uint32_t PurchaseActionResponse::GetMessageText(char* out, uint32_t capacity) const {
  char text[kPurchaseResponseTextBytes + 1];
  ReadBytes(116, text, kPurchaseResponseTextBytes);
  text[kPurchaseResponseTextBytes] = 0;
  if (capacity == 0) return 0;
  uint32_t n = static_cast<uint32_t>(strnlen(text, capacity - 1));
  memcpy(out, text, n);
  out[n] = 0;
  return n;
}

namespace {

void WritePurchaseKey(uint8_t* buffer, const uint8_t* key, uint32_t value) {
  memset(buffer + 12, 0, kPurchaseKeyBytes);
  memcpy(buffer + 12, key, kPurchaseKeyBytes);
  // The value overlays the key's last two bytes, as the card expects.
  buffer[26] = static_cast<uint8_t>(value >> 24);
  buffer[27] = static_cast<uint8_t>(value >> 16);
  buffer[28] = static_cast<uint8_t>(value >> 8);
  buffer[29] = static_cast<uint8_t>(value);
}

}  // namespace

void CancelPurchaseFromGuide::SetPurchase(const uint8_t key[kPurchaseKeyBytes], uint32_t value) {
  WritePurchaseKey(GetBuffer(), key, value);
}

void GetPurchaseInfo::SetPurchase(const uint8_t key[kPurchaseKeyBytes], uint32_t value) {
  WritePurchaseKey(GetBuffer(), key, value);
}

bool RetrievePurchasesResponse::GetPurchase(uint32_t i, uint8_t dest[kPurchaseRecordBytes]) const {
  memset(dest, 0, kPurchaseRecordBytes);
  if (i >= GetRecordCount()) return false;
  ReadBytes(14 + kPurchaseRecordBytes * i, dest, kPurchaseRecordBytes);
  return true;
}

void HandlePurchaseOffer::Dump() {
  printf("--------HandlePurchaseOffer--------\n");
  printf(" CWP PPV Offer Type: %d\n", GetOfferType());
  printf(" Offer Cookie = 0x%lx\n", static_cast<unsigned long>(GetCookie()));
  printf(" Duration = %d\n", GetDuration());
  uint8_t record[kPpvRecordBytes];
  GetText(record);
  DumpPayPerViewMsg(record);
}

void PurchaseActionResponse::Dump() {
  char text[kPurchaseResponseTextBytes + 1];
  GetMessageText(text, sizeof text);
  printf("\n----DebugPurchaseActionResponse ----\n");
  printf("  * CAM STATUS: 0x%x\n", GetCamStatus());
  printf("  * CA STATUS : 0x%x\n", GetCaStatus());
  printf("  * PROGRAM STATUS : 0x%x\n", GetProgramStatus());
  printf("  * TAPING STATUS  : 0x%x\n", GetTapingStatus());
  printf("  * MESSAGE : %s\n", text);
  uint8_t record[kPpvRecordBytes];
  GetText(record);
  DumpPayPerViewMsg(record);
}
