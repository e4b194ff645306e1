#pragma once
// FsFile: the static interface through which the rest of the system makes,
// reads and changes objects by fsid inside the caller's transaction. Each
// call activates the object (read or write) and does one FsActive step; the
// change is durable when the caller commits. A lock conflict (0x21001,
// 0x21004) means the caller aborts and retries the whole transaction.
#include <cstdint>

#include "runtime/zelstatus.h"

class TmTransaction;

enum : ZelStatus {
  errFsFileNotFound = 0x10009,
};

class FsFile {
 public:
  static constexpr uint8_t tyFile = 1;
  static constexpr uint8_t tyStream = 2;
  static constexpr uint8_t tyDir = 4;
  static constexpr uint8_t tyDb = 8;
  static constexpr uint8_t tyAny = 0xFE;
  // Copy moves data through a buffer of this size (a multiple of 512).
  static constexpr uint32_t kCopyChunk = 16384;

  static ZelStatus Create(TmTransaction* trans, uint8_t type, uint32_t* fsid);
  static ZelStatus Put(TmTransaction* trans, const void* data, uint32_t size, uint32_t* fsid);
  static ZelStatus Allocate(TmTransaction* trans, uint8_t type, uint32_t size, uint32_t* fsid);
  // buffer may be null (length 0) to learn the size only.
  static ZelStatus Get(TmTransaction* trans, uint8_t type, uint32_t fsid, void* buffer,
                       uint32_t length, uint32_t* bytesRead, uint32_t* size);
  static ZelStatus GetFile(TmTransaction* trans, uint32_t fsid, void* buffer, uint32_t length,
                           uint32_t* bytesRead, uint32_t* size);
  static ZelStatus GetPart(TmTransaction* trans, uint8_t type, uint32_t fsid, uint32_t offset,
                           void* buffer, uint32_t length, uint32_t* bytesRead, uint32_t* size);
  static ZelStatus Set(TmTransaction* trans, uint8_t type, uint32_t fsid, const void* data,
                       uint32_t size);
  static ZelStatus SetPart(TmTransaction* trans, uint8_t type, uint32_t fsid, uint32_t offset,
                           const void* data, uint32_t size);
  static ZelStatus GetType(TmTransaction* trans, uint32_t fsid, uint8_t* type);
  static ZelStatus GetRef(TmTransaction* trans, uint32_t fsid, uint32_t* count);
  static ZelStatus Ref(TmTransaction* trans, uint32_t fsid);
  static ZelStatus Deref(TmTransaction* trans, uint32_t fsid);
  static ZelStatus GetModdate(TmTransaction* trans, uint32_t fsid, uint32_t* date);
  static ZelStatus Truncate(TmTransaction* trans, uint32_t fsid);
  static ZelStatus Deactivate(TmTransaction* trans, uint32_t fsid);
  static ZelStatus Copy(TmTransaction* trans, uint32_t fsid, uint32_t* copy);
};

// The format's first object: the root directory (fsid 1), an empty
// directory node page {size 4, leaf and root flags}, given its one
// reference, committed in its own transaction. REQUIRES: a freshly made
// and mounted volume; answers 0x1101B when fsid 1 is already taken.
ZelStatus FsCreateRootDirectory();
