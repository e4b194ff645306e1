#pragma once
// The shared record cache's slots: 128 KiB of memory each, carved from the
// contiguous region of MOMGlobals or taken from a pool. Here is its set-up
// and initial state; reading records into the slots comes with the readers.
#include <cstdint>

#include "runtime/zelsema.h"
#include "runtime/zeltime.h"

class ZelMempool;

struct ZelRecordSlot {
  // Slot states.
  enum : int32_t { kInUse = 0, kReserved = 1, kReadAhead = 2, kReadAheadWanted = 3, kReady = 4, kFree = 5 };

  uint8_t* pChunkM;
  int32_t nStateM;
  int32_t nStreamM;
  int32_t nRecordM;
  int32_t nFromPoolM;
  volatile int32_t nLockM;
  ZelSema* pSemaM;  // counted
  int32_t nSpareM;
  ZelTime dueM;
  ZelTime lastUseM;
};

struct ZelRateWindow {
  ZelTime timeM;
  int32_t nStreamM;
  int32_t nPidM;
  int32_t nTotalM;
  int32_t aSpareM[3];
  int32_t nFreeM;
  uint8_t aBucketsM[10];
  uint8_t nCurrentM;
};

struct ZelRecordCache {
  static constexpr int32_t kSlots = 8;
  static constexpr int32_t kWindows = 4;
  static constexpr uint32_t kChunkBytes = 0x20000;
  // Cache states.
  enum : int32_t { kNotStarted = 0, kRunning = 1, kStopping = 2 };

  // Not started: no pool, no slots, every slot free, every window free.
  void Init();
  // Gives the first n (2 to 8) slots a chunk and a semaphore and starts the
  // cache; the region of the process's MOMGlobals serves as many slots as it
  // holds whole chunks when it is at least one chunk and not taken. Answers
  // 0; a second call with the same n does nothing. Another n, an n outside
  // 2..8 or a pool without a chunk is an assertion failure named SetupInt.
  int32_t SetupInt(ZelMempool* pool, int32_t n, int32_t mode);
  // Frees what the slots own (semaphores, pool chunks) when the record that
  // holds the cache goes away.
  void Release();

  // Fields in order.
  ZelMempool* pPoolM;
  int32_t nSlotsM;
  int32_t nStateM;
  ZelRecordSlot aSlotsM[kSlots];
  ZelRateWindow aWindowsM[kWindows];
  int32_t nRotatingStartM;
  int32_t nStandaloneM;
};
