// Tuning messages whose fields need more than one read.
#include "satellite/card/cammsgtune.h"

void ChannelChange::SetTransponder(const TransponderParams& params) {
  uint8_t image[kTransponderRecordBytes];
  params.Encode(image);
  WriteBytes(12, kTransponderRecordBytes, image, kTransponderRecordBytes);
}

TransponderParams ChannelChange::GetTransponder() const {
  uint8_t image[kTransponderRecordBytes];
  ReadBytes(12, image, kTransponderRecordBytes);
  return TransponderParams::Decode(image);
}

uint16_t AutoConfigureResults::GetEntry(uint32_t i, uint8_t out[kAutoConfigureEntryBytes]) const {
  uint32_t count = GetEntryCount();
  uint32_t length = GetLength();
  // The card's count is trusted only when all its entries fit the message.
  if (length < 16 || count * kAutoConfigureEntryBytes > length - 16 || i >= count) return 0xFFFF;
  ReadBytes(16 + i * kAutoConfigureEntryBytes, out, kAutoConfigureEntryBytes);
  return 0;
}
