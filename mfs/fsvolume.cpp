// The mounted volume: finding the header, the mount sequence, Sync, ids,
// sector routing and the panic stop.
#include "mfs/fsvolume.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "mfs/fsbuffer.h"
#include "mfs/fslock.h"
#include "mfs/fslog.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsphysdisk.h"
#include "mfs/fsregion.h"
#include "mfs/fszone.h"
#include "mfs/tmlog.h"
#include "mfs/tmsystem.h"
#include "runtime/mempool.h"
#include "runtime/reboot.h"
#include "runtime/zellog.h"
#include "runtime/zelthread.h"

// The one volume of this process: Preamble sets it, and asserts that it was empty; the destructor
// clears it.
FsVolume* pVolumeG = nullptr;

namespace {

const char* CopyName(int copy) { return copy == 0 ? "primary" : "secondary"; }

// A 232-byte image on an address the disk layer accepts for any size.
struct alignas(8) HeaderImage {
  uint8_t bytes[kFsHeaderBytes];
};

}  // namespace

// --- building ---

void FsVolume::Preamble() {
  FsAssertText(pVolumeG == nullptr, "pVolumeG == (0)");
  pVolumeG = this;
  // The high depth makes an FsGimme taken while the volume is being built a nested one. Init puts
  // the depth back to 0 once the constructor has returned.
  accessDepth = 99999;
  debugFlagsM = MfsReadDebugFlags();
}

// The new object is not kept here because Preamble has already stored it in pVolumeG. It stays
// there even when the mount fails, so the returned status, not the pointer, tells whether the
// volume can be used.
ZelStatus FsVolume::Init(FsInitParams* params, const char* deviceName, FsDisk* firstDisk,
                         bool format, bool firstClient, int32_t repairLevel) {
  // A first disk that is already in error ends the mount before any volume object exists.
  if (firstDisk && firstDisk->Status() != kZelOk) return firstDisk->Status();
  ZelStatus status = kZelOk;
  if (format)
    new FsVolume(firstDisk, params, deviceName, &status);
  else
    new FsVolume(firstDisk, params, deviceName, &status, firstClient, repairLevel);
  if (pVolumeG) {
    FsAssertText(pVolumeG->pVolumeGlobalsG != nullptr, "pVolumeG->pVolumeGlobalsG != (0)");
    // At rest: the next FsGimme is the outermost one.
    pVolumeG->accessDepth = 0;
    if ((pVolumeG->debugFlagsM & kMfsDebugProtectHeap) && FsHeap()) {
      pVolumeG->pVolumeGlobalsG->nProtectCountM++;
      FsHeap()->SetReadOnly();
    }
  }
  return status;
}

FsVolume::FsVolume(FsDisk* disk, FsInitParams* params, const char*, ZelStatus* status,
                   bool firstClient, int32_t repairLevel)
    : accessDepth(0), rootM(disk), debugFlagsM(0), pVolumeGlobalsG(nullptr) {
  Preamble();
  *status = kZelOk;
  // The first client builds the globals and reads the header from disk into them. Later clients
  // attach to the globals and find the header there, so they do not search the disk.
  if (firstClient) {
    InitGlobals();
    ZelStatus found = FindHeader();
    if (found != kZelOk) {
      *status = found;
      return;
    }
  } else {
    GetGlobals();
  }
  *status = MountSequence(params, firstClient, repairLevel);
}

FsVolume::~FsVolume() {
  FsDisk* disk = rootM;
  // Detached before the disks are deleted, and each successor is fetched before its predecessor
  // goes.
  rootM = nullptr;
  while (disk) {
    FsDisk* next = disk->pNextM;
    delete disk;
    disk = next;
  }
  if (pVolumeG == this) pVolumeG = nullptr;
}

// --- the header ---

bool FsVolume::HeaderSeemsValid(const FsVolumeHeader* hdr) {
  // Checks the layout, not the CRC. The transaction log must start at sector 1, right behind the
  // header, and the system log must follow without a gap: a transaction log of 2048 sectors puts
  // the system log at 2049. Both must have a size, and the device names must begin with a
  // printable character.
  if (hdr->stateHighM != 0 || !FsIsStateFingerprint(hdr->fingerprintM)) return false;
  uint8_t c = static_cast<uint8_t>(hdr->devNamesM[0]);
  if (c < 0x20 || c > 0x7E) return false;
  if (hdr->tranLogStartM != 1 || hdr->tranLogSizeM == 0) return false;
  if (hdr->sysLogStartM != hdr->tranLogStartM + hdr->tranLogSizeM) return false;
  return hdr->sysLogSizeM != 0;
}

// Looks for a usable header in four phases of falling strictness: CRC and layout both good, layout
// good with a bad CRC, an image shifted within its sector, and last a good CRC with a known
// fingerprint but an odd layout. Both copies are tried in each phase, so a sound secondary wins
// over a damaged primary.
ZelStatus FsVolume::FindHeader() {
  FsVolumeHeader& hdr = pVolumeGlobalsG->hdrM;
  ZelStatus allocStatus = kZelOk;
  uint8_t* sector = static_cast<uint8_t*>(FsAlloc(512, &allocStatus));
  if (!sector) return allocStatus;
  // The primary is the first sector and the secondary the last. A disk of size 0 gives sector 0
  // twice, so the subtraction cannot wrap.
  const uint32_t where[2] = {0, rootM->Size() ? rootM->Size() - 1 : 0};
  bool taken = false;
  ZelStatus readStatus = kZelOk;
  for (int phase = 1; phase <= 4 && !taken; phase++) {
    for (int copy = 0; copy < 2 && !taken; copy++) {
      ZelStatus err = rootM->Read(where[copy], sector, 512);
      if (err != kZelOk) {
        MfsLog("Volume %s header: disk read failed!", CopyName(copy));
        readStatus = err;
      } else if (phase == 1 || phase == 4) {
        // Decoded straight into the shared header; a rejected candidate is overwritten by the next
        // one. After errFsNoHeader the contents mean nothing.
        hdr.Decode(sector);
        if (!FsCrcValid(sector, kFsHeaderBytes, kHdrCrc)) {
          MfsLog("The %s volume-header CRC is BAD!", CopyName(copy));
        } else if (phase == 1 && !HeaderSeemsValid(&hdr)) {
          MfsLog("The %s volume-header failed internal check!", CopyName(copy));
        } else if (FsIsStateFingerprint(hdr.fingerprintM)) {
          taken = true;
        } else {
          MfsLog("The %s volume-header has bad fingerprint!", CopyName(copy));
        }
      } else if (phase == 2) {
        hdr.Decode(sector);
        if (HeaderSeemsValid(&hdr)) {
          MfsLog("Using damaged %s volume-header!", CopyName(copy));
          // With its CRC bad, a header cannot vouch for a clean volume, so a normal mount has to
          // refuse it. The logs-bad state is left alone because it also keeps the logs from being
          // replayed.
          if (hdr.fingerprintM == kFsStateClean || hdr.fingerprintM == kFsStateDbInconsistent)
            hdr.fingerprintM = kFsStateInconsistent;
          taken = true;
        }
      } else {
        // Offset 0 was covered by the earlier phases. The last candidate starts at 276 and its 232
        // bytes end at 508, still inside the 512-byte sector.
        for (uint32_t off = 4; off <= 276; off += 4) {
          const uint8_t* c = sector + off;
          if (FsGet32(c) != 0 || !FsIsStateFingerprint(FsGet32(c + kHdrFingerprint)) ||
              memcmp(c + kHdrDevNames, "/dev", 4) != 0)
            continue;
          hdr.Decode(c);
          // Whatever state the shifted image claims, a normal mount must not accept it.
          hdr.fingerprintM = kFsStateInconsistent;
          MfsLog("Using misplaced %s volume-header, offset %d", CopyName(copy),
                 static_cast<int>(off));
          taken = true;
          break;
        }
      }
      if (!taken) MfsLog("Did not use %s volume-header during phase %d", CopyName(copy), phase);
    }
  }
  FsFree(sector);
  if (!taken) {
    MfsLog("Cannot find filesystem header - I Die Now");
    return errFsNoHeader;
  }
  // A copy was taken, so the other copy's read failure does not fail the mount.
  (void)readStatus;
  return kZelOk;
}

ZelStatus FsVolume::MountSequence(FsInitParams* params, bool firstClient, int32_t repairLevel) {
  FsVolumeHeader& hdr = pVolumeGlobalsG->hdrM;
  // The volume may ask for more streams than the caller did; the larger number is stored in the
  // caller's parameters before the devices are attached.
  if (params->maxStreamsM < hdr.maxStreamsM) params->maxStreamsM = hdr.maxStreamsM;
  AttachDevices(params, hdr.devNamesM);

  if (hdr.stateHighM != 0) return errFsBadState;
  // A normal mount goes on from the clean state alone. The repair levels pass the other known
  // states, and a fingerprint outside the four is refused at every level.
  switch (hdr.fingerprintM) {
    case kFsStateLogsBad:
      if (repairLevel == NORMAL_MOUNT) {
        fprintf(stderr, "Filesystem is inconsistent and the logs are bad - cannot mount!\n");
        return errFsNoHeader;
      }
      if (repairLevel == REPAIR_MOUNT) {
        fprintf(stderr, "Filesystem logs are bad - log roll-forward inhibited!\n");
        // Only the local level changes: it is what keeps ProcessTransactionLog from running
        // further down.
        repairLevel = REPAIR_MOUNT_NO_LOGS;
      }
      break;
    case kFsStateInconsistent:
      if (repairLevel == NORMAL_MOUNT) {
        fprintf(stderr, "Filesystem is inconsistent - cannot mount!\n");
        return errFsNoHeader;
      }
      break;
    case kFsStateDbInconsistent:
      if (repairLevel == NORMAL_MOUNT) {
        fprintf(stderr, "Database is inconsistent - cannot mount!\n");
        return errFsNoHeader;
      }
      break;
    case kFsStateClean:
      break;
    default:
      return errFsBadState;
  }
  // Later clients are done after attaching the devices and checking the state. Zones, logs, replay
  // and the mount record are the first client's work and must not be repeated.
  if (!firstClient) return kZelOk;

  // Every repair level reads the zone maps in recovery: the repair tool
  // must get past a bad map to mend it. A normal mount stops on one.
  ZelStatus status = MountRegions(repairLevel != NORMAL_MOUNT);
  if (status != kZelOk) return status;

  if (debugFlagsM & kMfsDebugDumpLog) DumpOldLog();
  // No return lies between here and the reset below, so a failed step cannot leave the flag set.
  pVolumeGlobalsG->fProcessingLogsM = 1;
  // --- logs (tmlog): both logs opened for appending.
  status = OpenLogs(repairLevel);
  // --- end of the log-opening steps.
  // --- node table (nodetable): (node region sectors) / 2 slots and the
  // node zones' fsid cutoffs, before any logged node is replayed.
  {
    // The table is mounted even when the logs did not open, but the logs' error is the one that
    // stays in status.
    ZelStatus tableStatus = FsNodeTable::MountTable(pVolumeGlobalsG);
    if (status == kZelOk) status = tableStatus;
  }
  // --- end of the node-table steps.
  // --- logs (tmlog): roll-forward, sync points, the mount record.
  if (status == kZelOk) {
    if (repairLevel == REPAIR_MOUNT_NO_LOGS)
      MfsLog("Transaction log recovery HAS BEEN BYPASSED!");
    else
      status = ProcessTransactionLog();
    if (status != kZelOk && repairLevel == REPAIR_MOUNT) {
      // The repair must get past a record that cannot be applied, or every
      // start meets it again: the log ends there, and the database, which
      // may miss what followed, is checked next.
      MfsLog("Transaction log cut at page %lu: 0x%x", static_cast<unsigned long>(logCutPageM),
             static_cast<unsigned>(status));
      ZelLog(0, prierr, "MFS", "Transaction log cut at page %lu: 0x%x",
             static_cast<unsigned long>(logCutPageM), static_cast<unsigned>(status));
      // Just a clean state is lowered; the other states already demand a repair and may say
      // something worse.
      if (hdr.stateHighM == 0 && hdr.fingerprintM == kFsStateClean)
        hdr.fingerprintM = kFsStateDbInconsistent;
      status = kZelOk;
    }
  }
  pVolumeGlobalsG->fProcessingLogsM = 0;
  // Set after the replay, because the logs may reuse what lies before the synced page.
  if (pVolumeGlobalsG->pTranLogM) pVolumeGlobalsG->pTranLogM->SetSyncedPage(hdr.tranLogSyncM);
  if (pVolumeGlobalsG->pSysLogM) pVolumeGlobalsG->pSysLogM->SetSyncedPage(hdr.sysLogSyncM);

  // Each first mount opens a new generation and starts its sequence at 1, so new transaction ids
  // do not repeat earlier ones: after (7, 512) comes (8, 1).
  hdr.tranGenerationM++;
  hdr.tranSequenceM = 1;
  // A repair mount ends here, without the mount record and the Sync below.
  if (status != kZelOk || repairLevel != NORMAL_MOUNT) return status;
  status = TmLogVolumeEvent(pVolumeGlobalsG->pTranLogM, tmLogMount);
  if (status == errFsLogOverflow) {
    // The box stopped with its log full: writing the replayed state back
    // frees the log, then the mount record fits.
    status = Sync();
    if (status == kZelOk) status = TmLogVolumeEvent(pVolumeGlobalsG->pTranLogM, tmLogMount);
  }
  // Runs even if the mount record could not be written; that earlier error is still the one
  // returned.
  ZelStatus synced = Sync();
  return status != kZelOk ? status : synced;
  // --- end of the log steps.
}

// Follows the chain of zone maps that starts in the header. Each zone, once loaded, names the
// place and dimensions of the next, and a map address of 0 ends the chain.
ZelStatus FsVolume::MountRegions(bool recovery) {
  FsGimme gimme;
  const FsVolumeHeader& hdr = pVolumeGlobalsG->hdrM;
  uint32_t map = hdr.zoneMapM, backup = hdr.zoneMapBackupM, mapSize = hdr.zoneMapSizeM;
  uint32_t nPage = hdr.zonePagesM, block = hdr.zoneBlockM;
  while (map != 0) {
    FsZone* zone = new (nPage, block, mapSize)
        FsZone(false, fsZoneNodes, map, backup, mapSize, 0, nPage, block, recovery);
    // The region is chosen by the owner the zone reports, not by the fsZoneNodes passed to the
    // constructor. A zone with another owner joins no region, but the chain is still followed
    // through it.
    switch (zone->Owner()) {
      case fsZoneNodes:
        pVolumeGlobalsG->nodeRegionM.Append(zone);
        break;
      case fsZoneApplication:
        pVolumeGlobalsG->appRegionM.Append(zone);
        break;
      case fsZoneMedia:
        pVolumeGlobalsG->mediaRegionM.Append(zone);
        break;
      default:
        break;
    }
    // Fatal in a normal mount; in recovery the zone is taken as it is.
    FsAssertText(zone->CheckConsistency() == kZelOk || recovery,
                 "pZone->CheckConsistency() == 0x00000000 || fRecovery");
    map = zone->NextIPageMap();
    backup = zone->NextIPageMapBackup();
    mapSize = zone->NextCPageMap();
    nPage = zone->NextNPage();
    block = zone->NextCPageBlock();
  }
  return kZelOk;
}

// The secondary is written after the primary has succeeded. If the first write fails, the last
// sector still has its earlier header for FindHeader to use.
ZelStatus FsVolume::WriteHeaderCopies(const uint8_t* image) {
  ZelStatus err = rootM->Write(0, image, kFsHeaderBytes);
  if (err == kZelOk) err = rootM->Write(rootM->Size() - 1, image, kFsHeaderBytes);
  return err;
}

// Writes the state back in a fixed order: nodes, regions, header, disk flush, and then the logs
// are told what they may reuse. Each step needs the one before it, because a log page must not be
// given up while the change it describes is not yet on disk.
ZelStatus FsVolume::Sync() {
  FsGimme gimme;
  FsVolumeGlobals* g = pVolumeGlobalsG;
  FsLockGuard lock(g->pAllocLockM);
  // A damaged header in memory must stop here, before it replaces the good copies on disk.
  FsAssertText(HeaderSeemsValid(&g->hdrM), "FsVolume::HeaderSeemsValid(&pVolumeGlobalsG->hdrM)");
  {
    ZelThread* self = ZelThread::Current();
    TmSystem* tm = TmSystem::Get();
    // A sync from another process is logged but still carried out.
    if (!self || (tm && tm->nDaemonPidM != ZelThread::CurrentPid()))
      ZelLog(0, prierr, "FsVolume", "Non-daemon Sync() by %d\n",
             self ? ZelThread::CurrentPid() : -1);
  }

  // The node table's commit hook first (node pages go out at commit).
  ZelStatus err = g->pNodeTableM ? g->pNodeTableM->Commit() : kZelOk;
  if (err == kZelOk) err = g->appRegionM.Sync();
  if (err == kZelOk) err = g->mediaRegionM.Sync();
  if (err == kZelOk) err = g->nodeRegionM.Sync();
  if (err == kZelOk) {
    // Stamped after the regions have been written, so the header names a log position whose
    // earlier changes are already out.
    if (g->pTranLogM) g->hdrM.tranLogSyncM = g->pTranLogM->CurrentPage();
    if (g->pSysLogM) g->hdrM.sysLogSyncM = g->pSysLogM->CurrentPage();
    FsVolumeHeader hdr = g->hdrM;
    HeaderImage image;
    hdr.EncodeSealed(image.bytes);
    // Decoded back from the sealed image, so the check below covers what will be written, and hdr
    // picks up the new CRC.
    hdr.Decode(image.bytes);
    FsAssertText(HeaderSeemsValid(&hdr), "FsVolume::HeaderSeemsValid(&hdr)");
    err = WriteHeaderCopies(image.bytes);
    FsAssertText(HeaderSeemsValid(&hdr), "FsVolume::HeaderSeemsValid(&hdr)");
    // The header copies must be flushed before SetSyncedPage lets the logs overwrite older pages;
    // a replay after a crash starts from what the disk holds.
    if (err == kZelOk) err = rootM->Sync();
    if (err == kZelOk) {
      g->hdrM.crcM = hdr.crcM;
      // The logs may reuse what lies before the pages just stamped.
      if (g->pTranLogM) g->pTranLogM->SetSyncedPage(hdr.tranLogSyncM);
      if (g->pSysLogM) g->pSysLogM->SetSyncedPage(hdr.sysLogSyncM);
      // Cleared on full success alone, so a failed sync stays pending.
      g->fSyncPendingM = 0;
    }
  }
  // Whatever happened above, the sync is recorded and the log forced.
  if (g->pTranLogM) {
    ZelStatus logged = TmLogVolumeEvent(g->pTranLogM, tmLogSync);
    if (logged == kZelOk) logged = g->pTranLogM->Sync();
    // The first error wins: a log failure is reported when the steps above went well.
    if (err == kZelOk) err = logged;
  }
  return err;
}

ZelStatus FsVolume::SetCondition(int32_t kind) {
  static const uint32_t kPrints[] = {kFsStateClean, kFsStateInconsistent, kFsStateLogsBad,
                                     kFsStateDbInconsistent};
  // Kinds 0 to 3 index the table above: 0 clean, 1 inconsistent, 2 logs bad, 3 database
  // inconsistent. Any other kind leaves the header as it is and just syncs.
  if (kind >= 0 && kind <= 3) {
    FsGimme gimme;
    pVolumeGlobalsG->hdrM.stateHighM = 0;
    pVolumeGlobalsG->hdrM.fingerprintM = kPrints[kind];
  }
  return Sync();
}

ZelStatus FsVolume::SetFingerprint(uint32_t fingerprint) {
  {
    // The inner block ends this FsGimme before Sync takes its own. The value is not checked here;
    // an unknown fingerprint fails the assertion at the start of Sync.
    FsGimme gimme;
    pVolumeGlobalsG->hdrM.fingerprintM = fingerprint;
  }
  return Sync();
}

// Commits the node table and flushes the disk without writing the header or a log record, so the
// synced log pages do not move.
ZelStatus FsVolume::SyncNodes() {
  FsGimme gimme;
  FsNodeTable* table = pVolumeGlobalsG->pNodeTableM;
  ZelStatus err = table ? table->Commit() : kZelOk;
  if (err == kZelOk) err = rootM->Sync();
  return err;
}

ZelStatus FsVolume::Scan(uint32_t* cursor, FsNode* buffer, uint32_t* count) {
  FsGimme gimme;
  FsNodeTable* table = pVolumeGlobalsG->pNodeTableM;
  // Without a node table the caller gets the same error code as for a scan that copied nothing.
  if (!table) return errFsNoNodesCopied;
  return table->GetNodes(cursor, buffer, count);
}

uint32_t FsVolume::HomeSlot(uint32_t fsid) const {
  FsNodeTable* table = pVolumeGlobalsG->pNodeTableM;
  return table ? table->HomeSlot(fsid) : 0;
}

ZelStatus FsVolume::SyncLogs() {
  FsVolumeGlobals* g = pVolumeGlobalsG;
  // The system log is forced after the transaction log, and just if that succeeded. A log that is
  // not open counts as done.
  ZelStatus err = g->pTranLogM ? g->pTranLogM->Sync() : kZelOk;
  if (err == kZelOk && g->pSysLogM) err = g->pSysLogM->Sync();
  return err;
}

// Marks the volume on disk so that the next normal mount refuses it. It works on the header read
// from disk, not the one in memory, and changes just the state words and the CRC. Kind 2 means
// logs bad, 3 database inconsistent, and any other value inconsistent.
void FsVolume::PanicStop(int32_t kind) {
  FsGimme gimme;
  ZelFatalWait(1);
  // Zeroed, so a failed read cannot leave a stale image that looks valid.
  HeaderImage image{};
  if (rootM->Read(0, image.bytes, kFsHeaderBytes) != kZelOk)
    fprintf(stderr, "Can't read filesystem label for panic-stop!\n");
  FsVolumeHeader hdr;
  hdr.Decode(image.bytes);
  if (HeaderSeemsValid(&hdr)) {
    FsPut32(image.bytes + kHdrStateHigh, 0);
    FsPut32(image.bytes + kHdrFingerprint, kind == 2   ? kFsStateLogsBad
                                           : kind == 3 ? kFsStateDbInconsistent
                                                       : kFsStateInconsistent);
    // Sealed again after the change; otherwise the copy would fail its CRC at the next mount and
    // phase 1 would pass it over.
    FsCrcSeal(image.bytes, kFsHeaderBytes, kHdrCrc);
    WriteHeaderCopies(image.bytes);
    fprintf(stderr, "Filesystem flagged as inconsistent!\n");
  } else {
    fprintf(stderr, "When panic-stopping, header on disk seems bad!\n");
  }
}

// --- ids ---

uint32_t FsVolume::IdNext() {
  FsGimme gimme;
  // Reading and raising the counter must be one step, or two callers could get the same id.
  FsLockGuard lock(pVolumeGlobalsG->pIdLockM);
  FsVolumeHeader& hdr = pVolumeGlobalsG->hdrM;
  // The last id given out is 0x7FFFFFFE, so ids stay positive when they are held in an int32_t.
  FsAssertText(hdr.idNextM != 0x7FFFFFFF, "pVolumeGlobalsG->hdrM.idNextM != 0x7FFFFFFF");
  return hdr.idNextM++;
}

void FsVolume::SetIdNext(uint32_t fsid) {
  FsGimme gimme;
  FsVolumeHeader& hdr = pVolumeGlobalsG->hdrM;
  // Moves the counter up and never down: with 100 next, noting fsid 150 makes it 151, while noting
  // 40 changes nothing.
  if (fsid >= hdr.idNextM) hdr.idNextM = fsid + 1;
}

TranId FsVolume::NextTranId() {
  FsGimme gimme;
  FsLockGuard lock(pVolumeGlobalsG->pIdLockM);
  FsVolumeHeader& hdr = pVolumeGlobalsG->hdrM;
  // The id is taken before the counter moves. After (5, 0xFFFFFFFF) the counter goes to (6, 0), so
  // a wrapped sequence does not repeat an id.
  TranId id{hdr.tranGenerationM, hdr.tranSequenceM};
  if (hdr.tranSequenceM == 0xFFFFFFFF) {
    hdr.tranGenerationM++;
    hdr.tranSequenceM = 0;
  } else {
    hdr.tranSequenceM++;
  }
  return id;
}

// Keeps new ids ahead of one already seen; an older id changes nothing. With the counter at (5,
// 10), noting (5, 12) leaves it at (5, 13).
void FsVolume::NoteTranId(TranId id) {
  FsGimme gimme;
  FsVolumeHeader& hdr = pVolumeGlobalsG->hdrM;
  if (id.generationM > hdr.tranGenerationM ||
      (id.generationM == hdr.tranGenerationM && id.tranCountM >= hdr.tranSequenceM)) {
    hdr.tranGenerationM = id.generationM;
    hdr.tranSequenceM = id.tranCountM;
    // The returned id is the one just noted and is dropped on purpose; the call is made for its
    // step forward, wrap included.
    NextTranId();
  }
}

uint32_t FsIdNext() { return pVolumeG->IdNext(); }
TranId FsNextTranId() { return pVolumeG->NextTranId(); }

// --- sector routing ---

FsDisk* FsVolume::FindDisk(uint32_t iPage, uint32_t* partPage, uint32_t* pagesLeft) {
  // The disks form one address space in list order. With disks of 1000 and 500 sectors, sector
  // 1200 is sector 200 of the second, with 300 left. Past the last disk the result is nullptr.
  for (FsDisk* d = rootM; d; d = d->pNextM) {
    if (iPage < d->sizeM) {
      if (partPage) *partPage = iPage;
      if (pagesLeft) *pagesLeft = d->sizeM - iPage;
      return d;
    }
    iPage -= d->sizeM;
  }
  return nullptr;
}

ZelStatus FsVolume::Read(uint32_t iPage, void* buffer, uint32_t bytes) {
  FsAssertText(FsStarted(), "Read");
  if (reinterpret_cast<uintptr_t>(buffer) & 3) return errFsBadAlignment;
  uint32_t part = 0, left = 0;
  FsDisk* d = FindDisk(iPage, &part, &left);
  if (!d) return errFsOutsideDisks;
  // Bytes are rounded up to sectors, so 513 bytes need 2. The sum is made in 64 bits because
  // adding 511 could wrap a large 32-bit count. A transfer must end on the disk it starts on; it
  // is refused, not split.
  if ((static_cast<uint64_t>(bytes) + 511) / 512 > left) return errFsPastPartition;
  return d->Read(part, buffer, bytes);
}

ZelStatus FsVolume::Write(uint32_t iPage, const void* buffer, uint32_t bytes) {
  FsAssertText(FsStarted(), "Write");
  if (reinterpret_cast<uintptr_t>(buffer) & 3) return errFsBadAlignment;
  uint32_t part = 0, left = 0;
  FsDisk* d = FindDisk(iPage, &part, &left);
  if (!d) return errFsOutsideDisks;
  // The same limit as in Read: a write that would run over the end of its disk is refused before
  // anything is written.
  if ((static_cast<uint64_t>(bytes) + 511) / 512 > left) return errFsPastPartition;
  return d->Write(part, buffer, bytes);
}

ZelStatus FsVolume::Readv(uint32_t iPage, uint32_t cPage, const FsIovec* vector, int32_t entries,
                          int64_t timeout) {
  FsAssertText(FsStarted(), "Readv");
  uint32_t part = 0, left = 0;
  FsDisk* d = FindDisk(iPage, &part, &left);
  if (!d) return errFsOutsideDisks;
  // The length is already in sectors here, so no rounding is needed. Unlike Read, the buffers'
  // alignment is not tested at this level.
  if (cPage > left) return errFsPastPartition;
  return d->Readv(part, cPage, vector, entries, timeout);
}

ZelStatus FsVolume::Writev(uint32_t iPage, uint32_t cPage, const FsIovec* vector, int32_t entries,
                           int64_t timeout) {
  FsAssertText(FsStarted(), "Writev");
  uint32_t part = 0, left = 0;
  FsDisk* d = FindDisk(iPage, &part, &left);
  if (!d) return errFsOutsideDisks;
  if (cPage > left) return errFsPastPartition;
  return d->Writev(part, cPage, vector, entries, timeout);
}

FsZone* FsVolume::FindZone(uint32_t iPage) {
  // Looks in the application region and then in the media region. A sector of a node zone is in
  // neither and ends in the assertion, so callers must pass application or media sectors.
  FsZone* z = pVolumeGlobalsG->appRegionM.FindZone(iPage);
  if (!z) z = pVolumeGlobalsG->mediaRegionM.FindZone(iPage);
  FsAssertText(z != nullptr, "FindZone");
  return z;
}

FsRegion* FsVolume::FindRegion(uint32_t iPage) {
  // Searches in the same order as FindZone, but returns the region that holds the zone.
  if (pVolumeGlobalsG->appRegionM.FindZone(iPage)) return &pVolumeGlobalsG->appRegionM;
  if (pVolumeGlobalsG->mediaRegionM.FindZone(iPage)) return &pVolumeGlobalsG->mediaRegionM;
  FsAssertText(false, "FindRegion");
  return nullptr;
}

void FsVolume::GetSpace(uint32_t* appTotal, uint32_t* appFree, uint32_t* mediaTotal,
                        uint32_t* mediaFree) {
  FsAssertText(FsStarted(), "GetSpace");
  // Held over all four readings, since the regions are part of the shared globals.
  FsGimme gimme;
  *appTotal = pVolumeGlobalsG->appRegionM.GetTotal();
  *appFree = pVolumeGlobalsG->appRegionM.GetFree();
  *mediaTotal = pVolumeGlobalsG->mediaRegionM.GetTotal();
  *mediaFree = pVolumeGlobalsG->mediaRegionM.GetFree();
}

int32_t FsVolume::GetNodeAlert(uint32_t* countdown) {
  FsGimme gimme;
  *countdown = pVolumeGlobalsG->nNodeAlertCountdownM;
  return pVolumeGlobalsG->nNodeAlertConditionM;
}

void FsVolume::GetSmallIoCounts(uint32_t* reads, uint32_t* writes) {
  *reads = pVolumeGlobalsG->nSmallReadsM;
  *writes = pVolumeGlobalsG->nSmallWritesM;
}

ZelStatus FsVolume::AttachDevices(FsInitParams* params, const char* names) {
  return FsAttachDevices(rootM, params, names);
}

// --- buffer cache ---

ZelStatus FsVolume::SearchOrMakeBuffer(uint32_t iPage, FsBuffer** buffer) {
  // This and the calls below pass straight on to the cache in the volume's globals, so the
  // processes attached to the volume work with one cache.
  return pVolumeGlobalsG->cacheM.SearchOrMakeBuffer(iPage, buffer);
}
FsBuffer* FsVolume::GetFreeBuffer(bool noWait) { return pVolumeGlobalsG->cacheM.GetFreeBuffer(noWait); }
void FsVolume::ReleaseBuffer(FsBuffer* buffer) { pVolumeGlobalsG->cacheM.ReleaseBuffer(buffer); }
void FsVolume::FreeBuffer(FsBuffer* buffer) { pVolumeGlobalsG->cacheM.FreeBuffer(buffer); }
bool FsVolume::ScavengeBuffers() { return pVolumeGlobalsG->cacheM.ScavengeBuffers(); }
void FsVolume::FreeMemory() { pVolumeGlobalsG->cacheM.FreeMemory(); }
void FsVolume::ReportBuffers() {}
