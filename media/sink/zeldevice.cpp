/*
 * Wraps a device path in a handle and shares device indexes between sinks in the order they ask.
 * The manager keeps one holder list and one waiter list for each index, all under a single spin
 * lock. Acquire puts the requester on one of the two; Release takes it off and offers a freed
 * index to the waiters from the front.
 */
#include "media/sink/zeldevice.h"

#include <cstring>

#include "platform/devshim.h"
#include "runtime/mempool.h"
#include "runtime/zellog.h"

ZelDevice::ZelDevice(const char* path) : ZelCore(kOwnerMom), pPathM(nullptr), nFdM(-1) {
  // A null path is stored as an empty string, so GetName still returns a valid pointer.
  size_t n = path ? strlen(path) : 0;
  pPathM = static_cast<char*>(Pool()->Alloc(static_cast<uint32_t>(n + 1), kOwnerMom));
  if (n) memcpy(pPathM, path, n);
  pPathM[n] = '\0';
}

ZelDevice::~ZelDevice() {
  Close();
  Pool()->Free(pPathM);
}

int32_t ZelDevice::Open(int32_t flags, int32_t mode) {
  (void)mode;  // devices are never created
  if (nFdM >= 0) return 1;
  int fd = KeluDevOpen(pPathM, flags);
  nFdM = fd >= 0 ? fd : -1;
  return nFdM >= 0 ? 1 : 0;
}

void ZelDevice::Close() {
  if (nFdM < 0) return;
  int fd = nFdM;
  // Cleared before the close, so a repeated Close, such as the destructor's, returns at once.
  nFdM = -1;
  KeluDevClose(fd);
}

int32_t ZelDevice::Write(const void* buffer, int32_t count) {
  // A negative count is refused here because the cast to size_t would turn it into a huge length.
  int32_t n = count < 0 ? -1 : static_cast<int32_t>(KeluDevWrite(nFdM, buffer, static_cast<size_t>(count)));
  if (n < 0) ZelLog(0, prierr, "ZelDevide::Write", "failed to write %d bytes to %s\n", count, pPathM);
  return n;
}

int32_t ZelDevice::Ioctl(uint32_t command) { return KeluDevIoctl(nFdM, command, 0); }

int32_t ZelDevice::IoctlValue(uint32_t command, int32_t value) {
  return KeluDevIoctl(nFdM, command, static_cast<uint32_t>(value));
}

int32_t ZelDevice::IoctlPointer(uint32_t command, void* block) {
  return KeluDevIoctl(nFdM, command, reinterpret_cast<uintptr_t>(block));
}

void ZelDevice::Nop() {}

ZelDeviceManager::ZelDeviceInfo::ZelDeviceInfo() : ZelCore(kOwnerMom), aMembersM(Pool(), kOwnerMom), fFreeM(1) {}

ZelDeviceManager::ZelDeviceManager()
    : ZelCore(kOwnerMom), nLockM(0), aHoldersM(Pool(), kOwnerMom), aWaitersM(Pool(), kOwnerMom) {
  for (int32_t i = 0; i < kZelDeviceIndexes; i++) {
    aHoldersM.Append(new (Pool()) ZelDeviceInfo());
    aWaitersM.Append(new (Pool()) ZelDeviceInfo());
  }
}

// The arrays drop every reference they hold.
ZelDeviceManager::~ZelDeviceManager() = default;

ZelDeviceManager::ZelDeviceInfo* ZelDeviceManager::Holders(int32_t index) const {
  return static_cast<ZelDeviceInfo*>(aHoldersM.Get(index).get());
}

ZelDeviceManager::ZelDeviceInfo* ZelDeviceManager::Waiters(int32_t index) const {
  return static_cast<ZelDeviceInfo*>(aWaitersM.Get(index).get());
}

ZelStatus ZelDeviceManager::Acquire(int32_t index, ZelCore* requester) {
  ZelSpinGuard guard(&nLockM);
  ZelDeviceInfo* holders = Holders(index);
  if (holders->fFreeM) {
    holders->aMembersM.Append(requester);
    holders->fFreeM = 0;
    return 0;
  }
  Waiters(index)->aMembersM.Append(requester);
  return errDeviceBusy;
}

ZelStatus ZelDeviceManager::Release(int32_t index, ZelCore* requester) {
  ZelSpinGuard guard(&nLockM);
  ZelDeviceInfo* holders = Holders(index);
  ZelDeviceInfo* waiters = Waiters(index);
  // Keeps the requester alive while the lists drop it.
  ref<ZelCore> keep(requester);
  if (holders->aMembersM.Contains(requester)) {
    holders->aMembersM.RemoveIf([&](ZelCore* c) { return c == requester; });
    holders->fFreeM = 1;
  } else {
    // A requester that holds nothing only withdraws its request; fFreeM is untouched, so an index
    // held by another stays held.
    waiters->aMembersM.RemoveIf([&](ZelCore* c) { return c == requester; });
  }
  // Each waiter gets one offer and leaves the queue whatever it answers. With A and B waiting, if
  // A's OpenOutput fails and B's answers 0, B becomes the holder, fFreeM drops to 0 and the loop
  // ends.
  while (holders->fFreeM && waiters->aMembersM.Count() > 0) {
    ref<ZelCore> next = waiters->aMembersM.Get(0);
    auto* user = dynamic_cast<ZelOutputUser*>(next.get());
    // A requester that is not a ZelOutputUser cannot be handed the index; it counts as failed and
    // is dropped.
    ZelStatus status = user ? user->OpenOutput(index) : errDeviceBusy;
    if (status == 0) {
      holders->aMembersM.Append(next);
      holders->fFreeM = 0;
    }
    waiters->aMembersM.RemoveIf([&](ZelCore* c) { return c == next.get(); });
  }
  return 0;
}
