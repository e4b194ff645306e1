#pragma once
// Writes the packed resource file from the resource groups of the database
// and records the new file in every group's CompressedFile. The file is
// assembled in one chunk that grows as needed, and created in one write.
#include <cstdint>

#include "db/core/dbidlist.h"
#include "runtime/zelcore.h"
#include "runtime/zelstatus.h"

class DbObject;
class ZelMempool;

class VxResourceFileBuilder : public ZelCore {
 public:
  static constexpr uint32_t kStartBytes = 0x80000;
  // Beyond this the build fails with errDbNoMemory rather than growing.
  static constexpr uint32_t kMaxBytes = 0x1000000;

  // REQUIRES: made by operator new (size, pool); a pool that cannot give
  // the first chunk is an assertion (VxResourceFileBuilder).
  VxResourceFileBuilder();
  // Returns the chunk.
  ~VxResourceFileBuilder() override;
  void Query(void* interfaceId, ref<ZelCore>* out) override { ZelCore::Query(interfaceId, out); }

  // n zeroed bytes at the cursor: their offset from the buffer start, or
  // -1 when the buffer cannot grow to hold them.
  int64_t AllocString(uint32_t n);
  // The same after zero bytes up to a multiple of 4.
  int64_t AllocAligned(uint32_t n);
  // Writes the file of groups (count N slots) and records it in the groups;
  // *fileId is the new file's id (0 on failure).
  ZelStatus Build(const DbIdList& groups, int32_t count, uint32_t* fileId);

  // The image so far (borrowed until the next allocation).
  const uint8_t* Buffer() const { return pBufferM; }
  uint32_t Size() const { return nCursorM; }

 private:
  bool Grow(uint64_t needed);
  ZelStatus BuildGroup(DbObjId id, int32_t count);
  ZelStatus FillGroup(DbObject* group, uint32_t block, int32_t type);
  ZelStatus Record(const DbIdList& groups, uint32_t* fileId);
  void PutWord(uint32_t offset, uint32_t value);

  uint8_t* pBufferM;
  uint32_t nEndM;
  uint32_t nCursorM;
};

// A builder in pool runs Build and is dropped again.
ZelStatus BuildResourceFile(ZelMempool* pool, const DbIdList& groups, int32_t count, uint32_t* fileId);
