#pragma once
// MfsUnpacker: a media-file-system file read as a byte stream through one
// 4096-byte page, so a reader that seeks back a little costs no read. Each
// read runs in the calling thread's transaction, or in one of its own that
// is committed at once.
#include <cstdint>

#include "runtime/packer.h"

class ZelMempool;

class MfsUnpacker : public Unpacker {
 public:
  static constexpr uint32_t kPageBytes = 4096;

  // Takes the page from the pool and reads the file's size; no page or a
  // failed size read sets the failed flag.
  MfsUnpacker(ZelMempool* pool, uint32_t fsid);
  // Returns the page to the pool.
  ~MfsUnpacker() override;
  MfsUnpacker(const MfsUnpacker&) = delete;
  MfsUnpacker& operator=(const MfsUnpacker&) = delete;

  // Past the end: 0 and the flag.
  uint8_t GetByte() override;
  // More than the file holds: the flag, the buffer zero-filled, the
  // position unchanged. A page that cannot be read also sets the flag.
  void GetBytes(void* buffer, uint32_t length) override;
  // File size less position, unsigned (a seek past the end wraps).
  uint32_t SRemaining() override;
  // No bound test.
  void Seek(uint32_t offset) override;
  uint32_t Tell() override;

  uint32_t FileSize() const { return sFileM; }

 private:
  void LoadPage();

  ZelMempool* pPoolM;
  uint32_t fsidM;
  uint8_t* pPageM;
  uint32_t nPageBaseM;
  uint32_t sFileM;
  uint32_t nPosM;
};
