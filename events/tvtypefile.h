#pragma once
// Type files: one definition record per file, named "%s/%s.tvbin" after the
// type id ("0x%lx") or the type's name, found on the search path.
//
// A type file is a marshalled stream with header (tvmarshal.h): magic
// 0x12340002, the record's kind as the stream type id (0x10002 structure,
// 0x10004 enumeration, 0x10009 protocol), the checksum of the kind's own
// definition, then the record's members, all big-endian without padding.
// Reading goes through TvUnmarshal, which never trusts a count or length
// beyond the file's bytes; the registry then checks every member
// descriptor (TvIdlCheckDefinition) before it keeps a definition.
//
// Checksums of the types we define (every type but the two built-ins and
// the switcher's monitor types, whose values are fixed): the CRC-32 of
// zlib (reflected polynomial 0xEDB88320, register started at 0xFFFFFFFF,
// final inversion) over the type's canonical description, which is exactly
// the text the registry's `Describe` prints for it (TvIdlDescribeData).
#include <cstdint>
#include <string>

#include "events/tvidl.h"
#include "events/tvmarshal.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"
#include "runtime/zelstring.h"

class ZelMempool;

// The search path: "TV_IDL_PATH"; else "/tvlib/idl" under "KELU_ROOT" when
// that is set; else ".". Directories are separated by ':'.
std::string TvIdlSearchPath();

namespace TvEventUtil {
// The first existing "%s/%s.tvbin" on the search path; 0x190005 when none
// (logged with the path tried).
ZelStatus FindIdlFile(ZelMempool* pool, const char* name, ref<ZelString>* path);
// The same for the type id written as "0x%lx".
ZelStatus FindIdlFile(ZelMempool* pool, uint32_t typeId, ref<ZelString>* path);
}  // namespace TvEventUtil

// Reads the whole file into memory from the callouts. On failure both
// outputs are 0: 0x190005 stat, 0x190009 no memory, 0x190006 open or read.
ZelStatus TvIdlReadFile(const TvMarshalCallouts* callouts, const char* path, uint8_t** bytes,
                        uint32_t* length);
// Writes the bytes as the whole file (0600, never through a symbolic link):
// 0x190007 creating, 0x190008 writing.
ZelStatus TvIdlWriteFile(const char* path, const uint8_t* bytes, uint32_t length);
// 1 when access() with mode 0 succeeds.
int32_t TvIdlFileExists(const char* path);

// The printed form of definition data of a kind (the formats of Describe).
void TvIdlDescribeData(uint32_t kind, const void* data, std::string* out);
// CRC-32 as above over the bytes.
uint32_t TvIdlCrc32(const void* bytes, size_t length);
// The checksum rule: CRC-32 of the description.
uint32_t TvIdlChecksumOf(uint32_t kind, const void* data);

// Checks definition data read from outside before it is used: names present,
// every member descriptor complete (8 and 9 followed by an element, 10 and
// 11 by a type id, no words left over). 0, 0x19000B for a bad descriptor,
// 0x180003 for anything else malformed.
ZelStatus TvIdlCheckDefinition(uint32_t kind, const void* data);

// The type-file stream of definition data, encoded field by field (the
// marshaller's stream with header; `kindChecksum` is the checksum of the
// kind's own definition).
ZelStatus TvIdlEncodeDefinition(uint32_t kind, uint32_t kindChecksum, const void* data,
                                std::string* out);
