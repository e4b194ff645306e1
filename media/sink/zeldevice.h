#pragma once
// Handles on the decoder's character devices, and the arbitration of the
// decoder between the sinks of the two outputs.
#include <cstdint>

#include "runtime/spinlock.h"
#include "runtime/zelarray.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

// The device index is held by another sink: the request is queued.
constexpr ZelStatus errDeviceBusy = 0x40011;

// Device indexes of the manager.
constexpr int32_t kZelDeviceAudio = 0;
constexpr int32_t kZelDeviceVideo = 1;
constexpr int32_t kZelDeviceIndexes = 4;

// One device path, opened once while its sink holds the device.
class ZelDevice : public ZelCore {
 public:
  explicit ZelDevice(const char* path);
  ~ZelDevice() override;

  // 1 when open after the call (an open handle stays as it is).
  virtual int32_t Open(int32_t flags, int32_t mode);
  virtual void Close();
  // One write; the result unchanged (short writes are the caller's).
  virtual int32_t Write(const void* buffer, int32_t count);
  virtual int32_t Ioctl(uint32_t command);
  virtual int32_t IoctlValue(uint32_t command, int32_t value);
  virtual int32_t IoctlPointer(uint32_t command, void* block);
  virtual void Nop();

  int32_t IsOpen() const { return nFdM >= 0; }
  int32_t GetFd() const { return nFdM; }
  const char* GetName() const { return pPathM; }

 private:
  char* pPathM;
  int32_t nFdM;
};

// What the manager calls on a queued requester when the device it asked for
// comes free: the sink's OpenOutput (it opens and prepares its device and
// answers 0, else a status). Called with the manager's lock held: it must not
// call Acquire or Release of the same manager.
class ZelOutputUser {
 public:
  virtual ZelStatus OpenOutput(int32_t index) = 0;

 protected:
  ~ZelOutputUser() = default;
};

class ZelDeviceManager : public ZelCore {
 public:
  class ZelDeviceInfo : public ZelCore {
   public:
    ZelDeviceInfo();
    ZelCoreArray aMembersM;
    int32_t fFreeM;
  };

  ZelDeviceManager();
  ~ZelDeviceManager() override;

  // 0: the requester holds the index; errDeviceBusy: it is queued. The
  // requester must be a ZelOutputUser to be handed the device later.
  ZelStatus Acquire(int32_t index, ZelCore* requester);
  // Gives the index up or withdraws a queued request; hands a freed index to
  // the first waiter whose OpenOutput succeeds. Answers 0.
  ZelStatus Release(int32_t index, ZelCore* requester);

  // For dumps and tests.
  ZelDeviceInfo* Holders(int32_t index) const;
  ZelDeviceInfo* Waiters(int32_t index) const;

 private:
  volatile int32_t nLockM;
  ZelCoreArray aHoldersM;
  ZelCoreArray aWaitersM;
};
