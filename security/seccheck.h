#pragma once
// The signed-data check: a public-key record, a signature record and the
// signed bytes, answered with a status code. No shared state: the check may
// run in several threads at once.
#include <cstdint>

#include "runtime/zelstatus.h"
#include "security/keyrecord.h"
#include "security/sha1.h"

enum : ZelStatus {
  kSecOk = 0,
  errSecUnreadable = 0x1F0001,      // short, bad magic, bad field list, out of memory, unusable key
  errSecWrongType = 0x1F0002,       // key not type 5, or signature not type 12
  errSecDigestMismatch = 0x1F0003,  // the data's digest differs from the signature's field 1
  errSecFieldCount = 0x1F0005,      // key not 4 fields, or signature not 7
  errSecKeyMismatch = 0x1F0006,     // the signature names another key
  errSecBadSignature = 0xFFFF,      // the verification equation does not hold
};

inline constexpr int32_t kSecKeyFields = 4;        // name, p, g, y
inline constexpr int32_t kSecSignatureFields = 7;  // name, h, r, s, three unread
inline constexpr uint32_t kSecNameBytes = 256;

// Parses the bytes leniently into *record: 0, or errSecUnreadable (none
// made), errSecWrongType or errSecFieldCount (the record freed). *record is
// null on every failure; on success the caller frees it.
ZelStatus SecOpenRecord(uint32_t length, const uint8_t* bytes, uint8_t wantedType, int32_t wantedFields,
                        KeyRecord** record);

// 0 when the signature record signs the data under the key record, else a
// status above. Data may be empty (null with length 0).
ZelStatus SecCheckSignedData(uint32_t keyLength, const uint8_t* key, uint32_t signatureLength,
                             const uint8_t* signature, uint32_t dataLength, const uint8_t* data);
// The same check over the SHA-1 of the signed bytes, for data read in pieces
// (Sha1Stream): answers what SecCheckSignedData answers for those bytes.
ZelStatus SecCheckSignedDigest(uint32_t keyLength, const uint8_t* key, uint32_t signatureLength,
                               const uint8_t* signature, const Sha1State& digest);

// The policy public key built into the system: 256 constant bytes that the
// caller neither copies nor frees.
void TvSecGetPolicyKey(uint32_t* length, const uint8_t** bytes);
