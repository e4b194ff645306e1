#pragma once
// Records carried in access-card payloads, as big-endian byte images.
#include <cstdint>

// PPV record: one pay-per-view offer.
constexpr uint32_t kPpvRecordBytes = 100;
enum PpvRecordOffset : uint32_t {
  kPpvChannel = 0,          // 16-bit
  kPpvStartMonthDay = 2,    // 16-bit
  kPpvStartHourMinute = 4,  // 16-bit
  kPpvTitle = 6,            // 42 bytes, NUL-padded
  kPpvCost = 48,            // 16-bit
  kPpvRating = 50,          // 16-bit
  kPpvFreeEndMonthDay = 52, // 16-bit
  kPpvFreeEndHourMinute = 54,
  kPpvTapingCost = 56,      // 16-bit
  kPpvDescription = 58,     // 42 bytes, NUL-padded
};
constexpr uint32_t kPpvTextBytes = 42;
// The empty record: zero, with channel and start month/day and hour/minute
// at 0xFFFF.
void CamPpvRecordMakeEmpty(uint8_t record[kPpvRecordBytes]);

// Purchase history record: a PPV record and what the card keeps about it.
constexpr uint32_t kPurchaseRecordBytes = 108;
enum PurchaseRecordOffset : uint32_t {
  kPurchasePpv = 0,
  kPurchaseIppvId = 100,   // 16-bit
  kPurchaseExpiry = 102,   // 16-bit
  kPurchaseSlot = 104,     // 8-bit
  kPurchaseCaStatus = 105, // 8-bit
};

// Auto-configure entry.
constexpr uint32_t kAutoConfigureEntryBytes = 8;
enum AutoConfigureEntryOffset : uint32_t {
  kAutoNetworkId = 0,       // 16-bit
  kAutoIsStacked = 2,
  kAutoPolarizationA = 3,
  kAutoPortNumberA = 4,
  kAutoPolarizationB = 5,
  kAutoPortNumberB = 6,
};

// The tuning request of ChannelChange and of the tuner's tune message; the
// digital tuning utilities fill it.
constexpr uint32_t kTransponderRecordBytes = 16;
struct TransponderParams {
  uint32_t frequency = 0;         // units of 10 kHz
  uint16_t streamIdA = 0xFFFF;    // 0xFFFF: none
  uint16_t streamIdB = 0xFFFF;
  uint8_t port = 0;
  uint8_t systemCode = 0;
  uint8_t reserved = 0;
  uint8_t connectionType = 0;
  uint16_t pipChannel = 0xFFFE;   // 0xFFFE: none

  // The 16-byte image (the last two bytes reserved, zero).
  void Encode(uint8_t out[kTransponderRecordBytes]) const;
  static TransponderParams Decode(const uint8_t in[kTransponderRecordBytes]);
};
