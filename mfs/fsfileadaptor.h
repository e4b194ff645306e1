#pragma once
// MfsFile: a media-file-system file read through the runtime's file
// interface, by fsid. Open copies the whole file into one chunk of the
// object's pool; reads then work on that copy.
#include <cstdint>

#include "runtime/zelfile.h"

class MfsFile : public ZelFile {
 public:
  // REQUIRES: made by operator new (size, pool). The name is "FsId:%ld".
  explicit MfsFile(uint32_t fsid);
  // Closes an open file.
  ~MfsFile() override;

  // 0 when already open or the file cannot be read; 1 when opened now.
  // REQUIRES: no transaction in the calling thread (it runs its own).
  int32_t Open() override;
  // Frees the copy; reads of a closed file see no data.
  void Close() override;
  uint32_t Hash() override { return fsidM; }
  int32_t Kind() override { return kKindFs; }
  // REQUIRES: other is an MfsFile (assertion Compare). This fsid minus the
  // other's.
  int32_t Compare(ZelFile* other) override;

  uint32_t FsId() const { return fsidM; }

  // An open MfsFile (in the current pool) for the file a path names; null
  // when the path names nothing or a directory, or the file cannot be read.
  // REQUIRES: no transaction in the calling thread.
  // The caller holds the returned counted reference.
  static ref<MfsFile> OpenByPath(const char* path);

 private:
  uint8_t* pChunkM;
  uint32_t fsidM;
};
