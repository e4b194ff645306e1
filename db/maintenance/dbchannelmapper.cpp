/*
 * Reads the channels reachable from the /Setup object into one memory chunk and answers station
 * ids by position. The constructor loads them in a retried transaction and then sorts by channel
 * number, so an index is a rank in that order, not a channel number. Entries take eight bytes each
 * from offset 4, a big-endian station id and then the number, and countM tells how many are
 * filled.
 */
#include "db/maintenance/dbchannelmapper.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "db/core/dbdatabase.h"
#include "db/core/dbindexnames.h"
#include "db/core/dbretry.h"
#include "db/core/dbschema.h"
#include "events/mcpaction.h"
#include "runtime/mempool.h"
#include "runtime/zelassert.h"
#include "runtime/zelbyteorder.h"

DbChannelMapper::DbChannelMapper(ZelMempool* pool) : ZelCore(kOwnerDbgc), countM(0), pChunkM(nullptr) {
  pLoggerM = McpMakeLogger(pool, 3, "DbChannelMapper");
  pChunkM = static_cast<uint8_t*>(pool->GetChunk(kDbChannelChunkBytes, kOwnerDbgc));
  if (!pChunkM) {
    pLoggerM->LogAtDefault("Can't allocate memory for table");
    return;
  }
  memset(pChunkM, 0, kDbChannelChunkBytes);
  ZelStatus err = DbRetriedTransaction([&](TmTransaction*) {
    // LoadOnce appends at countM, so without this reset a retry would keep the entries of the
    // failed try as well.
    countM = 0;
    return LoadOnce();
  });
  // Numbers first, then stations, both unsigned.
  std::vector<std::pair<uint32_t, uint32_t>> byNumber;
  // A negative number, read as unsigned, sorts behind the positive ones.
  for (int32_t i = 0; i < countM; i++)
    byNumber.emplace_back(ZelGetBe32(pChunkM + 8 + 8 * i), ZelGetBe32(pChunkM + 4 + 8 * i));
  std::sort(byNumber.begin(), byNumber.end());
  for (int32_t i = 0; i < countM; i++) {
    ZelPutBe32(pChunkM + 4 + 8 * i, byNumber[i].second);
    ZelPutBe32(pChunkM + 8 + 8 * i, byNumber[i].first);
  }
  // An error is only logged: entries read before it stay in the table, sorted.
  if (err) pLoggerM->LogAtDefault("Error loading channel table: %s", ZelErrorName(err));
}

DbChannelMapper::~DbChannelMapper() {
  if (pChunkM) Pool()->ReturnChunk(pChunkM);
}

uint32_t DbChannelMapper::IdStation(int32_t index) const {
  // Without a chunk countM stays 0, so no index passes.
  ZelRtAssert(index >= 0 && index < countM, "IdStation");
  return ZelGetBe32(pChunkM + 4 + 8 * index);
}

ZelStatus DbChannelMapper::LoadOnce() {
  static const uint16_t setupType = DbTypeCodeByName("Setup");
  static const uint16_t sourceType = DbTypeCodeByName("SignalSource");
  static const uint16_t channelType = DbTypeCodeByName("Channel");
  static const DbAttrId aSource = DbIndexAttr(setupType, "Source");
  static const DbAttrId aChannel = DbIndexAttr(sourceType, "Channel");
  static const DbAttrId aStation = DbIndexAttr(channelType, "Station");
  static const DbAttrId aNumber = DbIndexAttr(channelType, "Number");
  ref<DbObject> setup;
  ZelStatus err = DbDatabase::OpenObject(Pool(), "/Setup", &setup);
  if (err) return err;
  for (int32_t s = 0; s < setup->GetCount(aSource); s++) {
    ref<DbObject> source;
    if ((err = setup->GetObject(aSource, s, &source))) return err;
    for (int32_t c = 0; c < source->GetCount(aChannel); c++) {
      ref<DbObject> channel;
      if ((err = source->GetObject(aChannel, c, &channel))) return err;
      // A channel that lacks a station or a number is still entered, with 0 in its place.
      uint32_t station = channel->GetCount(aStation) ? channel->GetObjFsIdAt(aStation, 0) : 0;
      int32_t number = channel->GetCount(aNumber) ? channel->GetIntAt(aNumber, 0) : 0;
      if (countM < kDbMaxChannels) {
        ZelPutBe32(pChunkM + 4 + 8 * countM, station);
        ZelPutBe32(pChunkM + 8 + 8 * countM, static_cast<uint32_t>(number));
        countM++;
      } else {
        // A full table does not fail the load: each further channel is logged and skipped.
        pLoggerM->LogAtDefault("Too many channels: ignoring channel %ld\n", static_cast<long>(number));
      }
    }
  }
  return kZelOk;
}
