#pragma once
// The slice byte layout shared by the slice writer and the loader: packet
// types, attribute kinds, file kinds, the coded-stream header entries, and
// the packet encoders the writer and tests build slices with.
//
// A packet is a type byte and a body. A group's items are a u32 size and
// that many bytes forming one packet. Attribute entries are a header byte
// (0x00 ends a list; 0xFF escapes a varint code; else the code itself,
// code = number * 4 + kind) and one value. All integers are big-endian; the
// varint is Packer::PackVarInt's.
#include <cstdint>

#include "db/core/dbstatus.h"

class Packer;

enum DbPacketType : uint8_t {
  tyPktGeneric = 1,
  tyPktGroup = 3,
  tyPktSkip = 6,
  tyPktSnow = 9,
};

enum DbSliceKind : int32_t {
  kDbSliceInt = 0,
  kDbSliceString = 1,
  kDbSliceObject = 2,
  kDbSliceFile = 3,
};

enum DbSliceFileKind : uint8_t {
  kDbSliceDataFile = 1,
  kDbSliceStreamFile = 2,
};

// Header bytes of an attribute entry.
constexpr uint8_t kDbSliceEndOfList = 0x00;
constexpr uint8_t kDbSliceEscape = 0xFF;
// The reference id that says a server id follows (any other id names a
// subobject of the packet).
constexpr int32_t kDbSliceServerRef = 1;
// In coded packets a server id of -1 introduces a text server id.
constexpr int32_t kDbSliceTextServerId = -1;
constexpr int32_t kDbSliceMaxServerIdText = 512;
// Sub ids of coded packets are implicit: the main record stands at 10.
constexpr int32_t kDbSliceFirstImplicitSubId = 10;

// Entries of a coded stream's dynamic header.
enum : int32_t {
  kDbSnowDeltaTable = 0x41,
  kDbSnowShadowTable = 0x45,
  kDbSnowCodeTable = 0x49,
};

// Attribute id of a number inside a record of the given type: the common
// attributes (below 16) keep their number.
constexpr uint32_t DbSliceAttrId(uint32_t type, uint32_t number) {
  return number < 16 ? number : (type << 16) | number;
}

// Kilobytes a stream of nRec records of sRec bytes needs, rounded up; computed
// in 64 bits so no product wraps. REQUIRES: nRec, sRec >= 0.
uint32_t DbSliceStreamKilobytes(int32_t nRec, int32_t sRec);

// --- encoders: each writes to the packer; its error flag reports failure ---

// A u32 place-holder for an item's size; answers its offset for DbSliceEndItem.
uint32_t DbSliceBeginItem(Packer* packer);
// Patches the item size (bytes written since the place-holder) and returns
// to the end.
void DbSliceEndItem(Packer* packer, uint32_t mark);
// Main record of a generic packet: type, server id, version.
void DbSlicePackMain(Packer* packer, int32_t type, int32_t serverId, int32_t version);
// Main record of a coded packet with a text server id.
void DbSlicePackMainText(Packer* packer, int32_t type, const char* serverId, int32_t version);
// A subobject record of a plain packet: type and sub id (coded packets write
// the type alone, as a varint).
void DbSlicePackSub(Packer* packer, int32_t subType, int32_t subId);
// An attribute header: one byte for codes 1..254, else 0xFF and a varint.
// REQUIRES: number > 0, kind 0..3.
void DbSlicePackAttr(Packer* packer, int32_t number, int32_t kind);
// Values (after DbSlicePackAttr with the matching kind).
void DbSlicePackString(Packer* packer, const char* bytes, uint32_t length);
// A reference to an object outside the packet, by its integer server id.
void DbSlicePackObjRef(Packer* packer, int32_t targetType, int32_t serverId);
// A reference to an object outside the packet, by text server id (coded).
void DbSlicePackObjRefText(Packer* packer, int32_t targetType, const char* serverId);
// A reference to a subobject of the packet by its sub id.
void DbSlicePackSubRef(Packer* packer, int32_t targetType, int32_t subId);
// A null reference (coded packets): target type 0 and an id that names nothing.
void DbSlicePackNullRef(Packer* packer);
void DbSlicePackDataFile(Packer* packer, const void* bytes, uint32_t length);
// The stream-file header; the caller then writes nRec records of sRec bytes.
void DbSlicePackStreamHeader(Packer* packer, int32_t sRec, int32_t nRec);
void DbSlicePackEndAttrs(Packer* packer);
// A whole skip item holding the text: u32 (n + 5), 6, u32 n, the bytes.
void DbSlicePackComment(Packer* packer, const char* text);
