// The object-type and descriptor-tag tables, and the object header.
#include "satellite/guide/apgobjectformat.h"

#include <cstdio>

#include "runtime/zellog.h"
#include "satellite/guide/apgfieldprogram.h"
#include "satellite/guide/apgidcache.h"
#include "satellite/guide/apgrunlet.h"
#include "satellite/guide/condexpr.h"
#include "satellite/guide/evalcontext.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/apgutil.h"

namespace {

// Maps object-type and descriptor-tag bytes to names, database types and create functions, reads
// the header that precedes an object's fields, and names status codes. Queries by type go through
// ApgObjectTypeFind, which turns the type into an index into gTypes, so the rows must stay in type
// order without gaps. The table is writable because ApgRegisterObjectClass fills the create
// column, and CreateGuideObject can build a type once that has happened. The initialisers are
// constants, so the table is ready before another file's static constructors register into it.
ApgObjectTypeRow gTypes[] = {
    {0x80, 0x00, "Advertisement Object", nullptr},
    {0x81, 0x4c, "Boot Object", nullptr},
    {0x82, 0x00, "Boot Event Object", nullptr},
    {0x83, 0x4d, "Category System Object", nullptr},
    {0x84, 0x57, "Channel Object", nullptr},
    {0x85, 0x00, "Cluster Object", nullptr},
    {0x86, 0x00, "Conditional Object", nullptr},
    {0x87, 0x00, "Deletion Object", nullptr},
    {0x88, 0x00, "HTTP Object", nullptr},
    {0x89, 0x00, "Marker Object", nullptr},
    {0x8a, 0x00, "Name System Object", nullptr},
    {0x8b, 0x00, "Network Affiliate Object", nullptr},
    {0x8c, 0x00, "Network ID Object", nullptr},
    {0x8d, 0x56, "PIP Object", nullptr},
    {0x8e, 0x03, "Program Object", nullptr},
    {0x8f, 0x00, "Rating System Object", nullptr},
    {0x90, 0x06, "Schedule Object", nullptr},
    {0x91, 0x00, "Time Object", nullptr},
    {0x92, 0x60, "Update List Object", nullptr},
    {0x93, 0x00, "Zip Code Object", nullptr},
    {0x94, 0x00, "Vendor Object", nullptr},
};
constexpr int32_t kTypeRows = sizeof gTypes / sizeof gTypes[0];
// Ties the row count to the type range: 0x94 - 0x80 + 1 is 21. A new type needs its row, a new
// kApgTypeLast and this number changed together, or ApgObjectTypeFind could index past the table.
static_assert(kTypeRows == 21, "21 object types");

struct TagRow {
  uint8_t tag;
  const char* name;
};
// Searched by value, not indexed: the tags have gaps, with no 0x0a or 0x0d and a jump from 0x10 to
// 0x80.
const TagRow kTags[] = {
    {0x01, "Advertising Link Descriptor"},
    {0x02, "Boot Cycle Time Descriptor"},
    {0x03, "Category Descriptor"},
    {0x04, "Content Advisory Descriptor"},
    {0x05, "CWP Description Descriptor"},
    {0x06, "Daylight Savings Descriptor"},
    {0x07, "Default Program Descriptor"},
    {0x08, "Name Descriptor"},
    {0x09, "PIP Descriptor"},
    {0x0b, "Root Object Id Descriptor"},
    {0x0c, "Service Label Descriptor"},
    {0x0e, "Conditional Descriptor"},
    {0x0f, "Additional Network Descriptor"},
    {0x10, "Alternate Category System Descriptor"},
    {0x80, "WINK Announcement Descriptor"},
    {0x81, "About Descriptor"},
    {0x82, "Channel Content Descriptor"},
    {0x83, "Name Long Descriptor"},
    {0x84, "Name Relational Descriptor"},
    {0x85, "Satellite Descriptor"},
    {0x86, "Subprogram Descriptor"},
    {0x87, "Tab Descriptor"},
};
static_assert(sizeof kTags / sizeof kTags[0] == 22, "22 descriptor tags");

}  // namespace

// Built by hand, without a lexer, so it has to set valid itself. Type 0xFF lies above
// kApgTypeLast, so ApgObjectTypeFind has no row for it and CreateGuideObject would answer
// errApgUnknownType.
ApgObjectHeader ApgObjectHeader::RedDye() {
  ApgObjectHeader h;
  h.valid = 1;
  h.object_type = kApgTypeRedDye;
  h.object_id = kApgRedDyeObjectId;
  return h;
}

// Tests the full 32-bit value before subtracting, so 0x18e is refused rather than cut to 0x8e. In
// range, the offset from 0x80 is the index: 0x8e gives row 14, the Program Object.
const ApgObjectTypeRow* ApgObjectTypeFind(uint32_t type) {
  if (type < kApgTypeFirst || type > kApgTypeLast) return nullptr;
  return &gTypes[type - kApgTypeFirst];
}

int32_t ApgObjectTypeCount() { return kTypeRows; }

const ApgObjectTypeRow* ApgObjectTypeAt(int32_t index) {
  return index >= 0 && index < kTypeRows ? &gTypes[index] : nullptr;
}

const char* ApgObjectTypeStatName(uint32_t type) {
  const ApgObjectTypeRow* row = ApgObjectTypeFind(type);
  return row ? row->name : "*unknownType*";
}

const char* ApgObjectTypeName(uint32_t type) {
  const ApgObjectTypeRow* row = ApgObjectTypeFind(type);
  if (row) return row->name;
  // Later calls overwrite this buffer, so a caller must use or copy the text before asking for
  // another unknown type. 0x1FF prints as "Type 0xFF Object".
  static char text[32];
  snprintf(text, sizeof text, "Type 0x%X Object", type & 0xFF);
  return text;
}

// 0 stands both for a type without a row and for a row without a database type; the result does
// not tell them apart.
uint16_t ApgObjectDbType(uint32_t type) {
  const ApgObjectTypeRow* row = ApgObjectTypeFind(type);
  return row ? row->dbType : 0;
}

int32_t ApgObjectTypeHasClass(uint32_t type) {
  const ApgObjectTypeRow* row = ApgObjectTypeFind(type);
  return row && row->create;
}

// A type outside the range is ignored silently, and a second registration for a type replaces the
// first.
void ApgRegisterObjectClass(uint8_t type, ApgCreateFn create) {
  if (type >= kApgTypeFirst && type <= kApgTypeLast) gTypes[type - kApgTypeFirst].create = create;
}

const char* ApgDescriptorTagName(uint32_t tag) {
  for (const TagRow& row : kTags)
    if (row.tag == tag) return row.name;
  static char text[32];
  snprintf(text, sizeof text, "Type 0x%X Descriptor", tag & 0xFF);
  return text;
}

ZelStatus CreateGuideObject(ZelMempool* pool, uint32_t type, uint32_t objectId, uint8_t objectVersion,
                            ApgObject** out) {
  *out = nullptr;
  // *out is already null here, so a caller that gets either error holds no object.
  const ApgObjectTypeRow* row = ApgObjectTypeFind(type);
  if (!row) return errApgUnknownType;
  if (!row->create) return errApgNoClass;
  *out = row->create(pool, objectId, objectVersion);
  return kZelOk;
}

// Reads 8 + 8 + 16 + 32 + 32 = 96 bits, which is kApgObjectHeaderBytes. The fields are gathered in
// a local header and copied out after the validity check, so the caller's header ends up either
// complete or cleared.
ZelStatus LoadObjectHeader(ApgObjectHeader* header, ApgFieldLexer* lexer) {
  ApgObjectHeader h;
  h.object_type = static_cast<uint8_t>(lexer->ReadBits(8));
  h.object_version = static_cast<uint8_t>(lexer->ReadBits(8));
  lexer->ReadBits(16);
  uint32_t first = lexer->ReadBits(32);
  h.object_id = lexer->ReadBits(32);
  if (!lexer->IsValid()) {
    ZelLog(0, priinfo, "ApgFrameIter", "failed to load an ApgObjectHeader!");
    header->Clear();
    return errApgHeaderNotLoaded;
  }
  h.time_first_referenced = ApgUtil::GpsToTime(first, ApgUtil::GpsUtcOffset());
  h.valid = 1;
  *header = h;
  return kZelOk;
}

// Codes without a case go on to ZelErrorName, so a caller can pass a database status too, as
// ApgPrepSetupState does with the results of its fetches and saves.
const char* ApgStatusName(ZelStatus status) {
  switch (status) {
    case errApgFrameTooShort: return "errApgFrameTooShort";
    case errApgFrameTooBig: return "errApgFrameTooBig";
    case errApgHeaderNotLoaded: return "errApgHeaderNotLoaded";
    case errApgEndOfFile: return "errApgEndOfFile";
    case errApgReadError: return "errApgReadError";
    case errApgUnknownType: return "errApgUnknownType";
    case errApgNoClass: return "errApgNoClass";
    case errApgLexerExhausted: return "errApgLexerExhausted";
    case errApgUnmatchedBlock: return "errApgUnmatchedBlock";
    case errApgSetTime: return "errApgSetTime";
    case errApgDriver: return "errApgDriver";
    case errApgAlreadyHeld: return "errApgAlreadyHeld";
    case errApgRedDye: return "errApgRedDye";
    case errApgClumpFull: return "errApgClumpFull";
    case errApgRunletFull: return "errApgRunletFull";
    case errApgNothingTaken: return "errApgNothingTaken";
    case errApgBadOutgoingRef: return "errApgBadOutgoingRef";
    case errApgBadTmsId: return "errApgBadTmsId";
    case errApgNoApgChannel: return "errApgNoApgChannel";
    case errApgNoSystemInfo: return "errApgNoSystemInfo";
    case errApgNoCam: return "errApgNoCam";
    case errApgNoGuideChannel: return "errApgNoGuideChannel";
    case errApgBadPipIndex: return "errApgBadPipIndex";
    case errApgIdNotCached: return "errApgIdNotCached";
    case errApgCacheTypeMismatch: return "errApgCacheTypeMismatch";
    case errApgMarkupTag: return "errApgMarkupTag";
    case errApgMarkupNoValue: return "errApgMarkupNoValue";
    case errApgMarkupName: return "errApgMarkupName";
    case errApgMarkupQuote: return "errApgMarkupQuote";
    case errApgTimeFormat: return "errApgTimeFormat";
    case errApgMarkupExpand: return "errApgMarkupExpand";
    case errApgRunletTimeout: return "errApgRunletTimeout";
    default: return ZelErrorName(status);
  }
}
