#pragma once
// FsVolume: the process's view of the mounted media file system. Each
// process builds one (pVolumeG) over the shared globals; only the process
// that created the heap finds the header and mounts.
#include <cstdint>

#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fsvolheader.h"
#include "runtime/zelstatus.h"

class FsDisk;
class FsZone;
class FsRegion;
class FsBuffer;
struct FsNode;
struct FsIovec;

// {generation, count}; compared generation first.
struct TranId {
  uint32_t generationM;
  uint32_t tranCountM;
};

// Conditions of SetCondition.
enum : int32_t {
  kFsConditionClean = 0,
  kFsConditionInconsistent = 1,
  kFsConditionLogsBad = 2,
  kFsConditionDbInconsistent = 3,
};

class FsVolume {
 public:
  // Builds the process's volume: the format constructor when format is set,
  // else the mount constructor. A first disk that failed to build answers
  // its status at once.
  static ZelStatus Init(FsInitParams* params, const char* deviceName, FsDisk* firstDisk,
                        bool format, bool firstClient, int32_t repairLevel);
  // Mount: attach (firstClient false) or find the header and mount.
  FsVolume(FsDisk* disk, FsInitParams* params, const char* name, ZelStatus* status,
           bool firstClient, int32_t repairLevel);
  // Format: lays out a fresh volume over the partitions named by `name`.
  FsVolume(FsDisk* disk, FsInitParams* params, const char* name, ZelStatus* status);
  ~FsVolume();

  // --- globals ---
  // Makes the shared globals (locks, cache, name cache, dibs) in FsHeap()
  // and registers them. REQUIRES: the heap's creator, before any mount.
  void InitGlobals();
  // Finds the globals another process made; a missing or foreign record is
  // a file-system assertion.
  void GetGlobals();

  // --- header ---
  // Plausibility of a decoded header (state, names, log layout); the CRC
  // is the decoder's business.
  static bool HeaderSeemsValid(const FsVolumeHeader* hdr);
  // The volume's checkpoint: node table, zone maps, then both header copies
  // stamped with the logs' current pages, and a sync record in the log. Only
  // the daemon should call it (others are logged). 0 or the first failure.
  ZelStatus Sync();
  // Sets the header's state to kind (0..3, others leave it) and Syncs.
  ZelStatus SetCondition(int32_t kind);
  // Stores the raw fingerprint word and Syncs.
  ZelStatus SetFingerprint(uint32_t fingerprint);
  // Writes the node table's pending pages and syncs the first disk; the
  // header is not written.
  ZelStatus SyncNodes();
  // The node table's batch reader, inside the gate (the volume scans use it).
  // 0x11034 when nothing was copied or there is no table.
  ZelStatus Scan(uint32_t* cursor, FsNode* buffer, uint32_t* count);
  // The fsid's home slot, with the table size that applies to it.
  // No table answers 0.
  uint32_t HomeSlot(uint32_t fsid) const;
  // Forces both logs' pending pages to disk; 0 or the first failure.
  ZelStatus SyncLogs();
  // The walks over the transaction log at mount (tmlog.cpp): roll-forward
  // of committed transactions from the header's synced-through page (a
  // failed replay is the result, so the mount fails), and the traced dump.
  ZelStatus ProcessTransactionLog();
  ZelStatus DumpOldLog();
  // Where a roll-forward stopped on a record it could not apply, and why;
  // a repair mount goes on without the rest of the log (status 0: none).
  void NoteLogCut(uint32_t page, ZelStatus status) {
    logCutPageM = page;
    logCutStatusM = status;
  }
  uint32_t LogCutPage() const { return logCutPageM; }
  ZelStatus LogCutStatus() const { return logCutStatusM; }
  // How full the transaction log is, 0..3 (defined with TmSystem).
  int32_t LogPressure();
  // Marks the on-disk header copies (kind 2 logs bad, 3 database, else
  // inconsistent); the live image is not touched.
  // Waits a second first; a header that reads back bad is left as it is.
  void PanicStop(int32_t kind);

  // --- ids ---
  // Hands out the next fsid under the id lock (0x7FFFFFFF is an assertion).
  uint32_t IdNext();
  // Raises the next fsid past fsid (recovery); never lowers it.
  void SetIdNext(uint32_t fsid);
  // Hands out the next transaction id under the id lock.
  TranId NextTranId();
  // Moves the next transaction id past id (recovery); never back.
  void NoteTranId(TranId id);

  // --- sector routing (volume sectors) ---
  // Routes a transfer at a volume sector to its partition. REQUIRES: a
  // started file system and a buffer aligned to 4 (else 0x10003). Answers
  // 0x1102A outside every partition, 0x1102B past its end, else the disk's.
  ZelStatus Read(uint32_t iPage, void* buffer, uint32_t bytes);
  ZelStatus Write(uint32_t iPage, const void* buffer, uint32_t bytes);
  // Vectored forms for cPage sectors; the disk checks the vector.
  ZelStatus Readv(uint32_t iPage, uint32_t cPage, const FsIovec* vector, int32_t entries,
                  int64_t timeout);
  ZelStatus Writev(uint32_t iPage, uint32_t cPage, const FsIovec* vector, int32_t entries,
                   int64_t timeout);
  // The partition holding a volume sector (borrowed), or null past the
  // last; partPage and pagesLeft (either may be null) locate it there.
  FsDisk* FindDisk(uint32_t iPage, uint32_t* partPage, uint32_t* pagesLeft);
  // The application or media zone (region) holding a sector, borrowed; a
  // sector in neither is a file-system assertion.
  FsZone* FindZone(uint32_t iPage);
  FsRegion* FindRegion(uint32_t iPage);
  // Sector totals and free counts of both regions. REQUIRES: started.
  void GetSpace(uint32_t* appTotal, uint32_t* appFree, uint32_t* mediaTotal, uint32_t* mediaFree);
  // The node table's alert condition (0 green); *countdown the deletions
  // left before it clears.
  int32_t GetNodeAlert(uint32_t* countdown);
  // Counts of small transfers since the mount (read without a lock).
  void GetSmallIoCounts(uint32_t* reads, uint32_t* writes);

  // --- mount, format, added disks ---
  // Reads the chain of zone maps from the header into the three regions;
  // strictly (a broken buddy tree is an assertion) unless recovery.
  ZelStatus MountRegions(bool recovery);
  // Appends partitions for the blank-separated names: FsAttachDevices on
  // the first partition (defined in fsvolume.cpp).
  ZelStatus AttachDevices(FsInitParams* params, const char* names);
  // Stamps each partition's start and sums the even (application) and odd
  // (media) ones; an odd count other than one answers 0x1102D.
  ZelStatus CountPartitions(uint32_t* appTotal, uint32_t* mediaTotal);
  // Lays out a fresh header, zones, node table and logs over the named
  // partitions and Syncs. Overwrites whatever the partitions held; 0x11004
  // when they are too small for the layout.
  ZelStatus Make(FsInitParams* params, const char* names);
  // Grows a mounted two- or four-partition volume by the named pair(s);
  // 0x11036 for another layout, 0x11002 when the names do not fit or attach.
  ZelStatus AddDisk(FsInitParams* params, const char* names);

  // --- buffer cache: forwarders to the globals' FsBufferCache, defined in
  // fsvolume.cpp ---
  // fsbuffer.h states their contracts.
  ZelStatus SearchOrMakeBuffer(uint32_t iPage, FsBuffer** buffer);
  FsBuffer* GetFreeBuffer(bool noWait);
  void ReleaseBuffer(FsBuffer* buffer);
  void FreeBuffer(FsBuffer* buffer);
  bool ScavengeBuffers();
  void FreeMemory();
  void ReportBuffers();

  // Borrowed pointers: the shared globals, the first partition.
  FsVolumeGlobals* Globals() const { return pVolumeGlobalsG; }
  FsDisk* FirstDisk() const { return rootM; }
  uint32_t DebugFlags() const { return debugFlagsM; }

  // Fields.
  int32_t accessDepth;  // FsGimme nesting; 99999 while being built
  FsDisk* rootM;        // first partition
  uint32_t debugFlagsM;
  FsVolumeGlobals* pVolumeGlobalsG;

 private:
  uint32_t logCutPageM = 0;
  ZelStatus logCutStatusM = kZelOk;

  void Preamble();
  ZelStatus FindHeader();
  ZelStatus MountSequence(FsInitParams* params, bool firstClient, int32_t repairLevel);
  ZelStatus WriteHeaderCopies(const uint8_t* image);
  // Log steps (tmlog.cpp): the empty logs of a format; opening both logs
  // for appending at mount, re-making a damaged one where the repair level
  // allows it.
  ZelStatus MakeEmptyLogs();
  ZelStatus OpenLogs(int32_t repairLevel);
};

// The process's volume, or null.
extern FsVolume* pVolumeG;

// The plain forms on the process's volume.
uint32_t FsIdNext();
TranId FsNextTranId();
