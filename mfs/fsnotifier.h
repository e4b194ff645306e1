#pragma once
// Change notices: each subscriber owns a bounded queue of 32-byte notices
// in the shared heap; NotifyAll offers a notice to every subscriber on the
// volume's list. A full queue drops notices and marks the loss.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class FsLock;
class ZelSema;
class ZelTime;

// Eight words, copied whole into and out of queues.
struct MfsNotification {
  uint32_t fsidM;        // 0xFFFFFFFF in a queued copy: the queue filled up here
  uint32_t cRefM;
  uint32_t modDateM;     // seconds since 1970
  uint32_t typeWordM;    // first byte: the node's type byte
  uint32_t pidM;         // poster
  uint32_t kindM;        // 1 read, 2 created, 4 written; 0x10/0x20/0x40 object level
  uint32_t objectTypeM;  // object-level notices
  uint32_t reservedM;
};
static_assert(sizeof(MfsNotification) == 32, "MfsNotification is 32 bytes");

enum : uint32_t {
  kMfsNoticeRead = 1,
  kMfsNoticeCreated = 2,
  kMfsNoticeWritten = 4,
  kMfsNoticeObjectKinds = 0x70,
  kMfsNoticeLostMark = 0xFFFFFFFF,
};

class FsNotifier : public ZelSeed {
 public:
  static constexpr uint32_t MAX_OBJECT_TYPE_FILTERS = 4;

  // In the shared heap; every field 0 but the owner (the calling process).
  // The caller owns it (delete it); it hears nothing until Init.
  static FsNotifier* Create();
  // Only the creating process may destroy it.
  // Leaves the volume's list and frees the queue.
  ~FsNotifier();

  // REQUIRES: not yet initialised, depth > 1. errFsNoMemory when the heap
  // has no room for the queue even after giving back buffers.
  // Joins the volume's list: notices of the kinds in kindMask queue up from
  // then on (the caller's own only with includeOwn).
  ZelStatus Init(uint32_t kindMask, uint32_t depth = 100, bool includeOwn = false);
  // Object-level notices are taken only for the types added here; a fifth
  // type is an assertion.
  void AddObjectTypeToFilter(uint32_t type);
  // Queues a copy when the filters want it (0 otherwise too). REQUIRES:
  // Init. errFsNoMemory when the queue is full; the notice that fills its
  // last place is stored with the overflow mark.
  ZelStatus PostNotification(const MfsNotification& notice);
  // Offers the notice to every notifier, newest first; the first nonzero
  // status (callers treat errFsNoMemory as harmless).
  static ZelStatus NotifyAll(const MfsNotification& notice);
  // From a node header: fsid, reference count, modification date, type.
  static ZelStatus NotifyNodeChange(uint32_t fsid, uint32_t cRef, uint32_t modDate, uint8_t type,
                                    uint32_t kind);
  // timeout null: none. errFsTimedOut when no notice came, errFsNoticesLost
  // when the notice taken carries the overflow mark.
  ZelStatus AwaitNotification(MfsNotification* notice, const ZelTime* timeout = nullptr);
  // The same without waiting: errFsTimedOut when the queue is empty.
  ZelStatus PollNotification(MfsNotification* notice);
  // Notices waiting now.
  uint32_t GetNotificationCount();
  // Whether the queue is full (later notices are being dropped).
  bool FOverflowed();
  // Drops every waiting notice. REQUIRES: nobody waiting in
  // AwaitNotification (a runtime assertion).
  void ClearQueue();

  FsNotifier* pNextM;
  FsNotifier* pPrevM;
  uint32_t queueDepthM;
  uint32_t kindMaskM;
  uint32_t nObjectTypeFilterM;
  uint32_t aObjectTypeFilterM[MAX_OBJECT_TYPE_FILTERS];
  int32_t fIncludeOwnM;
  int32_t initializedM;
  int32_t ownerPidM;
  uint32_t queueCountM;
  uint32_t queueHeadM;
  MfsNotification* pQueueM;
  ZelSema* pSemaM;
  FsLock* pLockM;

 private:
  FsNotifier();
  // Takes the head notice after the semaphore was passed.
  ZelStatus Take(MfsNotification* notice);
};
