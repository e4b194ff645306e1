#pragma once
// Runs: contiguous ranges of sectors, and the list of a node's runs in file
// order. Only what the allocator needs is here yet: building a list,
// walking it, dropping it.
#include <cstddef>
#include <cstdint>

#include "runtime/zelstatus.h"

// Run-log actions (the action word of a run-log record).
enum : uint32_t {
  fsRunAllocate = 0,
  fsRunFree = 1,
};

// Body of a run-log record (tag 0), native in memory.
struct RunLogEntry {
  uint32_t actionM;
  uint32_t iPageM;  // first sector
  uint32_t cPageM;  // sector count
  uint32_t fSplitM;  // allocation: whether a larger block could be split
};

class FsRun {
 public:
  // Shared file-system heap; null when it has no room just now.
  static void* operator new(size_t s) noexcept;
  static void operator delete(void* p) noexcept;

  FsRun() = default;
  FsRun(uint32_t iPage, uint32_t cPage) : iPageM(iPage), cPageM(cPage) {}

  uint32_t iPageM = 0xFFFFFFFF;
  uint32_t cPageM = 0xFFFFFFFF;
  FsRun* pNextM = nullptr;
};

class FsRunList {
 public:
  // A node page holds at most this many runs: (512 - 60) / 8.
  static constexpr uint32_t kMaxRuns = 56;

  // Shared file-system heap; null when it has no room just now.
  static void* operator new(size_t s) noexcept;
  static void operator delete(void* p) noexcept;

  FsRunList() = default;
  ~FsRunList();  // frees its runs
  FsRunList(const FsRunList&) = delete;
  FsRunList& operator=(const FsRunList&) = delete;

  // Adds a run at the end; a 57th run is logged and a file-system assertion.
  // errFsNoMemory when the heap has no room for the run just now.
  ZelStatus Append(uint32_t iPage, uint32_t cPage);
  // The same with a run the caller made (and the list now owns).
  void AppendRun(FsRun* run);
  FsRun* First() const { return pFirstM; }
  FsRun* Last() const { return pLastM; }
  uint32_t NRuns() const { return nRunsM; }
  // Unlinks and frees the first run.
  void DeleteFirst();

 private:
  FsRun* pFirstM = nullptr;
  FsRun* pLastM = nullptr;
  uint32_t nRunsM = 0;
};
