#pragma once
// Runs: contiguous ranges of sectors, and the list of a node's runs in file
// order, which maps a sector index of the file to a disk sector and can be
// cut in two. The run-log record that makes allocations and frees final at
// the end of a transaction is FsRunLogRecord (fsrunlog.h).
#include <cstddef>
#include <cstdint>

#include "mfs/fsbe.h"
#include "runtime/zelstatus.h"

// Run-log actions (the action word of a run-log record).
enum : uint32_t {
  fsRunAllocate = 0,
  fsRunFree = 1,
};

// Body of a run-log record (tag 0), native in memory; on disk 16 bytes of
// four big-endian words in this order.
struct RunLogEntry {
  static constexpr uint32_t kBytes = 16;

  uint32_t actionM;
  uint32_t iPageM;  // first sector
  uint32_t cPageM;  // sector count
  uint32_t fSplitM;  // allocation: whether a larger block could be split

  void Encode(uint8_t* out) const {
    FsPut32(out, actionM);
    FsPut32(out + 4, iPageM);
    FsPut32(out + 8, cPageM);
    FsPut32(out + 12, fSplitM);
  }
  static RunLogEntry Decode(const uint8_t* in) {
    return RunLogEntry{FsGet32(in), FsGet32(in + 4), FsGet32(in + 8), FsGet32(in + 12)};
  }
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
  // Borrowed: the list keeps owning its runs.
  FsRun* First() const { return pFirstM; }
  FsRun* Last() const { return pLastM; }
  uint32_t NRuns() const { return nRunsM; }
  // Unlinks and frees the first run.
  // An empty list is left as it is.
  void DeleteFirst();

  // The disk sector of the file's sector index i; an index past the last
  // run is a file-system assertion.
  uint32_t Map(uint32_t i) const;
  // Cuts the list before `run`: this list keeps the runs before it, the new
  // list (returned) takes `run` to the end. A run not in the list changes
  // nothing and answers null; so does a heap without room for the new list
  // (errFsNoMemory in *status, when given, and nothing changed).
  FsRunList* SplitAt(FsRun* run, ZelStatus* status = nullptr);

 private:
  FsRun* pFirstM = nullptr;
  FsRun* pLastM = nullptr;
  uint32_t nRunsM = 0;
};
