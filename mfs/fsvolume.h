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
  void InitGlobals();
  void GetGlobals();

  // --- header ---
  static bool HeaderSeemsValid(const FsVolumeHeader* hdr);
  ZelStatus Sync();
  ZelStatus SetCondition(int32_t kind);
  ZelStatus SetFingerprint(uint32_t fingerprint);
  ZelStatus SyncNodes();
  // The node table's batch reader, inside the gate (the volume scans use it).
  ZelStatus Scan(uint32_t* cursor, FsNode* buffer, uint32_t* count);
  // The fsid's home slot, with the table size that applies to it.
  uint32_t HomeSlot(uint32_t fsid) const;
  ZelStatus SyncLogs();
  // The walks over the transaction log at mount (tmlog.cpp): roll-forward
  // of committed transactions from the header's synced-through page (a
  // failed replay is the result, so the mount fails), and the traced dump.
  ZelStatus ProcessTransactionLog();
  ZelStatus DumpOldLog();
  // How full the transaction log is, 0..3 (defined with TmSystem).
  int32_t LogPressure();
  // Marks the on-disk header copies (kind 2 logs bad, 3 database, else
  // inconsistent); the live image is not touched.
  void PanicStop(int32_t kind);

  // --- ids ---
  uint32_t IdNext();
  void SetIdNext(uint32_t fsid);
  TranId NextTranId();
  void NoteTranId(TranId id);

  // --- sector routing (volume sectors) ---
  ZelStatus Read(uint32_t iPage, void* buffer, uint32_t bytes);
  ZelStatus Write(uint32_t iPage, const void* buffer, uint32_t bytes);
  ZelStatus Readv(uint32_t iPage, uint32_t cPage, const FsIovec* vector, int32_t entries,
                  int64_t timeout);
  ZelStatus Writev(uint32_t iPage, uint32_t cPage, const FsIovec* vector, int32_t entries,
                   int64_t timeout);
  FsDisk* FindDisk(uint32_t iPage, uint32_t* partPage, uint32_t* pagesLeft);
  FsZone* FindZone(uint32_t iPage);
  FsRegion* FindRegion(uint32_t iPage);
  void GetSpace(uint32_t* appTotal, uint32_t* appFree, uint32_t* mediaTotal, uint32_t* mediaFree);
  int32_t GetNodeAlert(uint32_t* countdown);
  void GetSmallIoCounts(uint32_t* reads, uint32_t* writes);

  // --- mount, format, added disks ---
  ZelStatus MountRegions(bool recovery);
  // Appends partitions for the blank-separated names: FsAttachDevices on
  // the first partition (defined in fsvolume.cpp).
  ZelStatus AttachDevices(FsInitParams* params, const char* names);
  ZelStatus CountPartitions(uint32_t* appTotal, uint32_t* mediaTotal);
  ZelStatus Make(FsInitParams* params, const char* names);
  ZelStatus AddDisk(FsInitParams* params, const char* names);

  // --- buffer cache: forwarders to the globals' FsBufferCache, defined in
  // fsvolume.cpp ---
  ZelStatus SearchOrMakeBuffer(uint32_t iPage, FsBuffer** buffer);
  FsBuffer* GetFreeBuffer(bool noWait);
  void ReleaseBuffer(FsBuffer* buffer);
  void FreeBuffer(FsBuffer* buffer);
  bool ScavengeBuffers();
  void FreeMemory();
  void ReportBuffers();

  FsVolumeGlobals* Globals() const { return pVolumeGlobalsG; }
  FsDisk* FirstDisk() const { return rootM; }
  uint32_t DebugFlags() const { return debugFlagsM; }

  // Fields.
  int32_t accessDepth;  // FsGimme nesting; 99999 while being built
  FsDisk* rootM;        // first partition
  uint32_t debugFlagsM;
  FsVolumeGlobals* pVolumeGlobalsG;

 private:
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
