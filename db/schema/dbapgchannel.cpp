// ApgChannel's member beyond the family: the guide-inclusion expression,
// stored as the count and then the bytes as big-endian words, the packing
// DbCached::SetBytesAt writes.
#include "db/schema/dbapgchannel.h"

#include "db/core/dbstatus.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"

ZelStatus DbApgChannelBase::GetGuideInclusionExprBytes(ZelMempool* pool, int32_t* length, uint8_t** buffer) const {
  const ZelArray& list = Data()->GuideInclusionExprM;
  // The expression comes from the satellite stream: a list shorter than its
  // count says is refused rather than read past.
  if (list.Count() == 0) return errDbCorruptObject;
  int32_t n = static_cast<int32_t>(list.Get(0) & 0xFF);
  int32_t words = (n + 3) / 4;
  if (list.Count() < 1 + words) return errDbCorruptObject;
  uint8_t* bytes = nullptr;
  if (words > 0) {
    bytes = static_cast<uint8_t*>(pool->Alloc(static_cast<uint32_t>(words) * 4, Pool()->OwnerOf(this)));
    for (int32_t i = 0; i < words; i++) ZelPutBe32(bytes + 4 * i, list.Get(1 + i));
  }
  *length = n;
  *buffer = bytes;
  return kZelOk;
}
