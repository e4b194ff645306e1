// Card file slots.
#include "satellite/card/camnvram.h"

#include <cstdio>
#include <cstring>

#include "db/cache/dbjob.h"
#include "db/schema/dbnvram.h"
#include "runtime/zelbyteorder.h"
#include "satellite/card/cammsgcard.h"

namespace {

void SlotPath(char* out, size_t n, uint32_t index) { snprintf(out, n, "/State/NvRam/%u", index); }

ZelStatus Store(uint32_t index, const uint8_t* data, uint32_t length) {
  DbTxnGuard guard;
  char path[32];
  SlotPath(path, sizeof path, index);
  ref<DbNvRam> slot;
  ZelStatus s = DbNvRam::FetchByPath(path, &slot);
  if (s == errDbNotFound) s = DbNvRam::New(static_cast<int32_t>(index), &slot);
  if (s != kZelOk) {
    printf("NvRam err = %s\n", ZelErrorName(s));
    return guard.End(s);
  }
  while (slot->GetPackedDataCount() > 0) slot->RemovePackedDataAt(slot->GetPackedDataCount() - 1);
  slot->AddPackedData(static_cast<int32_t>(length));
  for (uint32_t i = 0; i < length; i += 4) {
    uint8_t word[4] = {0, 0, 0, 0};
    memcpy(word, data + i, length - i < 4 ? length - i : 4);
    slot->AddPackedData(static_cast<int32_t>(ZelGetBe32(word)));
  }
  return guard.End(DbJobSaveObject(slot.get()));
}

}  // namespace

void CamNvRamSave(ZelMempool* pool, const uint8_t* received) {
  ref<WriteFile> message = new (pool) WriteFile(received);
  // Unsigned: a negative index from the card is out of range, not a slot.
  uint32_t index = message->GetSlotIndex();
  if (index >= kCamNvRamSlots) {
    printf("NVRAM: Invalid write index: %d\n", static_cast<int32_t>(index));
    fflush(stdout);
    return;
  }
  uint32_t length = message->GetDataLength();
  // The data must lie inside the message the card sent.
  if (17 + length > message->GetLength()) {
    printf("NVRAM: Invalid write length: %u\n", length);
    fflush(stdout);
    return;
  }
  uint8_t data[256];
  message->GetData(data);
  ZelStatus s = DbRetryJob(pool, [&]() { return Store(index, data, length); });
  if (s != kZelOk) printf("NVRAM: ERROR! Could not open Nvram: %d, err: %s\n", index, ZelErrorName(s));
  fflush(stdout);
}

void CamNvRamRead(ZelMempool* pool, const uint8_t* received, ref<ReadFileResponse>* out) {
  ref<ReadFile> request = new (pool) ReadFile(received);
  uint32_t index = request->GetSlotIndex();
  uint32_t n = request->GetRequestedLength();
  *out = new (pool) ReadFileResponse(static_cast<uint8_t>(n));
  uint8_t* data = (*out)->GetData();
  memset(data, 0xFF, n);
  if (index >= kCamNvRamSlots) {
    printf("NVRAM: Invalid index (%ld) read request\n", static_cast<long>(static_cast<int32_t>(index)));
    fflush(stdout);
    return;
  }
  char path[32];
  SlotPath(path, sizeof path, index);
  uint8_t bytes[256];
  bool found = false;
  ZelStatus s = DbRetryJob(pool, [&]() -> ZelStatus {
    ref<DbNvRam> slot;
    ZelStatus f = DbNvRam::FetchByPath(path, &slot);
    if (f != kZelOk) return f;
    found = true;
    memset(bytes, 0, sizeof bytes);
    int32_t words = static_cast<int32_t>((n + 3) / 4);
    if (words > slot->GetPackedDataCount() - 1) words = slot->GetPackedDataCount() - 1;
    for (int32_t i = 0; i < words; i++) ZelPutBe32(bytes + 4 * i, static_cast<uint32_t>(slot->GetPackedData(1 + i)));
    return kZelOk;
  });
  if (s == kZelOk && found && n != 0) memcpy(data, bytes, n);
}
