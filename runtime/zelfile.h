#pragma once
// Read-only files of any origin (a Unix file, a media-file-system file, an
// image-cache entry, a block of memory), loaded and cached the same way:
// each has a name, a size, sequential reads and an identity (hash, kind,
// comparison).
#include <cstdint>

#include "runtime/zelcore.h"
#include "runtime/zelstring.h"

class ZelFile : public ZelCore {
 public:
  enum : int32_t { kKindBase = 1, kKindUnix = 2, kKindFs = 3, kKindImageCache = 4 };

  ~ZelFile() override;

  // 1 when the file is now open.
  virtual int32_t Open() = 0;
  // Drops the contents; the file may be opened again.
  virtual void Close() = 0;
  // Copies min(n, size - position) bytes of the data block from the read
  // position and advances it; 0 when not open or without a data block.
  virtual int32_t Read(void* buffer, int32_t n);
  // 1 when not open or when the position is the size.
  virtual int32_t AtEnd();
  // The size when open, else 0.
  virtual int32_t Size();
  virtual uint32_t Hash() = 0;
  // UTF-8 form of the name.
  // Borrowed from the file.
  virtual const char* Name();
  // One of kKindBase..kKindImageCache.
  virtual int32_t Kind();
  // Orders two files of the same kind; 0 when both denote the same file.
  virtual int32_t Compare(ZelFile* other) = 0;

 protected:
  // REQUIRES: made by operator new (size, pool); the name is copied into the
  // same pool.
  ZelFile(const char* name, int32_t owner);

  int32_t nOpenM;
  int32_t nPositionM;
  int32_t nSizeM;
  const uint8_t* pDataM;  // contents of a file that is a block of memory
  ref<ZelString> nameM;
};

// A file named by a host path, read through its descriptor.
class UnixFile : public ZelFile {
 public:
  // REQUIRES: made by operator new (size, pool).
  explicit UnixFile(const char* path);
  // Closes an open file.
  ~UnixFile() override;

  // 0 when already open; else opens the path read-only and takes the size
  // from its status (a file that has none, or is too large for a 32-bit
  // size, does not count as open).
  int32_t Open() override;
  void Close() override;
  // Reads until n bytes have come, end of file (which sets the end flag) or
  // an error (printed under "UnixFile::Read"); the count read.
  int32_t Read(void* buffer, int32_t n) override;
  // The end-of-file flag when open, else 1.
  int32_t AtEnd() override;
  // Over the name's bytes: hash = byte xor (hash rotated left by one).
  uint32_t Hash() override;
  int32_t Kind() override;
  // REQUIRES: other is a UnixFile (assertion Compare). 0 when the names are
  // equal, else 1.
  int32_t Compare(ZelFile* other) override;

 private:
  int32_t nFdM;
  int32_t nEofM;
};
