#pragma once
// What one collector run counted and how long its steps took, dumped to the
// log when the run finishes.
#include <cstdint>

#include "runtime/zelcore.h"

class ZelMempool;

class DbGcStats : public ZelCore {
 public:
  static constexpr int32_t kRows = 150;  // types of 149 and above share the last row
  struct Row {
    int32_t nInMemory;
    int32_t nQueued;
    int32_t nCollected;
  };

  // Takes the space figures of "before". REQUIRES: made with operator new
  // (size, pool) and a mounted volume.
  explicit DbGcStats(ZelMempool* pool);
  ~DbGcStats() override;

  Row& RowOf(uint32_t type) { return pRowsM[type >= kRows - 1 ? kRows - 1 : type]; }
  // The statistics lines through the logger "DbGcStats".
  void Dump(int32_t state, int32_t outcome);

  ZelMempool* pPoolM;
  Row* pRowsM;
  int32_t fBurpM;
  int32_t fSweepRunningM;
  int32_t nInstallAttemptsM;
  int32_t nConflictsMarkActiveM;
  int32_t nConflictsMarkActiveBurpM;
  int32_t nConflictsMarkReactiveM;
  int32_t nConflictsMarkReactiveBurpM;
  int32_t nConflictsSweepingM;
  int32_t nNonMaskableFsIdsM;
  int32_t msMarkActiveM;
  int32_t msMarkReactiveM;
  int32_t msInstallGcMaskM;
  int32_t msSweepOneM;
  int32_t nSweepStartM;
  int32_t secSweepingM;
  int32_t msIndexingM;
  const char* pLabelM;
  int32_t nSpaceStatusM;
  uint32_t nAppFreeM, nAppTotalM, nMediaFreeM, nMediaTotalM;
};

// Milliseconds since a processor time-base stamp.
int32_t DbGcMsSince(uint64_t stamp);
