#pragma once
// Key records: the system's byte format for keys and signatures, a short
// header followed by up to sixteen length-prefixed fields. This reads and
// parses them; it never writes them.
//
//   offset 0  4 bytes  magic 0x54 0xE9 0x56 0xEF
//   offset 4  1 byte   record type (5 public key, 12 signature)
//   offset 5  fields   length byte L (1 to 255), then L bytes
//   end       1 byte   optional terminator: a length byte of 0
//
// A number field holds a non-negative BigNum's magnitude, least significant
// byte first, at most 112 bytes. Records live on the process heap.
#include <cstdint>

#include "security/bignum.h"

inline constexpr uint8_t kKeyRecordMagic[4] = {0x54, 0xE9, 0x56, 0xEF};
inline constexpr uint32_t kKeyRecordTypeOffset = 4;
inline constexpr uint32_t kKeyRecordFieldsOffset = 5;
inline constexpr int32_t kKeyRecordMaxFields = 16;
inline constexpr uint32_t kKeyRecordMaxNumberBytes = 112;
inline constexpr uint8_t kKeyRecordTypePublicKey = 5;
inline constexpr uint8_t kKeyRecordTypeSignature = 12;
// The longest record a strict parse can accept: header, sixteen full
// fields and the terminator.
inline constexpr uint32_t kKeyRecordMaxStrictSize = kKeyRecordFieldsOffset + kKeyRecordMaxFields * 256 + 1;

struct KeyRecord {
  uint32_t size;       // bytes in buffer
  uint32_t position;   // after parsing: just past the last byte consumed
  int32_t fieldCount;  // 0 to 16
  int32_t terminated;  // a 0 length byte ended the field list
  uint32_t fieldOffset[kKeyRecordMaxFields];  // offset of each field's length byte
  uint8_t* buffer;     // owned
};

// A new record over a copy of the bytes, parsed leniently; null when
// shorter than 6 bytes, out of memory or malformed. The caller frees it.
KeyRecord* KeyRecordFromBytes(const uint8_t* bytes, uint32_t length);
// From upper-case hexadecimal text (an optional "0x" first), parsed
// strictly; null on an odd digit count or any other character.
KeyRecord* KeyRecordFromHex(const char* text);
// From a whole file (host path), parsed strictly; null when shorter than 6
// bytes, unreadable or malformed.
KeyRecord* KeyRecordFromFile(const char* path);
// Parses the record's buffer (lenient or strict) and fills its field table.
// Takes the record: answers it, or frees it and answers null when bad.
KeyRecord* KeyRecordParse(KeyRecord* record, bool strict);

// The record type byte; REQUIRES a parsed record.
inline uint8_t KeyRecordType(const KeyRecord* record) { return record->buffer[kKeyRecordTypeOffset]; }
// Copies field `index` into out, zero-filled to `capacity`: 0, or 1 when
// out or the record is missing, the index is out of range, or the field is
// not shorter than capacity (so text always ends in a NUL).
int KeyRecordGetBytes(uint8_t* out, uint32_t capacity, const KeyRecord* record, int32_t index);
// Loads field `index` as a little-endian number: 0, or 1 when a pointer is
// missing, the index is out of range or the field is over 112 bytes.
int KeyRecordGetBigNum(BigNum* number, const KeyRecord* record, int32_t index);
// The first `position` bytes as upper-case hex pairs, NUL-terminated; the
// caller frees it with free(). Null when out of memory.
char* KeyRecordToHex(const KeyRecord* record);
// Frees the record and its buffer; null is accepted.
void KeyRecordFree(KeyRecord* record);
