// The coded stream's tables: reading a dynamic header's hex texts and the
// look-ups the generic reader makes while it applies them.
#include "db/core/dbloadsnow.h"

#include <cstring>

#include "runtime/mempool.h"
#include "runtime/packer.h"
#include "runtime/zellog.h"

namespace {

constexpr ZelStatus kBadTable = 0xffff;

int32_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// --- TypeData ---

DbLoadSnow::TypeData::TypeData(int32_t type)
    : ZelCore(kOwnerDatabase), tyM(type), nDeltasM(0), nShadowsM(0), nCodesM(0) {}

int32_t DbLoadSnow::TypeData::FindDelta(int32_t recordType, int32_t attr) const {
  for (int32_t i = 0; i < nDeltasM; i++)
    if (deltasM[i].tyRecordM == recordType && deltasM[i].nAttrM == attr) return i;
  return -1;
}

int32_t DbLoadSnow::TypeData::FindShadowByChild(int32_t recordType, int32_t attr) const {
  for (int32_t i = 0; i < nShadowsM; i++)
    if (shadowsM[i].tyChildSubM == recordType && shadowsM[i].nChildAttrM == attr) return i;
  return -1;
}

int32_t DbLoadSnow::TypeData::NextShadowByParent(int32_t recordType, int32_t attr,
                                                 int32_t after) const {
  for (int32_t i = after + 1; i < nShadowsM; i++)
    if (shadowsM[i].tyParentSubM == recordType && shadowsM[i].nParentAttrM == attr) return i;
  return -1;
}

void DbLoadSnow::TypeData::StartObject() {
  for (int32_t i = 0; i < nShadowsM; i++) {
    shadowsM[i].previousM = {kInt, 0, 0};
    shadowsM[i].currentM = {kInt, 0, 0};
    shadowsM[i].nUsesM = 0;
  }
  for (int32_t i = 0; i < nDeltasM; i++) deltasM[i].lastM = {kInt, 0, 0};
}

void DbLoadSnow::TypeData::StartSubObject() {
  for (int32_t i = 0; i < nShadowsM; i++) {
    shadowsM[i].previousM = shadowsM[i].currentM;
    shadowsM[i].nUsesM = 0;
  }
}

int32_t DbLoadSnow::TypeData::Expand(uint8_t b, const DbLoadSnow* tables, uint8_t* out) const {
  for (int32_t p = tables->nReservedM - 1; p >= 0; p--) {
    if (tables->reservedM[p] > b) continue;
    if (tables->reservedM[p] != b) return 0;
    if (p >= nCodesM) {
      ZelLog(0, prinotice, "db", "loadsnow badCode=%d", p);
      return -1;
    }
    memcpy(out, codesM[p].aBytesM, static_cast<size_t>(codesM[p].nBytesM));
    return codesM[p].nBytesM;
  }
  return 0;
}

// --- tables ---

DbLoadSnow::DbLoadSnow()
    : ZelCore(kOwnerDatabase),
      nReservedM(0),
      TypeDatas(Pool(), kOwnerDatabase),
      logM(0, prinotice, "db", "loadsnow") {
  memset(reservedM, 0, sizeof reservedM);
}

DbLoadSnow::TypeData* DbLoadSnow::FindType(int32_t type) const {
  ref<ZelCore> found = TypeDatas.FindIf(
      [type](ZelCore* c) { return static_cast<TypeData*>(c)->tyM == type; });
  return static_cast<TypeData*>(found.get());  // the array keeps it alive
}

DbLoadSnow::TypeData* DbLoadSnow::TakeType(int32_t type) {
  TypeData* t = FindType(type);
  if (t) return t;
  ref<TypeData> made = new (Pool()) TypeData(type);
  TypeDatas.Append(made);
  return made;
}

ZelStatus DbLoadSnow::ReadTable(int32_t entry, const char* hex, int32_t length) {
  if (length < 2 || length % 2) {
    logM.Printf("badHexLen=%d", length);
    return kBadTable;
  }
  uint32_t n = static_cast<uint32_t>(length / 2);
  uint8_t* bytes = static_cast<uint8_t*>(Pool()->Alloc(n, kOwnerDatabase));
  if (!bytes) return kBadTable;
  ZelStatus err = 0;
  for (uint32_t i = 0; !err && i < n; i++) {
    int32_t hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      logM.Printf("badHexCh/Case=x%02x", static_cast<uint8_t>(hi < 0 ? hex[2 * i] : hex[2 * i + 1]));
      err = kBadTable;
    }
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  if (!err) {
    BlockUnpacker u(bytes, n);
    if (entry == 0x49)
      err = ReadCodes(&u);
    else if (entry == 0x41)
      err = ReadDeltas(&u);
    else
      err = ReadShadows(&u);
    if (!err) err = Finish(&u);
  }
  Pool()->Free(bytes);
  return err;
}

ZelStatus DbLoadSnow::Finish(Unpacker* u) {
  if (u->Failed()) {
    logM.Printf("unpackErr2");
    return kBadTable;
  }
  if (u->SRemaining()) {
    logM.Printf("unpackJunk");
    return kBadTable;
  }
  return 0;
}

ZelStatus DbLoadSnow::ReadCodes(Unpacker* u) {
  int32_t n = u->UnpackVarInt();
  if (n < 0 || n > kMaxReserved) {
    logM.Printf("too many reserved (%d)", n);
    return kBadTable;
  }
  nReservedM = 0;
  for (int32_t i = 0; i < n; i++) {
    uint8_t b = u->GetByte();
    if (i > 0 && b <= reservedM[i - 1]) {
      logM.Printf("reserved out of order");
      return kBadTable;
    }
    reservedM[nReservedM++] = b;
  }
  if (n > 0 && reservedM[n - 1] >= 0x40) {
    logM.Printf("reservedTooLarge");
    return kBadTable;
  }
  for (;;) {
    int32_t type = u->UnpackVarInt();
    if (type == 0 || u->Failed()) return 0;
    ZelStatus err = ReadCodeGroup(u, type);
    if (err) return err;
  }
}

ZelStatus DbLoadSnow::ReadCodeGroup(Unpacker* u, int32_t type) {
  int32_t count = u->UnpackVarInt();
  TypeData* t = TakeType(type);
  if (count < 0 || count > kMaxCodes || t->nCodesM + count > kMaxCodes) {
    logM.Printf("too many codes=%d for type=%d", count, type);
    return kBadTable;
  }
  logM.Printf("Adding %d codes for type=%d", count, type);
  for (int32_t i = 0; i < count; i++) {
    int32_t size = u->UnpackVarInt();
    if (size <= 0 || size > kMaxCodeBytes) {
      logM.Printf("badCode: type=%d strSize=%d Max=%d", type, size, kMaxCodeBytes);
      return kBadTable;
    }
    Code* c = &t->codesM[t->nCodesM++];
    u->GetBytes(c->aBytesM, static_cast<uint32_t>(size));
    c->nBytesM = size;
    if (u->Failed()) {
      logM.Printf("unpacker error reading code type=%d", type);
      return kBadTable;
    }
  }
  return 0;
}

ZelStatus DbLoadSnow::ReadDeltas(Unpacker* u) {
  for (;;) {
    int32_t type = u->UnpackVarInt();
    if (type == 0 || u->Failed()) return 0;
    int32_t count = u->UnpackVarInt();
    TypeData* t = TakeType(type);
    if (count < 0 || count > kMaxPerGroup || t->nDeltasM + count > kMaxPerType) {
      logM.Printf("tooManyDelta");
      return kBadTable;
    }
    for (int32_t i = 0; i < count; i++) {
      Delta* d = &t->deltasM[t->nDeltasM];
      d->tyRecordM = u->UnpackVarInt();
      d->nAttrM = u->UnpackVarInt();
      d->lastM = {kInt, 0, 0};
      if (u->Failed()) {
        logM.Printf("unpackErr1");
        return kBadTable;
      }
      t->nDeltasM++;
    }
  }
}

ZelStatus DbLoadSnow::ReadShadows(Unpacker* u) {
  for (;;) {
    int32_t type = u->UnpackVarInt();
    if (type == 0 || u->Failed()) return 0;
    int32_t count = u->UnpackVarInt();
    TypeData* t = TakeType(type);
    if (count < 0 || count > kMaxPerGroup || t->nShadowsM + count > kMaxPerType) {
      logM.Printf("tooManyShadow");
      return kBadTable;
    }
    logM.Printf("reading %d shadows for type %d", count, type);
    for (int32_t i = 0; i < count; i++) {
      Shadow* s = &t->shadowsM[t->nShadowsM];
      s->tyParentSubM = u->UnpackVarInt();
      s->nParentAttrM = u->UnpackVarInt();
      s->tyChildSubM = u->UnpackVarInt();
      s->nChildAttrM = u->UnpackVarInt();
      s->fFromPreviousM = u->UnpackVarInt() != 0;
      s->previousM = s->currentM = {kInt, 0, 0};
      s->nUsesM = 0;
      if (u->Failed()) {
        logM.Printf("unpackErr1");
        return kBadTable;
      }
      t->nShadowsM++;
    }
  }
}
