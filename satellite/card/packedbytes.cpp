// The guide's packed byte strings. The count comes from the stream, so a
// list shorter than it says is read only as far as it goes.
#include "satellite/card/packedbytes.h"

#include <cstring>

#include "db/schema/dbapgchannel.h"
#include "db/schema/dbapgpip.h"
#include "runtime/mempool.h"
#include "runtime/zelbyteorder.h"

void ApgUnpackBytes(ZelMempool* pool, const ZelArray& list, int32_t* length, uint8_t** bytes) {
  *length = 0;
  *bytes = nullptr;
  if (list.Count() == 0) return;
  int32_t n = static_cast<int32_t>(list.Get(0) & 0xFF);
  int32_t words = (n + 3) / 4;
  *length = n;
  if (words == 0) return;
  uint8_t* out = static_cast<uint8_t*>(pool->AllocZero(static_cast<uint32_t>(words) * 4, kOwnerApg));
  for (int32_t i = 0; i < words && 1 + i < list.Count(); i++) ZelPutBe32(out + 4 * i, list.Get(1 + i));
  *bytes = out;
}

bool ApgChannelHasCondExpr(DbApgChannel* channel) { return channel->HasConditionalDescriptorExpr(); }

void ApgChannelCopyCondExpr(ZelMempool* pool, DbApgChannel* channel, int32_t* length, uint8_t** bytes) {
  ApgUnpackBytes(pool, channel->Data()->ConditionalDescriptorExprM, length, bytes);
}

bool ApgPipHasData(DbApgPip* pip) { return pip->GetPipCount() > 0; }

void ApgPipCopyData(ZelMempool* pool, DbApgPip* pip, int32_t* length, uint8_t** bytes) {
  ApgUnpackBytes(pool, pip->Data()->PipM, length, bytes);
}
