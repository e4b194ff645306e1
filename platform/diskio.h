#pragma once
// The one seam between the file system's partitions and the host: vectored
// positioned reads and writes of 512-byte sectors on a box device.
//
// Device table: "KELU_DISKS" holds entries "boxname=hostpath" separated by
// ':', for example
//   KELU_DISKS=/dev/hda10=/path/a.img:/dev/hda11=/path/b.img
// A mapped name opens its host path (a sparse image file or a host block
// device) and behaves as a block device: its size query answers the image
// size in whole sectors. A name not in the table is an ordinary box path
// (KeluPath): a missing "/dev/hda12" is a missing device (ENOENT), a backing
// file is a plain file that is no block device. The table is read at each
// open, so a test may change it between opens.
//
// Faults for tests are per process and act on transfers through
// KeluDiskTransfer only (counting starts when armed):
//   - error on the k-th transfer (reads and writes counted, 1-based): EIO,
//     nothing moved;
//   - error on a sector: any transfer touching it fails with EIO, nothing
//     moved (optionally only on one box device name);
//   - power cut after N sector writes: the first N sectors reach the disk,
//     later writes are dropped but answered as done; reads go on;
//   - torn two-sector write: the k-th write of exactly two sectors writes
//     its first sector only, answers as done, and cuts the power;
//   - write trace: {device, sector, sectors} of every write asked for, in
//     order (dropped writes included, flagged).
// "KELU_DISK_FAULTS" arms the same faults in a process started by a test:
// comma-separated "transfer=K", "sector=S", "sectordev=NAME", "powercut=N",
// "torn=K", "trace=HOSTPATH" (one line "name sector count [dropped]" per write
// appended to the file).
#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

// Host path of a box device name through the table; "" when unmapped.
std::string KeluDiskMapped(const char* boxName);

// Opens a box device name (O_RDONLY or O_RDWR; O_CREAT is never added).
// Answers the descriptor, or -1 with errno. *device := 1 for a block device
// (a mapped name or a host block device), else 0. device may be null.
int32_t KeluDiskOpen(const char* boxName, int32_t flags, int32_t* device);
int32_t KeluDiskClose(int32_t fd);

// The size query of a block device (BLKGETSIZE): 0 and *sectors, or -1 with
// errno (ENOTTY for a descriptor that is no block device).
int32_t KeluDiskSectors(int32_t fd, uint32_t* sectors);

// ioctl on the descriptor; BLKGETSIZE (0x20001260 on the box) is served by
// KeluDiskSectors with an unsigned long result as the kernel gives it.
constexpr uint32_t kKeluBlkGetSize = 0x20001260;
int32_t KeluDiskIoctl(int32_t fd, uint32_t request, void* argument);

// Moves the vector to (write) or from (read) the device, starting at byte
// sector * 512, all entries in order. Answers the bytes moved, or -1 with
// errno. Short transfers happen only at the end of an image.
int64_t KeluDiskTransfer(int32_t fd, int32_t write, uint32_t sector, const struct iovec* vector,
                         int32_t entries);

// Flushes the device's data (fdatasync): 0 or -1 with errno.
int32_t KeluDiskSync(int32_t fd);

// --- fault injection (tests) ---
struct KeluDiskWrite {
  std::string device;  // box name the descriptor was opened with
  uint32_t sector;
  uint32_t sectors;
  bool dropped;  // after a power cut, or the torn second half
};

struct KeluDiskFaults {
  // Clears every fault, the counters and the trace; the power is on again.
  static void Reset();
  // Fails the k-th transfer from now and the count - 1 after it; 0 disarms.
  static void FailTransfer(uint32_t k, uint32_t count = 1);
  static void FailSector(uint32_t sector, const char* device = nullptr);
  static void PowerCutAfter(uint32_t sectorWrites);
  static void TearTwoSectorWrite(uint32_t k);
  static void Trace(bool on);

  static bool PowerIsCut();
  static uint32_t Transfers();     // transfers seen since Reset
  static uint32_t SectorsWritten();  // sectors that reached the disk
  static std::vector<KeluDiskWrite> WriteTrace();
};
