#pragma once
// FsActive: a file, stream or database file activated in a transaction. It
// holds a private copy of the node header, its run list or inline content
// and the activation mode; the node table sees its changes only when the
// node log record made at prepare commits. Data bytes go to disk at once.
#include <cstdint>

#include "mfs/fsnodetable.h"  // FsNode, FsDataBuffer, FsNodeTable
#include "mfs/fsphysdisk.h"   // FsIovec
#include "mfs/fsrun.h"
#include "mfs/tmactive.h"     // TmActive
#include "mfs/tmtrans.h"      // TmTransaction
#include "runtime/zelstatus.h"

class FsRegion;

// Status codes of active objects.
enum : ZelStatus {
  errFsActiveBadArgument = 0x10002,    // record size below 512 / set twice / vector total; bad offset
  errFsActiveVectorLength = 0x10008,   // vector element length not a multiple of 4
  errFsActiveNoMemory = 0x10012,       // no heap block for inline content
  errFsActiveWriteActive = 0x10013,    // Deactivate of an object opened for writing
  errFsActiveShortInline = 0x10101,    // inline write shortened at byte 452
  errFsActiveWrongType = 0x11007,      // the object exists with another type
  errFsActiveNotWritable = 0x11008,    // writing through a read activation
  errFsActiveBeyondRuns = 0x1101C,     // record index beyond the runs, count beyond records
  errFsActiveHasSpace = 0x1101D,       // allocating an object that has sectors or size
  errFsActiveVectorAlign = 0x1101E,    // vector element address not a multiple of 4
  errFsActiveDirRef = 0x11020,         // a second reference to a directory
  errFsActiveNoRef = 0x11021,          // dropping a reference of a count that is 0
  errFsActiveNoVolume = 0x11022,       // no volume mounted
  errFsActiveNotRecorded = 0x11023,    // reading records that are not recorded
  errFsActiveNodesRed = 0x11024,       // creation refused: node table alarm red
  errFsActiveRecordGap = 0x11025,      // a record write would leave a gap
  errFsActiveRunEnd = 0x11033,         // several records asked across the end of a run
  errFsActiveDeactivated = 0x20003,    // left early by Deactivate
};

class FsActive : public TmActive {
 public:
  // Types (tyFile..tyAny) and the mode bits 1 and 2 are TmActive's; bit 4
  // also counts as writing when deciding whether to log the node.
  static constexpr uint8_t kModeLogged = 4;

  static constexpr uint32_t kInlineMax = 452;
  static constexpr uint32_t kPage = 512;

  // Finds or makes the active object of the id (0: a new object) in the
  // transaction. On success *object is the object; it belongs to the
  // transaction (never delete it: Deactivate or end the transaction).
  static ZelStatus Activate(uint8_t type, TmTransaction* trans, uint32_t id, uint8_t mode,
                            FsActive** object);

  // --- plain files ---
  ZelStatus GetPart(uint32_t offset, void* buffer, uint32_t length, uint32_t* bytesRead,
                    uint32_t* size);
  ZelStatus SetPart(uint32_t offset, const void* data, uint32_t length, bool allocate);
  static ZelStatus MappedRead(FsRunList* runList, uint32_t offset, void* buffer, uint32_t length);
  static ZelStatus MappedWrite(FsRunList* runList, uint32_t offset, const void* data,
                               uint32_t length);
  ZelStatus Allocate(uint32_t size);

  // --- streams ---
  ZelStatus Alloc(uint32_t sRec, uint32_t* cRec);
  ZelStatus SetSRec(uint32_t sRec);
  uint32_t GetSRec(uint32_t iRec);
  ZelStatus MapIRecToRun(uint32_t iRec, uint32_t* iPage, uint32_t* cPagePerRec,
                         uint32_t* cPageLeft);
  ZelStatus ReadRecord(uint32_t iRec, void* buffer, uint32_t length);
  ZelStatus WriteRecord(uint32_t iRec, const void* buffer, uint32_t length);
  ZelStatus ReadRecords(uint32_t iRec, uint32_t* cRec, const FsIovec* vector, int32_t entries);
  ZelStatus WriteRecords(uint32_t iRec, uint32_t* cRec, const FsIovec* vector, int32_t entries);
  ZelStatus SetCRecRecorded(uint32_t cRec);
  ZelStatus Truncate();

  // --- reference count ---
  uint32_t GetRef() const { return hdrM.cRefM; }
  ZelStatus Ref();
  ZelStatus Deref();

  // Drops a read-only activation before its transaction ends; the object is
  // destroyed (do not use it afterwards).
  ZelStatus Deactivate();

  // Transaction steps.
  ZelStatus Prepare() override;
  ZelStatus Commit() override;
  ZelStatus Abort() override;
  ~FsActive() override;

  // Accessors for the layers above.
  uint32_t Size() const { return hdrM.sizeM; }
  bool IsNew() const { return fNewM != 0; }
  FsRunList* RunList() const { return pRunListM; }
  FsDataBuffer* Content() const { return pDataBufferM; }

  // Fields after the TmActive part.
  FsNode hdrM;
  // The transaction that last wrote the node as stored when it was
  // activated (hdrM's becomes this transaction's).
  TranId idStoredM{};
  FsRegion* pRegionM;
  FsRunList* pRunListM;
  FsDataBuffer* pDataBufferM;
  int32_t fNewM;

 private:
  FsActive(TmTransaction* trans, uint32_t id, uint8_t mode, uint8_t type);
  void ChooseRegion();
  bool DropEmptyRunList();
  ZelStatus RecordIo(bool write, uint32_t iRec, uint32_t* cRec, const FsIovec* vector,
                     int32_t entries);
};
