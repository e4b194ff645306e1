/*
 * Encodes the parts of a slice as bytes on a packer supplied by the caller, keeping no state of
 * its own. A generic item is built in order: begin the item, put the packet type, then for each
 * object a record, its attribute headers each followed by a value, and the end-of-list byte;
 * ending the item fills in its size. The encoders return no status, so the caller has to ask the
 * packer whether writing failed.
 */
#include "db/core/dbsliceformat.h"

#include <cstring>

#include "runtime/packer.h"
#include "runtime/zelassert.h"

uint32_t DbSliceStreamKilobytes(int32_t nRec, int32_t sRec) {
  uint64_t bytes = static_cast<uint64_t>(nRec < 0 ? 0 : nRec) * static_cast<uint64_t>(sRec < 0 ? 0 : sRec);
  // Adding 1023 rounds up: 100 records of 30 bytes are 3000 bytes and give 3. Negative inputs were
  // taken as 0.
  uint64_t kb = (bytes + 1023) / 1024;
  // Caps the result, since a plain cast would drop high bits and answer too small a size.
  return kb > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(kb);
}

uint32_t DbSliceBeginItem(Packer* packer) {
  uint32_t mark = packer->Tell();
  packer->PackU32(0);
  return mark;
}

void DbSliceEndItem(Packer* packer, uint32_t mark) {
  uint32_t end = packer->Tell();
  packer->Seek(mark);
  // The size leaves out its own four bytes: with mark 1 and end 31 it is 26. Without the seek that
  // follows, the next write would land on the item's contents.
  packer->PackU32(end - mark - 4);
  packer->Seek(end);
}

void DbSlicePackMain(Packer* packer, int32_t type, int32_t serverId, int32_t version) {
  packer->PackVarInt(type);
  packer->PackVarInt(serverId);
  packer->PackVarInt(version);
}

namespace {

void PackText(Packer* packer, const char* text) {
  uint32_t n = static_cast<uint32_t>(strlen(text));
  packer->PackVarInt(static_cast<int32_t>(n));
  packer->PutBytes(text, n);
}

}  // namespace

void DbSlicePackMainText(Packer* packer, int32_t type, const char* serverId, int32_t version) {
  packer->PackVarInt(type);
  packer->PackVarInt(kDbSliceTextServerId);
  PackText(packer, serverId);
  packer->PackVarInt(version);
}

void DbSlicePackSub(Packer* packer, int32_t subType, int32_t subId) {
  packer->PackVarInt(subType);
  packer->PackVarInt(subId);
}

void DbSlicePackAttr(Packer* packer, int32_t number, int32_t kind) {
  ZelRtAssert(number > 0 && kind >= 0 && kind <= 3, "CompressAttr");
  int32_t code = number * 4 + kind;
  // Number 5 of kind 2 gives 22, a single byte. Number 63 of kind 3 gives 255, which equals the
  // escape byte and so must take the long form; a number above 0 keeps the code clear of the
  // end-of-list byte.
  if (code >= 1 && code <= 254) {
    packer->PutByte(static_cast<uint8_t>(code));
  } else {
    packer->PutByte(kDbSliceEscape);
    packer->PackVarInt(code);
  }
}

void DbSlicePackString(Packer* packer, const char* bytes, uint32_t length) {
  packer->PackVarInt(static_cast<int32_t>(length));
  packer->PutBytes(bytes, length);
}

void DbSlicePackObjRef(Packer* packer, int32_t targetType, int32_t serverId) {
  packer->PackVarInt(targetType);
  // This marker stands where DbSlicePackSubRef puts a sub id, so a subobject reference must not
  // use the value 1.
  packer->PackVarInt(kDbSliceServerRef);
  packer->PackVarInt(serverId);
}

void DbSlicePackObjRefText(Packer* packer, int32_t targetType, const char* serverId) {
  packer->PackVarInt(targetType);
  packer->PackVarInt(kDbSliceServerRef);
  packer->PackVarInt(kDbSliceTextServerId);
  PackText(packer, serverId);
}

void DbSlicePackSubRef(Packer* packer, int32_t targetType, int32_t subId) {
  packer->PackVarInt(targetType);
  packer->PackVarInt(subId);
}

void DbSlicePackNullRef(Packer* packer) {
  packer->PackVarInt(0);
  packer->PackVarInt(0);
}

void DbSlicePackDataFile(Packer* packer, const void* bytes, uint32_t length) {
  packer->PutByte(kDbSliceDataFile);
  packer->PackVarInt(static_cast<int32_t>(length));
  packer->PutBytes(bytes, length);
}

void DbSlicePackStreamHeader(Packer* packer, int32_t sRec, int32_t nRec) {
  packer->PutByte(kDbSliceStreamFile);
  packer->PackVarInt(sRec);
  packer->PackVarInt(nRec);
}

void DbSlicePackEndAttrs(Packer* packer) { packer->PutByte(kDbSliceEndOfList); }

void DbSlicePackComment(Packer* packer, const char* text) {
  uint32_t n = static_cast<uint32_t>(strlen(text));
  // The 5 covers the type byte and the inner u32: "abc" gives an item size of 8 and takes 12 bytes
  // in all.
  packer->PackU32(n + 5);
  packer->PutByte(tyPktSkip);
  packer->PackU32(n);
  packer->PutBytes(text, n);
}
