#pragma once
// Marshalling of described structures into self-describing big-endian
// streams and back, and their readable printing. Type definitions come only
// from the lookup of a TvMarshalCallouts record and memory only from its
// alloc and free; nothing is kept between calls.
//
// Stream of one structure: magic 0x12340002, type id, checksum of the
// type's definition (three big-endian words), then the members in order
// without padding. The headerless ("raw") form is the members alone.
//
// In memory a described structure lays its members out in order, each at
// its alignment; texts, sequence elements and optional values live behind
// native pointers (so a STRING or OPTIONAL member takes sizeof(void*) and a
// TYPE_SEQUENCE a 32-bit count followed by a pointer, see TvBusSequence).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/zelstatus.h"

// The record through which the bus, the marshaller and the type registry
// obtain memory and type definitions.
struct TvMarshalCallouts {
  void* userData;  // the object that owns the record
  void* (*alloc)(size_t size, void* userData);  // null when out of memory
  void (*free)(void* memory, void* userData);   // null memory is allowed
  // The definition data of a type, or null. `kind` is in/out: the caller
  // sets the kind it expects, the lookup writes the kind it found.
  void* (*lookup)(void* userData, uint32_t typeId, uint32_t* kind);
};

// Definition kinds (also the stream type ids of the definition records).
inline constexpr uint32_t kTvKindStruct = 0x10002;
inline constexpr uint32_t kTvKindEnum = 0x10004;
inline constexpr uint32_t kTvKindProtocol = 0x10009;

// Type codes of a descriptor's words.
enum : uint32_t {
  kTvTypeShort = 1,
  kTvTypeUnsignedShort = 2,
  kTvTypeLong = 3,
  kTvTypeUnsignedLong = 4,
  kTvTypeLongLong = 5,
  kTvTypeUnsignedLongLong = 6,
  kTvTypeString = 7,
  kTvTypeSequence = 8,
  kTvTypeOptional = 9,
  kTvTypeStruct = 10,
  kTvTypeEnum = 11,
  kTvTypeOctet = 12,
  kTvTypeBoolean = 13,
};

inline constexpr uint32_t kTvStreamMagic = 0x12340002;
inline constexpr uint32_t kTvStreamHeaderSize = 12;

// Status codes of the marshaller.
inline constexpr ZelStatus errTvNoMemory = 0x180001;      // the callouts' alloc failed
inline constexpr ZelStatus errTvNoDefinition = 0x180002;  // no structure definition for a type id
inline constexpr ZelStatus errTvMalformed = 0x180003;     // malformed stream or structure

// A TYPE_SEQUENCE member in memory: the element count, then a pointer to
// the elements (stored at a stride of the element size rounded up to the
// element alignment).
template <typename T>
struct TvBusSequence {
  uint32_t count;
  T* elements;
};

// Member record of a structure definition (type 0x10001): name, then the
// descriptor words as a sequence.
struct TvBusStructMember {
  const char* name;
  TvBusSequence<uint32_t> vType;
};

// Structure definition data (type 0x10002), what the lookup returns for
// kind 0x10002. Laid out by the rules above, so definitions themselves can
// be marshalled (type files are such streams).
struct TvBusStruct {
  uint32_t id;
  const char* name;
  uint32_t checksum;
  TvBusSequence<TvBusStructMember> vMember;
};

inline constexpr uint32_t kTvBusStructMemberId = 0x10001;
inline constexpr uint32_t kTvBusStructMemberChecksum = 0xc5ea116e;
inline constexpr uint32_t kTvBusStructId = 0x10002;
inline constexpr uint32_t kTvBusStructChecksum = 0x1ec15b72;

// The two built-in definitions (0x10001 TvBusStructMember, 0x10002
// TvBusStruct), or null for any other id. The marshaller uses them without a
// lookup; the registry serves these same records.
const TvBusStruct* TvBuiltinStructDefinition(uint32_t typeId);

// Stream with header. On success `*bytes` comes from the callouts' alloc
// and belongs to the caller; on failure it is null and `*length` 0.
ZelStatus TvMarshal(const TvMarshalCallouts* callouts, uint32_t typeId, const void* structure,
                    uint8_t** bytes, uint32_t* length);
// The same without the header.
ZelStatus TvMarshalRaw(const TvMarshalCallouts* callouts, uint32_t typeId, const void* structure,
                       uint8_t** bytes, uint32_t* length);

// Reads the header, then the structure. The result is one block from the
// callouts' alloc (freed with one call of its free); null on failure, and
// also for a structure type with no members (status 0). Bytes past what the
// structure needs are ignored.
ZelStatus TvUnmarshal(const TvMarshalCallouts* callouts, const void* bytes, uint32_t length,
                      void** structure);
// A headerless stream of the given type.
ZelStatus TvUnmarshalRaw(const TvMarshalCallouts* callouts, uint32_t typeId, const void* bytes,
                         uint32_t length, void** structure);

// Type id of a stream: 0 when shorter than 12 bytes or not beginning with
// the magic.
uint32_t TvStreamTypeId(const void* bytes, uint32_t length);

// Prints a stream with header in readable form to `out`.
ZelStatus TvPrintMessage(const TvMarshalCallouts* callouts, const void* bytes, uint32_t length,
                         FILE* out);

// Name of a type code ("SHORT", ...); other codes give "Type(0x%x)" in one
// static buffer.
const char* TvTypeName(uint32_t code);

// In-memory size and alignment of a descriptor of `words` words. A
// structure whose definition is missing counts as size 0, alignment 1;
// errTvMalformed when the descriptor ends early or nests too deeply.
ZelStatus TvTypeSize(const uint32_t* descriptor, uint32_t words, const TvMarshalCallouts* callouts,
                     uint32_t* size, uint32_t* alignment);
