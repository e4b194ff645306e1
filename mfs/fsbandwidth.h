#pragma once
// FsBandwidth: the shared table of open streams. At most nStreamMaxM users
// across all processes; any thread finds an open stream's active object here.
#include <cstdint>

#include "mfs/fsactive.h"
#include "mfs/tmtrans.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class FsLock;

constexpr ZelStatus errFsNoBandwidth = 0x11009;   // no stream user left, or not open here
constexpr ZelStatus errFsStreamNotOpen = 0x1101A; // Find of an fsid that is not open
constexpr ZelStatus errTmWaitInTransaction = 0x20001;

constexpr int32_t kFsKeyStreamArray = 0x10000;
constexpr int32_t kFsKeyStreamHeader = 0x10001;

// One stream record.
struct FsBandwidth {
  uint32_t fsidM;
  uint32_t tagM;
  int32_t cUserM;           // 0: free
  TmTransaction* pTransM;
  int32_t pidM;             // the opening process (its thread group)
  int32_t threadPidM;       // the opening thread: pTransM means something only there
  bool fOwnTransM;
  bool fCompleteM;
  uint8_t modeM;            // the opener's mode (writes are checked against it)
  FsActive* pActiveM;
  // Readers inside the active object now, of any process: the stream's end
  // waits for them, since the object may be freed right after.
  int32_t cReaderM;

  static ZelStatus Init(int32_t nStreams, uint32_t cKbpsTotal, bool create);
  static ZelStatus Open(TmTransaction* trans, uint32_t fsid, uint8_t mode, uint32_t sRecMax,
                        uint32_t tag);
  static ZelStatus OpenRetry(TmTransaction* trans, uint32_t fsid, uint8_t mode, uint32_t sRecMax,
                             uint32_t tag);
  // The open stream's active object, for any thread of any process; the
  // table is read without its lock unless a writer moves under the reader.
  static ZelStatus Find(uint32_t fsid, int32_t flag, FsActive** active);
  // Find for a reader that uses the object: *pinned counts it in the record
  // until Unpin, so the stream's end waits for it.
  static ZelStatus FindPinned(uint32_t fsid, FsActive** active, FsBandwidth** pinned);
  static void Unpin(FsBandwidth* record);
  // Find for writing: only the process that opened the stream, in write mode.
  static ZelStatus FindForWrite(uint32_t fsid, FsActive** active);
  static ZelStatus Free(uint32_t fsid);
  static ZelStatus Release(FsBandwidth* record);
  static void CheckScope(TmTransaction* trans);
  // Users counted in all records (for checks and tests).
  static int32_t Users();
  // Drops this process's remembered table address (its heap is going).
  static void ForgetTable();
};

// A reader's hold on a stream's record (FsBandwidth::FindPinned), let go
// at scope end.
class FsBandwidthPin {
 public:
  FsBandwidthPin() = default;
  ~FsBandwidthPin() {
    if (recordM) FsBandwidth::Unpin(recordM);
  }
  FsBandwidthPin(const FsBandwidthPin&) = delete;
  FsBandwidthPin& operator=(const FsBandwidthPin&) = delete;
  FsBandwidth* recordM = nullptr;
};

// The table's header (key 0x10001) and record array (key 0x10000).
class FsBandwidthHeader : public ZelSeed {
 public:
  FsBandwidthHeader(uint32_t total, int32_t count);
  ~FsBandwidthHeader() override;
  uint32_t cKbpsBandwidthMaxM;
  FsLock* pLockM;
  int32_t nStreamMaxM;
  // Odd while a writer (under pLockM) changes a record; lock-free readers
  // trust what they read only when it held still and even around the read.
  uint32_t nSeqM;
  // Records reserved in a caller's transaction: while there are none, no
  // ending transaction has a stream to report.
  int32_t nCallerTransM;
};
class FsBandwidthArray : public ZelSeed {
 public:
  explicit FsBandwidthArray(FsBandwidth** records);
  ~FsBandwidthArray() override;
  FsBandwidth** ppRecordM;
};
