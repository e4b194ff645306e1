#pragma once
// DbIndexWriter builds one sorted index: it takes entries in any order,
// sorts them in memory in runs, merges the runs pairwise in a balanced tree
// through Unix files, and writes the ".index" and ".key" files in one
// transaction. The run files live in a folder of the writer's own under the
// box's temporary folder, named "%s.temp.%d" (index name, run number).
#include <cstdint>
#include <cstdio>
#include <string>

#include "db/core/dbindexformat.h"
#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class DbIndexWriter : public ZelCore {
 public:
  static constexpr int32_t kOwner = kOwnerExecutive;

  // REQUIRES: made by operator new (size, pool); buffers come from that pool.
  DbIndexWriter();
  // Returns the buffer and removes the run files and their folder.
  ~DbIndexWriter() override;

  // Once, before any Add. REQUIRES (assertion "Init"): the block size is a
  // non-zero multiple of a non-zero entry size. Answers errDbCorruptObject
  // when the block is not a multiple of 512 or the buffer is smaller than a
  // block or than three entries; errDbNoMemory without a buffer; else 0.
  ZelStatus Init(uint32_t entrySize, uint32_t bufferSize, uint32_t blockSize, const char* dir,
                 const char* name, DbCompareFn compare);
  // Copies one entry of the entry size; a full buffer is written out as a
  // run first, and that run's error is answered (the entry is then not added).
  ZelStatus Add(const void* entry);
  // Writes the last run, merges every run and links "<dir>/<name>.index" and
  // "<dir>/<name>.key" in one transaction (nothing is linked on an error).
  // REQUIRES: no current transaction. Errors are logged once.
  ZelStatus Finish(uint32_t stamp);

  // Run files numbered so far: sorted runs and merge outputs alike.
  uint32_t RunsWritten() const { return nRunsM; }

 private:
  ZelStatus WriteRun();
  ZelStatus MergeTempFiles(uint32_t first, uint32_t end, uint32_t* run, uint64_t* size);
  ZelStatus MergeTwoRuns(uint32_t a, uint32_t b, uint32_t* run, uint64_t* size);
  ZelStatus FinishNoLog(uint32_t stamp);
  ZelStatus WriteFiles(TmTransaction* trans, FILE* run, uint64_t size, uint8_t* keyImage);
  // "<run folder>/<name>.temp.<run>"; "" before the folder exists.
  std::string RunPath(uint32_t run) const;
  // Makes the private run folder on first use; false when it cannot.
  bool MakeRunFolder();

  // Fields in order.
  uint32_t cbEntryM;
  uint32_t cbBufferM;
  uint32_t cbBlockM;
  ref<ZelString> dirM;
  ref<ZelString> nameM;
  DbCompareFn pCompareM;
  uint8_t* pBufferM;
  uint32_t cbUsedM;
  uint32_t nRunsM;
  ref<ZelString> runFolderM;  // host path; none until the first run
};

// Swaps a freshly built index directory into place: current goes to
// current + ".swap", newDir to current, and the ".swap" one to newDir; with
// no current directory newDir is only moved. One retried transaction of its
// own (REQUIRES: none current); answers its status.
ZelStatus DbInstallDirectory(const char* newDir, const char* currentDir);
// Unlinks every entry of the directory, 20 to a transaction; the directory
// stays. 0 when it does not exist. REQUIRES: no current transaction.
ZelStatus DbEmptyDirectory(const char* dir);
// A new scratch file for writing, ours alone: never a link, never an earlier
// file of that name (0600). Null on failure.
FILE* DbCreateScratchFile(const std::string& path);
