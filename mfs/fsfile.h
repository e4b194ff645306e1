#pragma once
// FsFile: the static interface through which the rest of the system makes,
// reads and changes objects by fsid inside the caller's transaction. Each
// call activates the object (read or write) and does one FsActive step; the
// change is durable when the caller commits. A lock conflict (0x21001,
// 0x21004) means the caller aborts and retries the whole transaction.
#include <cstdint>

#include "runtime/zelstatus.h"

class TmTransaction;
class ZelByteString;

enum : ZelStatus {
  errFsFileNotFound = 0x10009,
};

// What changes whenever an object is written and committed: its size, its
// modification date and the transaction that last wrote it. Only a stamp
// read outside a transaction that writes the object is worth keeping.
struct FsFileStamp {
  uint32_t sizeM = 0;
  uint32_t dateM = 0;
  uint32_t generationM = 0;
  uint32_t tranCountM = 0;
  bool operator==(const FsFileStamp& o) const {
    return sizeM == o.sizeM && dateM == o.dateM && generationM == o.generationM && tranCountM == o.tranCountM;
  }
  bool operator!=(const FsFileStamp& o) const { return !(*this == o); }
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

  // All calls: REQUIRES a mounted volume (else 0x11022) and a live
  // transaction; fsid 0 answers errFsFileNotFound; a type other than tyAny
  // that the object does not have answers 0x11007. *fsid, *size and the
  // other outputs are zeroed first and set only on success.
  // A new empty object of `type`; *fsid is its new id. It has no reference:
  // Ref it (or name it) before commit, or the commit drops it again.
  static ZelStatus Create(TmTransaction* trans, uint8_t type, uint32_t* fsid);
  // A new plain file holding a copy of `size` bytes of data (inline up to
  // 452 bytes, else on new sectors); no reference, as for Create.
  static ZelStatus Put(TmTransaction* trans, const void* data, uint32_t size, uint32_t* fsid);
  // A new object of `type` with sectors for `size` bytes (contents
  // undefined until written); no reference, as for Create.
  static ZelStatus Allocate(TmTransaction* trans, uint8_t type, uint32_t size, uint32_t* fsid);
  // Reads up to `length` bytes from the start into the caller's buffer:
  // *bytesRead is what was copied, *size the object's size. A stream
  // answers 0x11007.
  // buffer may be null (length 0) to learn the size only.
  static ZelStatus Get(TmTransaction* trans, uint8_t type, uint32_t fsid, void* buffer,
                       uint32_t length, uint32_t* bytesRead, uint32_t* size);
  // Get of a plain file (tyFile).
  static ZelStatus GetFile(TmTransaction* trans, uint32_t fsid, void* buffer, uint32_t length,
                           uint32_t* bytesRead, uint32_t* size);
  // The whole of a plain file into out, sized to it (left as it is for an
  // empty file), through one activation for its size and its bytes.
  // REQUIRES: a file small enough for one block of out's pool.
  static ZelStatus GetFileBytes(TmTransaction* trans, uint32_t fsid, ZelByteString* out);
  // Get from `offset`; an offset at or past the size reads nothing.
  static ZelStatus GetPart(TmTransaction* trans, uint8_t type, uint32_t fsid, uint32_t offset,
                           void* buffer, uint32_t length, uint32_t* bytesRead, uint32_t* size);
  // Replaces the whole content with `size` bytes (on new sectors; the old
  // ones are freed in the transaction); the object's size becomes `size`.
  static ZelStatus Set(TmTransaction* trans, uint8_t type, uint32_t fsid, const void* data,
                       uint32_t size);
  // Writes into the sectors the object already has: REQUIRES offset a
  // multiple of 512 (else 0x10002) and offset+size inside them (else
  // 0x1101C, unless it all fits inline). The size becomes offset+size.
  static ZelStatus SetPart(TmTransaction* trans, uint8_t type, uint32_t fsid, uint32_t offset,
                           const void* data, uint32_t size);
  // *type is the object's type (tyFile..tyDb).
  static ZelStatus GetType(TmTransaction* trans, uint32_t fsid, uint8_t* type);
  // *count is the object's reference count as this transaction sees it.
  static ZelStatus GetRef(TmTransaction* trans, uint32_t fsid, uint32_t* count);
  // Adds a reference; a directory takes only one (0x11020).
  static ZelStatus Ref(TmTransaction* trans, uint32_t fsid);
  // Drops a reference (0x11021 at 0); an object left at 0 is deleted, and
  // its sectors freed, when the transaction commits.
  static ZelStatus Deref(TmTransaction* trans, uint32_t fsid);
  // *date is the node's modification date as stored.
  static ZelStatus GetModdate(TmTransaction* trans, uint32_t fsid, uint32_t* date);
  // The object's stamp as committed; *stable is false when this transaction
  // writes the object (its stamp then says nothing about what is stored).
  static ZelStatus GetStamp(TmTransaction* trans, uint32_t fsid, FsFileStamp* stamp, bool* stable);
  // Gives back a stream's sectors past its recorded records (keeping some
  // slack); REQUIRES a stream (else 0x11007).
  static ZelStatus Truncate(TmTransaction* trans, uint32_t fsid);
  // Drops the transaction's read-only activation of fsid early (frees its
  // memory); one activated for writing answers 0x10013 and stays.
  static ZelStatus Deactivate(TmTransaction* trans, uint32_t fsid);
  // A new object of the same type and content as fsid; *copy is its id,
  // without a reference (as for Create). 0x10012 when no copy buffer.
  static ZelStatus Copy(TmTransaction* trans, uint32_t fsid, uint32_t* copy);
};

// The format's first object: the root directory (fsid 1), an empty
// directory node page {size 4, leaf and root flags}, given its one
// reference, committed in its own transaction. REQUIRES: a freshly made
// and mounted volume; answers 0x1101B when fsid 1 is already taken.
ZelStatus FsCreateRootDirectory();
