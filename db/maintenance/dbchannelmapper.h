#pragma once
// DbChannelMapper numbers the channels of one guide index build: the
// position of a (station, channel number) pair in "/Setup"'s line-up, sorted
// by number and station, is the channel index the index records carry. The
// table chunk is laid out exactly as the "ChannelTable" file.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zellogger.h"
#include "runtime/zelstatus.h"

class ZelMempool;

constexpr int32_t kDbMaxChannels = 2047;
constexpr uint32_t kDbChannelChunkBytes = 16380;

class DbChannelMapper : public ZelCore {
 public:
  // REQUIRES: made by operator new (size, pool), no current transaction.
  // Loads the table at once; a load error is logged and keeps what was added.
  explicit DbChannelMapper(ZelMempool* pool);
  ~DbChannelMapper() override;

  int32_t Count() const { return countM; }
  // REQUIRES (assertion "IdStation"): 0 <= index < Count().
  uint32_t IdStation(int32_t index) const;
  // The file image: a count word the writer fills, then the entries; null
  // when no chunk was available. Owned here.
  uint8_t* Chunk() const { return pChunkM; }
  // Bytes of the file for the current count.
  uint32_t FileBytes() const { return 4 + 8 * static_cast<uint32_t>(countM); }

 private:
  ZelStatus LoadOnce();

  ref<ZelLogger> pLoggerM;
  int32_t countM;
  uint8_t* pChunkM;
};
