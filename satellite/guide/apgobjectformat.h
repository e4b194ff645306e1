#pragma once
// The guide object's 12-byte header, the descriptor envelope and the tables
// of object types and descriptor tags.
#include <cstdint>

#include "runtime/zelstatus.h"
#include "runtime/zeltime.h"

class ApgFieldLexer;
class ApgObject;
class ZelMempool;

constexpr uint32_t kApgObjectHeaderBytes = 12;
constexpr uint8_t kApgTypeRedDye = 0xFF;
constexpr uint32_t kApgRedDyeObjectId = 0xFFFFFFFF;
constexpr uint8_t kApgTypeFirst = 0x80;
constexpr uint8_t kApgTypeLast = 0x94;
// Tags from here on carry a 16-bit descriptor_length.
constexpr uint8_t kApgLongDescriptorTag = 0x80;
// Embedded objects deeper than this are skipped by their length.
constexpr int32_t kApgMaxNesting = 8;

enum ApgObjectType : uint8_t {
  kApgAdvertisement = 0x80,
  kApgBoot = 0x81,
  kApgBootEvent = 0x82,
  kApgCategorySystem = 0x83,
  kApgChannel = 0x84,
  kApgCluster = 0x85,
  kApgConditional = 0x86,
  kApgDeletion = 0x87,
  kApgHttp = 0x88,
  kApgMarker = 0x89,
  kApgNameSystem = 0x8a,
  kApgNetworkAffiliate = 0x8b,
  kApgNetworkId = 0x8c,
  kApgPip = 0x8d,
  kApgProgram = 0x8e,
  kApgRatingSystem = 0x8f,
  kApgSchedule = 0x90,
  kApgTime = 0x91,
  kApgUpdateList = 0x92,
  kApgZipCode = 0x93,
  kApgVendor = 0x94,
};

// The header as the reader keeps it.
struct ApgObjectHeader {
  int32_t valid = 0;
  uint8_t object_type = 0;
  uint8_t object_version = 0;
  ZelTime time_first_referenced;  // 0 when none
  uint32_t object_id = 0;

  void Clear() { *this = ApgObjectHeader(); }
  // type 0xFF, version 0, time 0, id 0xFFFFFFFF; valid.
  static ApgObjectHeader RedDye();
};

// Builds the class's object: answers it (owned by the caller) in *out.
using ApgCreateFn = ApgObject* (*)(ZelMempool* pool, uint32_t objectId, uint8_t objectVersion);

struct ApgObjectTypeRow {
  uint8_t type;
  uint16_t dbType;   // 0: none
  const char* name;
  ApgCreateFn create;  // null: no class
};

// Rows are filled by the object classes (ApgRegisterObjectClass); the table
// itself always has its 21 rows.
const ApgObjectTypeRow* ApgObjectTypeFind(uint32_t type);
int32_t ApgObjectTypeCount();
const ApgObjectTypeRow* ApgObjectTypeAt(int32_t index);
// "*unknownType*" for a type without a row.
const char* ApgObjectTypeStatName(uint32_t type);
// "Type 0x%X Object" (low 8 bits, one static buffer) for a type without a row.
const char* ApgObjectTypeName(uint32_t type);
uint16_t ApgObjectDbType(uint32_t type);
int32_t ApgObjectTypeHasClass(uint32_t type);
// The class of a type: called once per class at start-up (static records).
// REQUIRES: the type has a row.
void ApgRegisterObjectClass(uint8_t type, ApgCreateFn create);

// "Type 0x%X Descriptor" (one static buffer) for a tag without a row.
const char* ApgDescriptorTagName(uint32_t tag);

// 0x130006 without a row, 0x130007 without a class; else the class's new
// object in *out and 0.
ZelStatus CreateGuideObject(ZelMempool* pool, uint32_t type, uint32_t objectId, uint8_t objectVersion,
                            ApgObject** out);

// Reads the header at the lexer (8, 8, 16 ignored, 32, 32 bits). 0 and a
// valid header while the lexer still has its frame; else 0x130003 and a
// cleared header.
ZelStatus LoadObjectHeader(ApgObjectHeader* header, ApgFieldLexer* lexer);
