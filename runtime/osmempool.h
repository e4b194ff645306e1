#pragma once
// The operating-system segments under the pools.
//
// A shared pool is a System V segment found through a small key file; the
// segment holds the pool's name in its first 32 bytes and the pool after it.
// A private pool is a System V segment of the private key, marked for removal
// as soon as it is attached, so it goes away with the last process that
// inherited it.
#include <cstdint>
#include <string>

#include "runtime/zelstatus.h"

class ZelMempool;

// Key file: three big-endian 32-bit words, the board's image.
struct ZelPoolKeyRecord {
  static constexpr uint32_t kBytes = 12;
  uint32_t address;  // where the segment is attached
  uint32_t size;     // segment size in bytes
  uint32_t key;      // System V key of the segment

  // Writes the 12-byte image into `out`.
  void Encode(uint8_t* out) const;
  // Reads the 12-byte image at `in`.
  static ZelPoolKeyRecord Decode(const uint8_t* in);
};

class ZelOsMempool {
 public:
  static constexpr uint32_t kMaxPoolSize = 0xfff000;
  static constexpr uint32_t kPageSize = 4096;
  // Bytes in front of a shared pool that hold its name.
  static constexpr uint32_t kNameBytes = 32;
  static constexpr uint32_t kKeyBase = 0x53000000;
  // Keys tried from a key file's own before its creation gives up.
  static constexpr int kKeyProbes = 64;

  // Makes the segment of a pool. *address is the wanted attach address of the
  // segment (null: the system chooses) and becomes the pool's address;
  // *usableSize the bytes the pool may use from there.
  // errZelSegmentInUse, errZelSegmentCreate or errZelKeyFile on failure.
  static ZelStatus Allocate(const char* name, uint32_t size, int32_t forced, void** address,
                            uint32_t* usableSize, int32_t shared);

  // Creates the segment of the key file `path` and attaches it at *address
  // (null: the system chooses), which becomes the attach address. `name`,
  // when given, is the pool the segment belongs to: a forced creation removes
  // an unused old segment only when it holds that name, and a segment of
  // another name under the key file's key sends the pool to the next free
  // key (the key file records the key taken).
  // This pool's old segment in use, or unused without forced, or no free
  // key, is errZelSegmentInUse.
  static ZelStatus CreateSharedMemoryFile(const char* path, int32_t forced, uint32_t size,
                                          void** address, const char* name = nullptr);

  // Attaches the existing segment of the key file at *address, or at the
  // recorded address when *address is null; *address becomes the attach
  // address and *size the segment size.
  // errZelKeyFile for a missing or bad key file, errZelNoSegment.
  static ZelStatus AttachSharedMemoryFile(const char* path, void** address, uint32_t* size);

  // Detaches the pool's segment; the last user of a shared segment also
  // removes it and unlinks its key file.
  static void Release(const char* name, ZelMempool* pool);

  // "ZEL_POOL_DIR" (else "/var/tmp/") + "ZEL_POOL_PREFIX" + name + ".mpkey".
  static std::string KeyFilePath(const char* name);
  // The key a key file records; the key of its inode when the record is
  // damaged. errZelKeyFile when there is no file.
  static ZelStatus KeyOfKeyFile(const std::string& path, uint32_t* key);
  // The first key a key file's pool tries: 0x53000000 | the low 24 bits of
  // its inode.
  static uint32_t KeyOfInode(uint64_t inode) {
    return kKeyBase | static_cast<uint32_t>(inode & 0xffffff);
  }
};
