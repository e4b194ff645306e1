#pragma once
// What an expression may ask besides the card: the channel it is evaluated
// for (its guide object id and PIP entries) and the receiver itself (serial
// number, model, aspect ratio, GPS time, features, networks of interest).
#include <cstdint>

#include "db/core/dbobjid.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelsema.h"
#include "runtime/zelstatus.h"

class DbApgChannel;
class ZelMempool;

// A Channel without an ApgChannel.
constexpr ZelStatus errApgNoGuideChannel = 0x130015;
// A PIP entry index beyond the channel's entries.
constexpr ZelStatus errApgBadPipIndex = 0x130016;
// Seconds between GPS time and UTC until the stream says otherwise.
constexpr uint8_t kApgDefaultGpsUtcOffset = 13;

// The PIP entry reader of an ApgChannel: errApgBadPipIndex when index is not
// below the PipMessageTag count (or the PipApgObjectId count).
ZelStatus ApgChannelPipEntry(DbApgChannel* channel, int32_t index, uint32_t* pipId, uint32_t* tag);

class ApgExprContextBase : public ZelCore {
 public:
  ApgExprContextBase() : ZelCore(kOwnerApg) {}
  // PIP object id and message tag of entry index. REQUIRES: a job.
  virtual ZelStatus GetPipEntry(int32_t index, uint32_t* pipId, uint32_t* tag) = 0;
  // The channel's guide object id, 0 when it has none. REQUIRES: a job.
  virtual ZelStatus GetApgObjectId(uint32_t* id) = 0;
};

// One channel, either by its Channel object (the ApgChannel is fetched on
// each question) or by an ApgChannel handle the caller already holds.
class ApgExprContext : public ApgExprContextBase {
 public:
  explicit ApgExprContext(const DbObjId& channel);
  explicit ApgExprContext(DbApgChannel* apgChannel);
  ~ApgExprContext() override;
  ZelStatus GetPipEntry(int32_t index, uint32_t* pipId, uint32_t* tag) override;
  ZelStatus GetApgObjectId(uint32_t* id) override;

 private:
  // The ApgChannel to read: the handle, or the Channel's own (fetched).
  ZelStatus Resolve(ref<DbApgChannel>* out);

  DbObjId channelRefM;
  ref<DbApgChannel> apgChannelM;
};

class ApgSystemInfoBase : public ZelCore {
 public:
  // The lock and two empty lists from pool; offset 13.
  explicit ApgSystemInfoBase(ZelMempool* pool);
  ~ApgSystemInfoBase() override;

  virtual uint32_t GetIrdManufacturer() = 0;
  virtual uint32_t GetIrdModel() = 0;
  virtual ZelStatus Is16x9(int32_t* flag) = 0;
  virtual uint32_t IsHdtv() = 0;
  virtual uint32_t GetCurrentGpsTime() = 0;
  virtual uint8_t GetUtcOffset() = 0;
  // payload[1] is the new offset.
  virtual void SetUtcOffset(const uint8_t* payload) = 0;
  // Fixed answers, the same in every process.
  virtual uint32_t TestFeature0() { return 1; }
  virtual uint32_t TestFeature1() { return 1; }
  virtual uint32_t TestFeature2() { return 0; }
  virtual uint32_t TestFeature3() { return 0; }
  virtual uint32_t TestFeature4() { return 0; }
  virtual uint32_t TestFeature5() { return 0; }
  // 1 when the selector names a listed network, else 0.
  virtual uint32_t IsNetworkSelected(uint32_t selector) = 0;
  virtual ZelStatus IsAvail(uint32_t value, int32_t* flag) = 0;
  virtual ZelStatus AllAvail(uint32_t value, int32_t* flag) = 0;
  // payload: a networks-changed event record from its byte 4 on (at least
  // 20 bytes).
  virtual void UpdateNetworkList(const uint8_t* payload) = 0;

 protected:
  ref<ZelLockUnshared> lockM;
  ZelArray userNetworksM;
  ZelArray additionalNetworksM;
  uint8_t gpsUtcOffsetM = kApgDefaultGpsUtcOffset;
};

class ApgSystemInfo : public ApgSystemInfoBase {
 public:
  explicit ApgSystemInfo(ZelMempool* pool) : ApgSystemInfoBase(pool) {}
  // "IrdSerialNumber" read as hexadecimal, 0 when unset.
  uint32_t GetIrdManufacturer() override;
  uint32_t GetIrdModel() override { return 3; }
  ZelStatus Is16x9(int32_t* flag) override;
  uint32_t IsHdtv() override { return 0; }
  uint32_t GetCurrentGpsTime() override;
  uint8_t GetUtcOffset() override { return gpsUtcOffsetM; }
  void SetUtcOffset(const uint8_t* payload) override;
  // Top byte 0: USER list, 1: ADDITIONAL; bits 16-23 must be clear.
  uint32_t IsNetworkSelected(uint32_t selector) override;
  ZelStatus IsAvail(uint32_t, int32_t* flag) override {
    *flag = 0;
    return kZelOk;
  }
  ZelStatus AllAvail(uint32_t, int32_t* flag) override {
    *flag = 0;
    return kZelOk;
  }
  void UpdateNetworkList(const uint8_t* payload) override;
};

// A new system information object from pool.
void ApgSystemInfoCreate(ZelMempool* pool, ref<ApgSystemInfoBase>* out);
