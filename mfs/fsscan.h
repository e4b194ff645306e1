#pragma once
// Two walks over every node of the volume: ScanMfs hands each node in use
// (with the contents of directories and database files) to a list of
// operations in transactions of 64 nodes; FsNodeScanner reads the node
// table sector by sector outside transactions.
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

struct FsNode;
class ZelMempool;

class FsScanOp {
 public:
  virtual ~FsScanOp() = default;
  // Once before the scan.
  virtual void Before() = 0;
  // Every node in use: its header, its contents (directories and database
  // files) or null (plain files and streams), and a running index.
  virtual void During(const FsNode* header, const uint8_t* contents, uint32_t index) = 0;
  // Once after a complete scan.
  virtual void After() = 0;
};

// Return only after a complete scan; any failure traces the step and ends
// the process with status 1. REQUIRES: the file-system heap exists and the
// calling thread has no transaction.
void ScanMfsExtended(int32_t count, FsScanOp** operations);
void ScanMfs(int32_t count, FsScanOp** operations);

// The contents reader of the scan: null for plain files and streams, else
// the whole file in a chunk of the pool (the caller frees it).
uint8_t* FsScanReadContents(ZelMempool* pool, const FsNode* header);

class FsNodeScanner : public ZelCore {
 public:
  static constexpr uint32_t kMinBuffer = 1024;

  // The buffer is the caller's; one smaller than 1024 bytes or not aligned
  // to 4 bytes marks the scanner failed. With stopAfterOneRead the scan
  // ends after the first buffer-full.
  FsNodeScanner(void* buffer, uint32_t bytes, bool stopAfterOneRead);
  // Inside the volume entry.
  ~FsNodeScanner() override;

  // The first call makes the first advance; true while nodes remain.
  bool Valid();
  // Moves to the next node in use.
  void Next();
  // The node's page image (512 bytes) while the scanner stands on one.
  const uint8_t* Current() const;
  bool OnNode() const { return fOnNodeM; }
  bool Failed() const { return fFailedM; }
  bool Good() const { return fGoodM; }
  // done = position / 2 / divisor, total = node count / divisor.
  void Progress(uint32_t divisor, uint32_t* done, uint32_t* total) const;

 private:
  // Refills the buffer: false when the scan ends.
  bool Refill();

  uint8_t* pBufferM;
  bool fMoreM;
  bool fFirstM;
  bool fOnNodeM;
  bool fGoodM;
  bool fFailedM;
  bool fStopAfterOneM;
  uint32_t iPositionM;    // node-table sectors read so far
  uint32_t cPerReadM;     // sectors per read
  uint32_t cInBufferM;    // sectors in the buffer
  int32_t iCurrentM;      // sector index in the buffer; -1 before the first
  uint32_t cRefillsM;
};
