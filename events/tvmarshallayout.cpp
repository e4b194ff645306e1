// Definitions of described structures and their layout in memory: the two
// built-in definitions, the lookup, sizes and alignments, type names.
#include "events/tvmarshal_internal.h"

#include <cstdio>

using namespace tvmarshal_internal;

namespace {

// Works out what a type descriptor takes up in memory. A descriptor is a run of 32-bit words: a
// type code, then an element descriptor or a type id where the code needs one. TypeSize handles
// one descriptor and calls StructLayout for a structure, which calls TypeSize for its members,
// with a depth count ending the recursion. FindStruct supplies the definitions, trying the two
// built-in ones before the callouts. The built-ins describe the definition records themselves.
uint32_t kDescString[] = {kTvTypeString};
uint32_t kDescUnsignedLong[] = {kTvTypeUnsignedLong};
uint32_t kDescTypeCodes[] = {kTvTypeSequence, kTvTypeEnum, 0x10005};
uint32_t kDescMembers[] = {kTvTypeSequence, kTvTypeStruct, kTvBusStructMemberId};

// The counts that go with these arrays are written by hand, so a changed descriptor or member list
// needs its count changed too.
TvBusStructMember kStructMemberMembers[] = {
    {"name", {1, kDescString}},
    {"vType", {3, kDescTypeCodes}},
};
// The member order matches what TvIdlEncodeDefinition writes for a structure.
TvBusStructMember kStructMembers[] = {
    {"id", {1, kDescUnsignedLong}},
    {"name", {1, kDescString}},
    {"checksum", {1, kDescUnsignedLong}},
    {"vMember", {3, kDescMembers}},
};
const TvBusStruct kBuiltinStructMember = {kTvBusStructMemberId, "TvBusStructMember",
                                          kTvBusStructMemberChecksum, {2, kStructMemberMembers}};
const TvBusStruct kBuiltinStruct = {kTvBusStructId, "TvBusStruct", kTvBusStructChecksum,
                                    {4, kStructMembers}};


}  // namespace

namespace tvmarshal_internal {

const TvBusStruct* FindStruct(const TvMarshalCallouts* callouts, uint32_t typeId) {
  if (const TvBusStruct* builtin = TvBuiltinStructDefinition(typeId)) return builtin;
  if (!callouts || !callouts->lookup) return nullptr;
  // Preset for the lookup, which may overwrite it; a definition of another kind is refused, as the
  // cast below would misread it.
  uint32_t kind = kTvKindStruct;
  void* data = callouts->lookup(callouts->userData, typeId, &kind);
  if (!data || kind != kTvKindStruct) return nullptr;
  return static_cast<const TvBusStruct*>(data);
}

// A member's descriptor; an empty or dangling one is malformed.
bool MemberDesc(const TvBusStructMember& member, Desc* d) {
  if (member.vType.count == 0 || !member.vType.elements) return false;
  *d = Desc{member.vType.elements, member.vType.count};
  return true;
}

// The element descriptor of a sequence or optional, or the id word of a
// structure or enumeration, must be there.
bool WellFormed(Desc d) {
  // Reads the first word, so the descriptor must not be empty. Only this level is checked:
  // SEQUENCE SEQUENCE passes, and its element fails once Rest is examined.
  switch (d.Code()) {
    case kTvTypeSequence:
    case kTvTypeOptional:
    case kTvTypeStruct:
    case kTvTypeEnum:
      return d.n >= 2;
    default:
      return true;
  }
}

// Size (end of the last member) and alignment (largest member's) of a
// structure.
ZelStatus StructLayout(const TvBusStruct* def, const TvMarshalCallouts* callouts, int depth, uint32_t* size,
                       uint32_t* align) {
  if (depth > kMaxDepth) return errTvMalformed;
  uint64_t offset = 0;
  uint32_t maxAlign = 1;
  if (def->vMember.count && !def->vMember.elements) return errTvMalformed;
  for (uint32_t i = 0; i < def->vMember.count; ++i) {
    Desc md;
    if (!MemberDesc(def->vMember.elements[i], &md)) return errTvMalformed;
    uint32_t s, a;
    // Each nested structure adds two to the depth, one here and one in TypeSize. A structure that
    // directly contains itself therefore ends in errTvMalformed.
    if (ZelStatus st = TypeSize(md, callouts, depth + 1, &s, &a)) return st;
    // A SHORT then a LONG_LONG: 2 is rounded up to 8, plus 8 gives 16, with alignment 8.
    offset = RoundUp(offset, a) + s;
    if (a > maxAlign) maxAlign = a;
  }
  if (offset > kMaxBlock) return errTvMalformed;
  *size = uint32_t(offset);
  *align = maxAlign;
  return kZelOk;
}

ZelStatus TypeSize(Desc d, const TvMarshalCallouts* callouts, int depth, uint32_t* size, uint32_t* align) {
  *size = 0;
  *align = 1;
  if (d.n == 0 || !d.w || !WellFormed(d) || depth > kMaxDepth) return errTvMalformed;
  switch (d.Code()) {
    case kTvTypeShort:
    case kTvTypeUnsignedShort:
      *size = *align = 2;
      break;
    case kTvTypeLong:
    case kTvTypeUnsignedLong:
    case kTvTypeEnum:
    // Four bytes in memory, though the stream carries a boolean as a single byte.
    case kTvTypeBoolean:
      *size = *align = 4;
      break;
    case kTvTypeLongLong:
    case kTvTypeUnsignedLongLong:
      *size = *align = 8;
      break;
    case kTvTypeString:
    // Only a pointer is stored, so the element is not visited; a structure may refer to itself
    // through an optional or a sequence and still have a layout.
    case kTvTypeOptional:
      *size = kPointerSize;
      *align = kPointerAlign;
      break;
    case kTvTypeSequence:
      *size = kSequenceSize;
      *align = kSequenceAlign;
      break;
    case kTvTypeOctet:
      *size = *align = 1;
      break;
    case kTvTypeStruct: {
      const TvBusStruct* def = FindStruct(callouts, d.w[1]);
      if (!def) return kZelOk;  // missing: size 0, alignment 1
      return StructLayout(def, callouts, depth + 1, size, align);
    }
    default:
      break;  // unknown codes take no room
  }
  return kZelOk;
}

}  // namespace tvmarshal_internal

const TvBusStruct* TvBuiltinStructDefinition(uint32_t typeId) {
  if (typeId == kTvBusStructMemberId) return &kBuiltinStructMember;
  if (typeId == kTvBusStructId) return &kBuiltinStruct;
  return nullptr;
}

const char* TvTypeName(uint32_t code) {
  // Ordered by type code from 1; slot 0 is unused. TvIdlDescribeData puts these names into the
  // text that is checksummed, so renaming one changes checksums.
  static const char* const kNames[] = {
      nullptr,          "SHORT",  "UNSIGNED_SHORT", "LONG", "UNSIGNED_LONG", "LONG_LONG", "UNSIGNED_LONG_LONG",
      "STRING",         "TYPE_SEQUENCE", "TYPE_OPTIONAL", "STRUCT", "ENUM", "OCTET", "BOOLEAN",
  };
  if (code >= 1 && code <= 13) return kNames[code];
  // Shared by all calls: the text lasts until the next unknown code is formatted.
  static char buffer[32];
  snprintf(buffer, sizeof buffer, "Type(0x%x)", code);
  return buffer;
}

ZelStatus TvTypeSize(const uint32_t* descriptor, uint32_t words, const TvMarshalCallouts* callouts, uint32_t* size,
                     uint32_t* alignment) {
  uint32_t s = 0, a = 1;
  ZelStatus st = descriptor && words ? TypeSize(Desc{descriptor, words}, callouts, 0, &s, &a) : errTvMalformed;
  if (size) *size = s;
  if (alignment) *alignment = a;
  return st;
}
