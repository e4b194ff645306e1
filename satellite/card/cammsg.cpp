// The access-card message object: header fields and bounded payload reads.
#include "satellite/card/cammsg.h"

#include <cstdio>
#include <cstring>

#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"

uint16_t CamMsgGetCommand(const uint8_t* buffer) { return ZelGetBe16(buffer + 2) & 0x0fff; }

CamMsg::CamMsg(uint16_t command, uint32_t size)
    : ZelCore(kOwnerApg), pBufferM(nullptr), nBufferM(0) {
  ZelAssert(size >= kCamHeaderBytes && size <= 0xffff);
  Allocate(size);
  SetLength(static_cast<uint16_t>(size));
  SetCommand(command);
  SetCookie(0);
}

CamMsg::CamMsg(const uint8_t* received, uint32_t minimumBytes)
    : ZelCore(kOwnerApg), pBufferM(nullptr), nBufferM(0) {
  uint32_t length = ZelGetBe16(received);
  uint32_t size = length + kCamHeaderBytes;
  if (size > kCamReceiveBufferBytes) size = kCamReceiveBufferBytes;
  Allocate(size < minimumBytes ? minimumBytes : size);
  // The 12 bytes after the message are whatever the receive buffer held
  // before: they are not the card's, so they stay zero here.
  memcpy(pBufferM, received, length < size ? length : size);
  if (length < kCamHeaderBytes) memcpy(pBufferM, received, kCamHeaderBytes);
}

CamMsg::CamMsg(const CamMsg& source) : ZelCore(kOwnerApg), pBufferM(nullptr), nBufferM(0) {
  uint32_t length = source.GetLength();
  ZelAssert(length >= kCamHeaderBytes);
  Allocate(length);
  memcpy(pBufferM, source.pBufferM, length < source.nBufferM ? length : source.nBufferM);
}

CamMsg::~CamMsg() { pPoolM->Free(pBufferM); }

void CamMsg::Allocate(uint32_t size) {
  pBufferM = static_cast<uint8_t*>(pPoolM->AllocZero(size, kOwnerApg));
  nBufferM = size;
}

void CamMsg::CopyFrom(const CamMsg* other) {
  uint32_t n = other->GetLength();
  if (n > other->nBufferM) n = other->nBufferM;
  if (n > nBufferM) n = nBufferM;
  memmove(pBufferM, other->pBufferM, n);
}

uint16_t CamMsg::GetLength() const { return ZelGetBe16(pBufferM); }

void CamMsg::SetLength(uint16_t length) {
  ZelPutBe16(pBufferM, length);
  ZelPutBe32(pBufferM + 4, length);
  pBufferM[4] = kCamSequenceByte;
}

uint16_t CamMsg::GetCommand() const { return CamMsgGetCommand(pBufferM); }
void CamMsg::SetCommand(uint16_t word) { ZelPutBe16(pBufferM + 2, word); }
uint16_t CamMsg::GetCommandWord() const { return ZelGetBe16(pBufferM + 2); }
bool CamMsg::GetFlag() const { return (GetCommandWord() & kCamInputFlag) != 0; }

void CamMsg::SetFlag(int32_t inputIndex) {
  if (inputIndex == 1) SetCommand(GetCommandWord() | kCamInputFlag);
}

uint8_t CamMsg::GetSequenceByte() const { return pBufferM[4]; }
void CamMsg::SetSequenceByte(uint8_t value) { pBufferM[4] = value; }
uint32_t CamMsg::GetCookie() const { return ZelGetBe32(pBufferM + 8); }
void CamMsg::SetCookie(uint32_t cookie) { ZelPutBe32(pBufferM + 8, cookie); }

void CamMsg::StampCachedAt() { tCachedM.SetNow(); }

void CamMsg::Dump() const {
  char when[64];
  tCachedM.FormatText(when, sizeof when);
  printf("--------------------> MessageLength        %d\n", GetLength());
  printf("--------------------> Command              %X\n", GetCommand());
  printf("--------------------> Sequence Byte        %X\n", GetSequenceByte());
  printf("--------------------> Cookie              %lx\n", static_cast<unsigned long>(GetCookie()));
  printf("--------------------> Originally cached at %s\n", when);
}

uint32_t CamMsg::Available(uint32_t offset) const {
  uint32_t end = GetLength();
  if (end > nBufferM) end = nBufferM;
  return offset < end ? end - offset : 0;
}

uint8_t CamMsg::Get8(uint32_t offset) const { return Available(offset) >= 1 ? pBufferM[offset] : 0; }

uint16_t CamMsg::Get16(uint32_t offset) const {
  uint8_t b[2];
  ReadBytes(offset, b, 2);
  return ZelGetBe16(b);
}

uint32_t CamMsg::Get32(uint32_t offset) const {
  uint8_t b[4];
  ReadBytes(offset, b, 4);
  return ZelGetBe32(b);
}

void CamMsg::ReadBytes(uint32_t offset, void* out, uint32_t n) const {
  uint32_t have = Available(offset);
  if (have > n) have = n;
  if (have) memcpy(out, pBufferM + offset, have);
  memset(static_cast<uint8_t*>(out) + have, 0, n - have);
}

uint32_t CamMsg::ReadText(uint32_t offset, char* out, uint32_t capacity) const {
  if (capacity == 0) return 0;
  uint32_t have = Available(offset);
  uint32_t n = 0;
  while (n < have && n + 1 < capacity && pBufferM[offset + n] != 0) {
    out[n] = static_cast<char>(pBufferM[offset + n]);
    n++;
  }
  out[n] = 0;
  return n;
}

void CamMsg::Set8(uint32_t offset, uint8_t value) {
  if (offset < nBufferM) pBufferM[offset] = value;
}

void CamMsg::Set16(uint32_t offset, uint16_t value) {
  if (offset + 2 <= nBufferM) ZelPutBe16(pBufferM + offset, value);
}

void CamMsg::Set32(uint32_t offset, uint32_t value) {
  if (offset + 4 <= nBufferM) ZelPutBe32(pBufferM + offset, value);
}

void CamMsg::WriteText(uint32_t offset, uint32_t fieldBytes, const char* text) {
  WriteBytes(offset, fieldBytes, text, text ? static_cast<uint32_t>(strnlen(text, fieldBytes)) : 0);
}

void CamMsg::WriteBytes(uint32_t offset, uint32_t fieldBytes, const void* bytes, uint32_t n) {
  if (offset >= nBufferM) return;
  if (fieldBytes > nBufferM - offset) fieldBytes = nBufferM - offset;
  memset(pBufferM + offset, 0, fieldBytes);
  if (n > fieldBytes) n = fieldBytes;
  if (bytes && n) memcpy(pBufferM + offset, bytes, n);
}
