#pragma once
// Pages that outlive their transaction. Every disk write of the volume but
// a stream's records in the media zone (of which nothing is kept), from any
// process, counts itself in a small shared table of write
// generations (one per group of 8 sectors, hashed); a process keeps copies
// of node pages and directory pages it has read (and the directory pages it
// wrote), each stamped with the generations of the sectors it came from, and uses a copy only while
// those are unchanged, so a copy is always what a read of the disk would
// answer now. The copies are private to the process (whose one thread uses
// the file system, as every process of the box does); the shared heap only
// holds the counters. A disk written by anything but this volume's
// partitions (a tool on the raw image while the volume is mounted) is not
// seen: repairs run with the volume down, and a new mount voids every copy.
//
// A process's own write leaves its other copies of the sectors' buckets
// standing when no other write began meanwhile (it only drops the copies of
// the sectors it wrote), so one busy process keeps what it has read. Node
// pages are read a stretch of the table at a time: of such a stretch the
// process keeps which slots still hold the empty page the volume was made
// with (a few bytes a slot), so the first look at a new node's slot most
// often reads nothing.
#include <cstdint>

class FsActive;
class FsVolumeGlobals;

constexpr int32_t kFsWriteGenBuckets = 128;
constexpr uint32_t kFsWriteGenShift = 3;  // 8 sectors a generation

// The shared part, embedded in the volume globals.
struct FsWriteGenTable {
  // Changes when the table is made: copies from an earlier heap are void.
  uint64_t epochM;
  // Writes begun and writes ended per bucket; they differ while one is in
  // flight.
  uint32_t aBegunM[kFsWriteGenBuckets];
  uint32_t aDoneM[kFsWriteGenBuckets];

  // A new epoch and every counter 0.
  void Init();
  // Around every disk write of volume sectors [sector, sector + sectors),
  // whatever its outcome: Begin before the transfer, End after it.
  // The writing process's copies of the buckets are told (FsPageCache).
  void Begin(uint32_t sector, uint32_t sectors);
  void End(uint32_t sector, uint32_t sectors);
};

namespace FsPageCache {

// Whether [sector, sector + sectors) lies wholly in the data of one media
// zone: stream records, of which no copy is ever kept. Such a write is not
// counted, so a recording voids no process's copies of node and directory
// pages and pays no shared counters.
bool NeverKept(uint32_t sector, uint32_t sectors);

// A stamp of one bucket, taken before a read; kNoStamp when a write to the
// bucket is in flight (such a read is used but never kept) or no volume.
constexpr uint64_t kNoStamp = ~uint64_t{0};
uint64_t Stamp(uint32_t sector);

// --- node pages (sectors read into the buffer cache) ---
// Copies the kept image of the sector to data (512 bytes) when it is
// current; *verified tells whether its check value was found good.
bool GetSector(uint32_t sector, uint8_t* data, bool* verified);
// Keeps an image just read from the disk, with the stamp taken before the
// read (nothing is kept for kNoStamp or when a write began since).
void PutSector(uint32_t sector, const uint8_t* data, uint64_t stamp);
// A sector GetSector did not answer: when it is a node page the process
// has not read with its stretch of the table, reads that stretch in one
// transfer and keeps what it learns; true when GetSector may answer now.
bool ReadAhead(uint32_t sector);
// The sector's image was checked good: the kept copy says so when it is
// the same image.
void NoteVerified(uint32_t sector, const uint8_t* data);

// --- directory pages (the content of an active directory file) ---
// Records a page holds at most (the smallest record is 8 bytes).
constexpr uint32_t kDirIndexMax = 1024;
// REQUIRES: dir activated in the caller's transaction (which keeps other
// transactions off it). Copies its kept page (size bytes, already
// validated) into page, and the offsets of its records into offsets
// (kDirIndexMax room) with their count, when it is current for the
// directory's node as just read; false otherwise.
bool GetDirPage(const FsActive* dir, uint8_t* page, uint32_t room, uint16_t* offsets,
                uint32_t* count);
// Stamps for dir's data sectors, taken before its page is read; false
// when it cannot be kept (inline, too fragmented, a write in flight).
struct DirStamps {
  static constexpr int32_t kMax = 6;
  int32_t countM = 0;
  uint32_t aBucketM[kMax];
  uint64_t aStampM[kMax];
};
bool StampDir(const FsActive* dir, DirStamps* stamps);
// Keeps a page read and validated under the stamps, with the offsets of
// its records.
void PutDirPage(const FsActive* dir, const uint8_t* page, uint32_t size, const uint16_t* offsets,
                uint32_t count, const DirStamps& stamps);

// Keeps the page this process has just written as dir's whole content
// (dir's runs and size already the new ones), with its records' offsets,
// when nothing but the process's own writes reached the sectors' buckets
// since its copies there were known; a later own write over the page's
// sectors drops it, as any other process's write to its buckets does.
void KeepWrittenDir(const FsActive* dir, const uint8_t* page, uint32_t size,
                    const uint16_t* offsets, uint32_t count);

// Forgets every copy of this process (tests; a volume shut down).
void Clear();

}  // namespace FsPageCache
