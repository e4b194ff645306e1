#pragma once
// Partitions of a volume: a disk partition device (FsPhysDisk) moved in
// whole sectors through the disk seam, or a partition emulated on an
// ordinary file (FsPseudoDisk). Sector numbers are the partition's own.
// Partition objects are per process (plain new); only their counters and the
// panic stop they honour live in the shared globals.
#include <cstdint>

#include "runtime/zelstatus.h"

struct FsInitParams;
class FsLock;
class FsVolume;

// Statuses of this layer.
enum : ZelStatus {
  errFsOddVector = 1,            // a vector entry with an odd address or length
  errFsPhysShort = 0x11029,      // the device moved another count than asked
  errFsNoDevice = 0x11001,       // pseudo-disk without an open file
  errFsDiskIo = 0x10101,         // pseudo-disk transfer or sync failure; base Ioctl
  errFsDiskSeek = 0x10103,       // pseudo-disk seek failure
  errFsDiskEof = 0x1101C,        // pseudo-disk read reached the end of the file
  errFsAttachDevice = 0x11002,   // bad partition name, or a partition that cannot be built
};

constexpr uint32_t kFsSectorBytes = 512;
// Transfers of fewer sectors than this count as small in the globals.
constexpr uint32_t kFsSmallIoSectors = 128;
// Time-out in microseconds that means none.
constexpr int64_t kFsNoTimeout = 0x7FFFFFFFFFFFFFFFLL;
// The largest time value (nanoseconds): no time-out.
constexpr int64_t kFsForever = 0x7FFFFFFFFFFFFFFFLL;

// The unit of every vector transfer of the file system.
struct FsIovec {
  void* address;
  uint32_t length;  // bytes
};

// The request the board's raw sector calls take: sector, count, time-out.
// Encoded big-endian for the record; the seam takes the fields directly.
struct FsRawRequest {
  uint32_t sector;
  uint32_t sectors;
  int64_t timeoutUs;
};

// Geometry of a partition: the size is sectors per track x heads x cylinders.
struct FsGeometry {
  uint32_t sectorsPerTrack;
  uint32_t bands;  // always 1
  struct Band {
    uint32_t heads;
    uint32_t cylinders;
  } band[2];  // only the first is used
};

// Base of FsDisk: the status a constructor failed with, 0 when built.
class FsStatus {
 public:
  FsStatus() : statusM(0) {}
  ZelStatus Status() const { return statusM; }
  ZelStatus statusM;
};

class FsDisk : public FsStatus {
 public:
  FsDisk() = default;
  virtual ~FsDisk();
  FsDisk(const FsDisk&) = delete;
  FsDisk& operator=(const FsDisk&) = delete;

  // Any number of bytes from a sector boundary.
  virtual ZelStatus Read(uint32_t sector, void* buffer, uint32_t bytes) = 0;
  virtual ZelStatus Write(uint32_t sector, const void* buffer, uint32_t bytes) = 0;
  // sectors x 512 bytes spread over the vector (padded up to whole sectors
  // by a physical partition). timeout: nanoseconds, kFsForever for none.
  virtual ZelStatus Readv(uint32_t sector, uint32_t sectors, const FsIovec* vector, int32_t entries,
                          int64_t timeout) = 0;
  virtual ZelStatus Writev(uint32_t sector, uint32_t sectors, const FsIovec* vector,
                           int32_t entries, int64_t timeout) = 0;
  virtual ZelStatus Sync() = 0;
  // Base: 0x10101.
  virtual ZelStatus Ioctl(uint32_t request, void* argument);

  uint32_t Size() const { return sizeM; }
  uint32_t Start() const { return startM; }
  FsDisk* Next() const { return pNextM; }
  const char* Name() const { return nameM; }
  const FsGeometry& Geometry() const { return geometryM; }

  uint32_t sizeM = 0;     // sectors
  uint32_t startM = 0;    // volume sector where the partition begins
  FsGeometry geometryM = {0, 1, {{0, 0}, {0, 0}}};
  FsDisk* pNextM = nullptr;
  char* nameM = nullptr;  // heap copy, owned
};

class FsPhysDisk : public FsDisk {
 public:
  // Opens the device read-write; an unopenable device or a failing size
  // query is a file-system assertion. params may be null (defaults 16/64).
  FsPhysDisk(const FsInitParams* params, const char* name);
  ~FsPhysDisk() override;

  ZelStatus Read(uint32_t sector, void* buffer, uint32_t bytes) override;
  ZelStatus Write(uint32_t sector, const void* buffer, uint32_t bytes) override;
  ZelStatus Readv(uint32_t sector, uint32_t sectors, const FsIovec* vector, int32_t entries,
                  int64_t timeout) override;
  ZelStatus Writev(uint32_t sector, uint32_t sectors, const FsIovec* vector, int32_t entries,
                   int64_t timeout) override;
  ZelStatus Sync() override { return 0; }
  ZelStatus Ioctl(uint32_t request, void* argument) override;

  int32_t hDeviceM = -1;

 private:
  ZelStatus Transfer(int32_t write, uint32_t sector, uint32_t sectors, const FsIovec* vector,
                     int32_t entries, int64_t timeout);
  ZelStatus Single(int32_t write, uint32_t sector, void* buffer, uint32_t bytes);
};

class FsPseudoDisk : public FsDisk {
 public:
  // Opens the existing file read-write (never creates it); a failure is
  // kept as the status (FsStatusFromErrno (errno, 0x11001)).
  FsPseudoDisk(const char* name, const FsGeometry& geometry);
  ~FsPseudoDisk() override;

  ZelStatus Read(uint32_t sector, void* buffer, uint32_t bytes) override;
  ZelStatus Write(uint32_t sector, const void* buffer, uint32_t bytes) override;
  ZelStatus Readv(uint32_t sector, uint32_t sectors, const FsIovec* vector, int32_t entries,
                  int64_t timeout) override;
  ZelStatus Writev(uint32_t sector, uint32_t sectors, const FsIovec* vector, int32_t entries,
                   int64_t timeout) override;
  ZelStatus Sync() override;
  ZelStatus Seek(uint32_t sector);

  int32_t hFileM = -1;
  FsLock* pLockM = nullptr;

 private:
  ZelStatus Vector(int32_t write, uint32_t sector, uint32_t sectors, const FsIovec* vector,
                   int32_t entries);
  void Lock();
  void Unlock();
};

// The first partition from "MFS_DEVICE": a physical partition for a block
// device, else a pseudo-disk. *physical := 1 or 0. Null when the name cannot
// be opened at all.
FsDisk* FsMakeDisk(const char* name, const FsInitParams* params, int32_t* physical);
// Sectors of the named device or file (partial last sector dropped), -1 when
// it cannot be opened or examined.
int32_t FsProbeDevice(const char* name, int32_t* physical);
ZelStatus FsStatusFromErrno(int32_t error, ZelStatus fallback);

// Waits while another process holds the panic stop (60 ticks between looks).
void FsWaitPanicStop();

// Appends a physical partition for every name of the blank-separated list
// after the last partition of the list that starts at first (the body of
// FsVolume::AttachDevices, which fsvolume.h declares). While only the first
// partition is attached, the first name stands for it and is skipped.
// A name of 32 characters or more, or a partition that cannot be built:
// 0x11002.
ZelStatus FsAttachDevices(FsDisk* first, const FsInitParams* params, const char* names);
