#pragma once
// FsRunLogRecord: the transaction's record of one run allocated or freed.
// It logs the run (tag 0) when the transaction prepares and makes the change
// final when it ends: a freed run goes back to its zone only at commit, an
// allocated one only at abort, so another transaction never reuses sectors
// whose fate is not yet on disk.
#include <cstdint>

#include "mfs/fsrun.h"
#include "mfs/tmobject.h"
#include "runtime/zelstatus.h"

class TmTransaction;

class FsRunLogRecord : public TmLogRecord {
 public:
  static constexpr const char* kFactoryName = "FsRunLogRecord";
  // Record length in the log: the 24-byte header and the 16-byte entry.
  static constexpr uint32_t kRecordBytes = 24 + RunLogEntry::kBytes;

  // Joins the transaction's object list (made in the shared heap).
  FsRunLogRecord(TmTransaction* trans, uint32_t fsid, uint32_t action, uint32_t iPage,
                 uint32_t cPage, uint32_t fSplit);
  ~FsRunLogRecord() override = default;

  static void* operator new(size_t s) noexcept;
  static void operator delete(void* p) noexcept;

  // The factory entry: data must be one 16-byte RunLogEntry image.
  static TmLogRecord* NewFsRunLogRecord(TmTransaction* trans, uint32_t fsid, const void* data,
                                        uint32_t size);

  ZelStatus Prepare() override;
  ZelStatus Commit() override;
  ZelStatus Abort() override;
  ZelStatus WriteLog(const void* data, uint32_t size) override;

  RunLogEntry Entry() const { return RunLogEntry{actionM, iPageM, cPageM, fSplitM}; }
  // The 40-byte record image as Prepare writes it (sets the logged flag).
  void BuildRecord(uint8_t out[kRecordBytes]);

  // Fields in order.
  uint32_t actionM;
  uint32_t iPageM;
  uint32_t cPageM;
  uint32_t fSplitM;

 private:
  // Hands the run back to the zone holding its first sector.
  void ReturnRun();
};

// The "FsRunLogRecord" factory entry, registered in every process at
// program start (registering again does nothing).
extern TmLogFactory fsRunLogFactoryG;
void FsRunLogRegister();

// fsZoneLinksG.recordRun: the zone allocator's record of a run. Without a
// transaction (format, tools) a free takes effect at once.
void FsRunLogRecordRun(TmTransaction* trans, uint32_t fsid, uint32_t action, uint32_t iPage,
                       uint32_t cPage, uint32_t fSplit);
