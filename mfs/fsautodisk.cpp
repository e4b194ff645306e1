// Laying out a fresh volume over its partitions, and adding a media pair.
#include "mfs/fsautodisk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mfs/fsinit.h"
#include "mfs/fsglobals.h"
#include "mfs/fslock.h"
#include "mfs/fslog.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsphysdisk.h"
#include "mfs/fsregion.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"

namespace {

// Lays out a volume as zones over a chain of partitions, either afresh or by adding pairs to an
// existing one. The format constructor hands over to Make, which attaches the devices, numbers the
// partitions, places the two logs and then picks the one-disk or the paired layout by whether
// there is any media partition. Both layouts work in 64-bit sector numbers and pass a shared
// `last` pointer along, so each new zone joins its region and the map chain together. AddDisk
// reuses the partition numbering but adds media zones only. The header is filled in along the way
// and Sync comes last.
FsZone* MakeZone(FsZoneOwner owner, uint32_t map, uint32_t backup, uint32_t mapSize,
                 uint32_t first, uint32_t nPage, uint32_t block) {
  return new (nPage, block, mapSize)
      FsZone(true, owner, map, backup, mapSize, first, nPage, block, false);
}

FsRegion* RegionOf(FsVolumeGlobals* g, FsZoneOwner owner) {
  switch (owner) {
    case fsZoneNodes:
      return &g->nodeRegionM;
    case fsZoneApplication:
      return &g->appRegionM;
    // Any owner other than nodes or application lands in the media region.
    default:
      return &g->mediaRegionM;
  }
}

// Appends the zone to its region and to the map chain after `*last`.
void Place(FsVolumeGlobals* g, FsZone* zone, FsZone** last) {
  RegionOf(g, zone->Owner())->Append(zone);
  // The first zone placed has no predecessor; the layouts record its map in the header's zoneMapM,
  // so the chain starts there. Changing which zone is placed first means changing those header
  // fields too.
  if (*last) (*last)->SetNext(zone);
  *last = zone;
}

// The blank-separated names with single blanks.
std::string JoinNames(const char* names) {
  std::string out;
  const char* p = names;
  while (p && *p) {
    while (*p == ' ') p++;
    const char* start = p;
    while (*p && *p != ' ') p++;
    // Trailing blanks leave an empty run here, which must not add a separator: " a  b " gives "a
    // b". Null or blank input gives an empty string.
    if (p > start) {
      if (!out.empty()) out += ' ';
      out.append(start, p - start);
    }
  }
  return out;
}

// The header fields a fresh volume starts with, after the devices are attached.
void StartHeader(FsVolumeHeader& hdr, const FsGeometry& geo) {
  hdr.stateHighM = 0;
  hdr.fingerprintM = kFsStateClean;
  hdr.geometryM[0] = geo.sectorsPerTrack;
  hdr.geometryM[1] = geo.bands;
  hdr.geometryM[2] = geo.band[0].heads;
  hdr.geometryM[3] = geo.band[0].cylinders;
  hdr.idNextM = 1;
  hdr.tranGenerationM = 1;
  hdr.tranSequenceM = 1;
}

// The device names as the header keeps them: cut to fit, zero-filled.
void SetDevNames(FsVolumeHeader& hdr, const char* names) {
  size_t length = names ? strlen(names) : 0;
  if (length > kFsDevNamesBytes - 1) {
    MfsTrace("Filesystem name path exceeds %d characters", static_cast<int>(kFsDevNamesBytes - 1));
    length = kFsDevNamesBytes - 1;
  }
  // Clearing the whole field first also supplies the terminator, since at most kFsDevNamesBytes -
  // 1 characters are copied over it.
  memset(hdr.devNamesM, 0, sizeof hdr.devNamesM);
  if (length) memcpy(hdr.devNamesM, names, length);
}

// One disk: the application, media and node zones after the logs (which
// end before sector `d`), for a node table of E slots.
ZelStatus LayoutOneDisk(FsVolumeGlobals* g, const FsInitParams* params, uint64_t d, uint64_t E,
                        uint32_t total, FsZone** last) {
  FsVolumeHeader& hdr = g->hdrM;
  const uint64_t A = params->appSizeM, bA = params->appBlockM, bM = params->firstMediaBlockM;
  const uint64_t o = 2 * E;
  // The zero checks come first because A % bA and the later division by bM need nonzero divisors.
  // The application size must be a whole number of its blocks; it is refused, not rounded.
  if (A == 0 || bA == 0 || bM == 0 || A % bA != 0) return errFsMediaTooSmall;
  const uint64_t l = FsZone::MapSize(static_cast<uint32_t>(A), static_cast<uint32_t>(bA));
  // On disk the order is node map (one sector at d), node pages (two per slot), application map,
  // media map, application pages, media pages. With d = 100 and E = 1024 the node pages fill 101
  // to 2148 and the application map starts at t = 2149.
  const uint64_t t = d + 1 + o;
  // Keeps the unsigned subtraction on the next line from wrapping. The extra 1 leaves the last
  // sector of the disk outside the zones.
  if (t + l + A + 1 > total) return errFsMediaTooSmall;
  const uint64_t u = total - (t + l) - A - 1;
  // The media map is sized for at least minMediaSizeM, even when less space is left, so it can
  // take more sectors than this media zone needs. The v > u test then protects u - v.
  const uint64_t sized = u > params->minMediaSizeM ? u : params->minMediaSizeM;
  const uint64_t v = FsZone::MapSize(static_cast<uint32_t>(sized), static_cast<uint32_t>(bM));
  if (v > u) return errFsMediaTooSmall;
  const uint64_t M = ((u - v) / bM) * bM;
  const uint64_t s = t + l + v;
  if (M < bM) return errFsMediaTooSmall;
  FsZone* app = MakeZone(fsZoneApplication, t, 0, l, s, A, bA);
  FsZone* media = MakeZone(fsZoneMedia, t + l, 0, v, s + A, M, bM);
  FsZone* node = MakeZone(fsZoneNodes, d, 0, 1, d + 1, o, o);
  Place(g, app, last);
  Place(g, media, last);
  Place(g, node, last);
  hdr.zoneMapM = t;
  hdr.zoneMapBackupM = 0;
  hdr.zoneMapSizeM = l;
  hdr.zonePagesM = A;
  hdr.zoneBlockM = bA;
  return kZelOk;
}

// The node slots of a pair's node zone, taken from the `*R` still to place.
uint64_t PairNodeSlots(const FsInitParams* params, const FsDisk* P, bool first, bool lastPair, uint64_t E,
                       uint32_t appTotal, uint64_t* R) {
  uint64_t n;
  if (params->allNodesOnFirstPairM)
    n = first ? *R : 0;
  else if (lastPair)
    n = *R;
  else
    n = (E * ((100ull * P->sizeM) / appTotal) / 100) & ~63ull;
  if (n > *R) n = *R;
  *R -= n;
  return n;
}

// One application/media pair: its node zone of n slots (if any), the
// media zone over the second partition, the application zone after them.
ZelStatus LayoutPair(FsVolumeGlobals* g, const FsInitParams* params, FsDisk* P, bool first, uint64_t d,
                     uint64_t n, FsZone** last) {
  FsVolumeHeader& hdr = g->hdrM;
  FsDisk* Q = P->pNextM;
  uint64_t S = first ? d : P->startM;
  // The first pair starts behind the logs and leaves its partition's last sector unused; later
  // pairs use the whole partition. LayoutPairs has already checked that sizeM is at least d + 1,
  // so this cannot wrap.
  uint64_t N = first ? P->sizeM - d - 1 : P->sizeM;
  if (N < 2) return errFsMediaTooSmall;
  uint64_t B = S + N - 1;
  // The sectors S and B are set aside for the node map and its backup, even when the pair gets no
  // nodes. From here on N is the number of free sectors from f up to, but not including, B, and
  // each step below must move all three together. With d = 100, sizeM = 10000 and n = 1024, B is
  // 9998, and after the node zone f is 2149 and N is 7849.
  N -= 2;
  uint64_t f = S + 1;
  if (n > 0) {
    if (2 * n > N) return errFsMediaTooSmall;
    FsZone* node = MakeZone(fsZoneNodes, S, B, 1, f, 2 * n, 2 * n);
    Place(g, node, last);
    if (first) {
      hdr.zoneMapM = S;
      hdr.zoneMapBackupM = B;
      hdr.zoneMapSizeM = 1;
      hdr.zonePagesM = 2 * n;
      hdr.zoneBlockM = 2 * n;
    }
    f += 2 * n;
    N -= 2 * n;
  }
  const uint64_t b = first ? params->firstMediaBlockM : params->laterMediaBlockM;
  if (b == 0) return errFsMediaTooSmall;
  // Media pages fill the second partition in whole blocks, and the remainder is unused. Only the
  // map and its backup take room on the first partition.
  const uint64_t M = (Q->sizeM / b) * b;
  if (M == 0) return errFsMediaTooSmall;
  const uint64_t m = FsZone::MapSize(static_cast<uint32_t>(M), static_cast<uint32_t>(b));
  if (2 * m > N) return errFsMediaTooSmall;
  B -= m;
  FsZone* media = MakeZone(fsZoneMedia, f, B, m, Q->startM, M, b);
  Place(g, media, last);
  f += m;
  N -= 2 * m;
  // A pair without node slots gets no application zone either; its first partition then carries
  // just the media maps.
  if (n > 0) {
    const uint64_t bA = params->appBlockM;
    if (bA == 0) return errFsMediaTooSmall;
    // The map is sized for all of N, although the maps themselves take part of it, so it covers
    // the smaller K as well.
    const uint64_t a = FsZone::MapSize(static_cast<uint32_t>(N), static_cast<uint32_t>(bA));
    if (2 * a > N) return errFsMediaTooSmall;
    const uint64_t K = ((N - 2 * a) / bA) * bA;
    if (K == 0) return errFsMediaTooSmall;
    FsZone* app = MakeZone(fsZoneApplication, f, B - a, a, f + a, K, bA);
    Place(g, app, last);
  }
  return kZelOk;
}

// Partition pairs: each gets its share of the E node slots.
ZelStatus LayoutPairs(FsVolumeGlobals* g, FsDisk* root, const FsInitParams* params, uint64_t d, uint64_t E,
                      uint32_t appTotal, FsZone** last) {
  uint64_t R = E;
  bool first = true;
  for (FsDisk* P = root; P && P->pNextM; P = P->pNextM->pNextM, first = false) {
    FsDisk* Q = P->pNextM;
    const bool lastPair = Q->pNextM == nullptr;
    // Must precede LayoutPair, which subtracts d + 1 from this size without a sign.
    if (first && P->sizeM < d + 1) return errFsMediaTooSmall;
    const uint64_t n = PairNodeSlots(params, P, first, lastPair, E, appTotal, &R);
    // The header's first zone is the first pair's node zone.
    if (first && n == 0) return errFsMediaTooSmall;
    ZelStatus status = LayoutPair(g, params, P, first, d, n, last);
    if (status != kZelOk) return status;
  }
  return kZelOk;
}

}  // namespace

uint32_t FsNodeTableSlots(uint32_t nodesWanted) {
  // 3000 gives 4096, 4096 stays as it is, and 0x80000005 loses its top bit and gives 8.
  uint32_t v = nodesWanted & 0x7FFFFFFF;
  if (v == 0) return 0;
  if (v > 0x40000000) return 0x80000000;
  uint32_t e = 1;
  while (e < v) e <<= 1;
  return e;
}

// Besides the totals, this sets each disk's startM to the sum of the sizes before it, which the
// pair layout and AddDisk rely on. Partitions alternate between application and media, beginning
// with application.
ZelStatus FsVolume::CountPartitions(uint32_t* appTotal, uint32_t* mediaTotal) {
  *appTotal = 0;
  *mediaTotal = 0;
  uint32_t start = 0, index = 0;
  for (FsDisk* d = rootM; d; d = d->pNextM, index++) {
    d->startM = start;
    start += d->sizeM;
    if (index % 2 == 0)
      *appTotal += d->sizeM;
    else
      *mediaTotal += d->sizeM;
  }
  // A single partition is allowed: it counts as application space and leaves mediaTotal at 0,
  // which makes Make choose the one-disk layout.
  if (index % 2 == 1 && index != 1) return errFsOddPartitions;
  return kZelOk;
}

// The format constructor.
FsVolume::FsVolume(FsDisk* disk, FsInitParams* params, const char* name, ZelStatus* status)
    : accessDepth(0), rootM(disk), debugFlagsM(0), pVolumeGlobalsG(nullptr) {
  Preamble();
  InitGlobals();
  FsAssertText(disk != nullptr, "root != (0)");
  FsAssertText(pVolumeG->pVolumeGlobalsG != nullptr, "pVolumeG->pVolumeGlobalsG != (0)");
  *status = Make(params, name);
}

ZelStatus FsVolume::Make(FsInitParams* params, const char* names) {
  FsGimme gimme;
  FsVolumeGlobals* g = pVolumeGlobalsG;
  FsVolumeHeader& hdr = g->hdrM;
  hdr.Clear();
  AttachDevices(params, names);
  StartHeader(hdr, rootM->Geometry());

  uint32_t appTotal = 0, mediaTotal = 0;
  ZelStatus status = CountPartitions(&appTotal, &mediaTotal);
  if (status != kZelOk) return status;
  uint64_t total64 = static_cast<uint64_t>(appTotal) + mediaTotal;
  if (total64 > 0xFFFFFFFFu) return errFsMediaTooSmall;
  uint32_t total = static_cast<uint32_t>(total64);
  hdr.totalPagesM = total;
  SetDevNames(hdr, names);

  hdr.tranLogStartM = 1;
  hdr.tranLogSizeM = params->tranLogSizeM;
  hdr.sysLogStartM = 1 + params->tranLogSizeM;
  hdr.sysLogSizeM = params->sysLogSizeM;
  // Sector 0 stays outside the logs. With log sizes of 512 and 128 the system log starts at 513
  // and d, the first sector behind both, is 641.
  const uint64_t d = static_cast<uint64_t>(hdr.sysLogStartM) + hdr.sysLogSizeM;

  // Layouts that do not fit their partitions are refused (0x11004) rather
  // than wrapped round in 32 bits.
  const uint64_t E = FsNodeTableSlots(params->nodesWantedM);
  if (E == 0) return errFsMediaTooSmall;
  FsZone* last = nullptr;
  status = mediaTotal == 0 ? LayoutOneDisk(g, params, d, E, total, &last)
                           : LayoutPairs(g, rootM, params, d, E, appTotal, &last);
  if (status != kZelOk) return status;

  // --- logs (tmlog): the empty transaction and system logs.
  if (status == kZelOk) status = MakeEmptyLogs();
  // --- end of the log step.
  // --- node table (nodetable): E slots, formatted when the logs were made.
  ZelStatus tableStatus = kZelOk;
  if (!g->pNodeTableM)
    g->pNodeTableM = FsNew<FsNodeTable>(&tableStatus, static_cast<uint32_t>(E));
  if (status == kZelOk) status = g->pNodeTableM ? g->pNodeTableM->Format() : tableStatus;
  // --- end of the node-table step.
  hdr.nodesWantedM = params->nodesWantedM;
  hdr.maxStreamsM = params->maxStreamsM;
  if (status == kZelOk) status = Sync();
  return status;
}

ZelStatus FsVolume::AddDisk(FsInitParams* params, const char* names) {
  FsVolumeGlobals* g = pVolumeGlobalsG;
  const char* old = g->hdrM.devNamesM;
  if (strcmp(old, "/dev/hda10 /dev/hda11") != 0 &&
      strcmp(old, "/dev/hda10 /dev/hda11 /dev/hda12 /dev/hda13") != 0) {
    fprintf(stderr, "Unexpected devNamesM:%s\n", old);
    return errFsNoHeader;
  }
  std::string added = JoinNames(names);
  // Counted before the new devices are attached, so that the walk further down can step past the
  // disks that were already there.
  int32_t oldCount = 0;
  for (FsDisk* d = rootM; d; d = d->pNextM) oldCount++;
  // Names must still fit the header, or nothing is changed.
  if (strlen(old) + 1 + added.size() > kFsDevNamesBytes - 1) return errFsAttachDevice;

  // Attaching uses the default parameters; of the caller's, only laterMediaBlockM is read, for the
  // new media zones.
  FsInitParams defaults = FsDefaultInitParams();
  ZelStatus status = AttachDevices(&defaults, names);
  if (status != kZelOk) {
    fprintf(stderr, "Error\n");
    return status;
  }
  uint32_t appTotal = 0, mediaTotal = 0;
  // Renumbers the whole chain, so the new disks have their startM before zones are computed from
  // it.
  status = CountPartitions(&appTotal, &mediaTotal);
  if (status != kZelOk) return status;

  {
    FsGimme gimme;
    FsVolumeHeader& hdr = g->hdrM;
    hdr.totalPagesM = appTotal + mediaTotal;
    FsDisk* third = rootM && rootM->pNextM ? rootM->pNextM->pNextM : nullptr;
    int32_t keep = third && third->nameM && strncmp(third->nameM, "/dev/hda", 8) == 0 ? 4 : 2;
    // A copy is needed because `old` points into hdr.devNamesM, which is cleared below.
    std::string joined = JoinNames(old);
    // Only the first two or four old names are kept.
    size_t cut = 0;
    // Finds the blank after the last name to keep; npos means there are no further names and
    // nothing is cut. With four old names and keep = 2, cut goes from 10 to 21, leaving
    // "/dev/hda10 /dev/hda11".
    for (int32_t i = 0; i < keep && cut != std::string::npos; i++)
      cut = joined.find(' ', cut ? cut + 1 : 0);
    if (cut != std::string::npos) joined.resize(cut);
    if (!added.empty()) joined += " " + added;
    memset(hdr.devNamesM, 0, sizeof hdr.devNamesM);
    memcpy(hdr.devNamesM, joined.data(), joined.size() < kFsDevNamesBytes - 1 ? joined.size()
                                                                            : kFsDevNamesBytes - 1);

    FsAssertText(g->appRegionM.LastZone() != nullptr, "appRegion.LastZone()");
    FsZone* last = g->appRegionM.LastZone();
    FsDisk* P = rootM;
    for (int32_t i = 0; i < oldCount && P; i++) P = P->pNextM;
    for (; P && P->pNextM; P = P->pNextM->pNextM) {
      FsDisk* Q = P->pNextM;
      const uint32_t b = params->laterMediaBlockM;
      const uint32_t M = (Q->sizeM / b) * b;
      const uint32_t m = FsZone::MapSize(M, b);
      // The same places LayoutPair gives a later pair without nodes, clear of the partition's
      // first and last sectors. With startM = 50000, sizeM = 1000 and m = 3, the map is at 50001
      // and the backup fills 50996 to 50998.
      FsZone* zone = MakeZone(fsZoneMedia, P->startM + 1, P->startM + P->sizeM - 1 - m, m,
                              Q->startM, M, b);
      g->mediaRegionM.Append(zone);
      last->SetNext(zone);
      last = zone;
    }
  }
  return Sync();
}

ZelStatus FsFormatVolume(const char* deviceNames, const FsInitParams& params) {
  if (FsHeapAttached() || pVolumeG) return errFsHeapCreate;
  // FsInit takes no arguments, so the parameters travel through the global copy; the format flag
  // is set there and the caller's struct stays unchanged.
  fsInitParamsG = params;
  fsInitParamsG.formatM = 1;
  setenv("MFS_DEVICE", deviceNames, 1);
  FsSetCreateHeapRequest(true);
  ZelStatus status = FsInit();
  // Both requests are withdrawn whether or not FsInit succeeded, so a later FsInit in this process
  // does not inherit them. MFS_DEVICE keeps the new names.
  FsSetCreateHeapRequest(false);
  fsInitParamsG.formatM = 0;
  if (status == kZelOk) FsShutdown();
  return status;
}
