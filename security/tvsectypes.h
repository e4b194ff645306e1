#pragma once
// Bus types of the access policy: the two key forms and the signed policy
// data record with its table entries. Each record below is laid out by the
// marshaller's rules (tvmarshal.h), so it is exactly what TvUnmarshal builds
// from the type's stream.
#include <cstdint>

#include "events/tvmarshal.h"

inline constexpr uint32_t kTvSecModExpKeyId = 0x14016;     // modulus and exponent key
inline constexpr uint32_t kTvSecStringKeyId = 0x14017;     // string key
inline constexpr uint32_t kTvSecPolicyDataId = 0x14018;    // the signed policy data
inline constexpr uint32_t kTvSecBusProtocolOpId = 0x14007;  // data: the 32-bit protocol id
inline constexpr uint32_t kTvSecAnyBusProtocolOpId = 0x1401C;  // no data: every bus protocol
// Element records of the policy data's tables.
inline constexpr uint32_t kTvSecOperationId = 0x14040;
inline constexpr uint32_t kTvSecPermissionEntryId = 0x14041;
inline constexpr uint32_t kTvSecLocalEntryId = 0x14042;
inline constexpr uint32_t kTvSecSerialNumberId = 0x14043;
inline constexpr uint32_t kTvSecAuthorityEntryId = 0x14044;

using TvSecurityKeyAlgorithm = uint32_t;

struct TvSecModExpKeyRecord {
  TvBusSequence<uint8_t> vModulus;
  TvBusSequence<uint8_t> vExponent;
};

struct TvSecStringKeyRecord {
  TvBusSequence<uint8_t> vValue;
};

// An operation: its kind (a bus type id) and its data bytes. Kind 0x14007
// with 4 bytes is one bus protocol; 0x1401C with none stands for any.
struct TvSecurityOperation {
  uint32_t kind;
  TvBusSequence<uint8_t> vData;
};

struct TvSecPermissionEntry {
  uint32_t idGroup;
  TvBusSequence<TvSecurityOperation> vOperation;
};

struct TvSecLocalEntry {
  uint32_t reserved;  // not read by the evaluation
  int32_t idLocal;
  TvBusSequence<uint32_t> vGroup;
};

struct TvSecSerialNumber {
  TvBusSequence<uint8_t> vSerial;
};

// A certificate authority: its name and key, the groups it may grant and
// the serial numbers it revoked.
struct TvSecAuthorityEntry {
  const char* name;
  TvSecurityKeyAlgorithm algorithm;
  uint32_t kind;  // 0x14016 or 0x14017
  TvBusSequence<uint8_t> vKey;  // marshalled, as a TvSecKey holds it
  uint32_t reserved5;  // the next three are not read by the evaluation
  uint32_t reserved6;
  TvBusSequence<uint8_t> vReserved7;
  TvBusSequence<uint32_t> vGroup;
  TvBusSequence<TvSecSerialNumber> vRevoked;
  TvBusSequence<uint32_t> vValue;
};

struct TvSecPolicyDataRecord {
  TvBusSequence<TvSecPermissionEntry> vPermission;
  TvBusSequence<TvSecLocalEntry> vLocal;
  TvBusSequence<TvSecAuthorityEntry> vAuthority;
  uint32_t reserved1;  // not read by the policy code
  uint32_t reserved2;
};

// The definitions of the types above in the shape of a callouts' lookup:
// the data and kind 0x10002, or null with the kind untouched. User data
// unused. A process chains it into its registry's lookup.
void* TvSecTypeLookup(void* userData, uint32_t typeId, uint32_t* kind);
