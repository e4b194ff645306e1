#include "mfs/fsfix.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "mfs/fsbe.h"
#include "mfs/fsbitmap.h"
#include "mfs/fsglobals.h"
#include "mfs/fsinit.h"
#include "mfs/fslock.h"
#include "mfs/fslog.h"
#include "mfs/fsnodepage.h"
#include "mfs/fsnodetable.h"
#include "mfs/fsregion.h"
#include "mfs/fstool.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "mfs/tmlog.h"
#include "platform/kelupath.h"
#include "runtime/mempool.h"
#include "runtime/reboot.h"
#include "runtime/zelinit.h"
#include "runtime/zellog.h"
#include "runtime/zelprogram.h"
#include "runtime/zeltime.h"

namespace {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kWindowSectors = 2048;  // 1 MiB of node pages
// Sectors kept when the window moves on, so a rehash can still reach
// slots just behind the one it stands on.
constexpr uint32_t kWindowKeep = kWindowSectors / 2;
constexpr uint32_t kWindowPoolBytes = 0x100200;
constexpr uint32_t kMainPoolBytes = 0xffc000;
constexpr int32_t kFatalLimit = 10;
// A disk that takes writes without keeping them would otherwise make the
// scan passes repeat for ever; a sound table settles in two.
constexpr int kMaxRepeats = 16;
constexpr uint32_t kNoSlot = 0xFFFFFFFF;

enum class PassKind { kScan, kUncollide, kRehash };

// "%ld" shows the 32-bit value, as the board printed it.
long AsLong(uint32_t v) { return static_cast<long>(static_cast<int32_t>(v)); }

// Percent x 100 of part in whole, at most 10000; 0 for an empty whole.
uint32_t Ratio(uint64_t part, uint64_t whole) {
  if (whole == 0) return 0;
  uint64_t r = part * 10000 / whole;
  return static_cast<uint32_t>(std::min<uint64_t>(r, 10000));
}
// The wasted share: nothing is wasted of no capacity.
uint32_t Wasted(uint64_t used, uint64_t capacity) {
  return capacity == 0 ? 0 : 10000 - Ratio(used, capacity);
}

std::string TimeText() {
  ZelTime now;
  now.Now();
  char text[64];
  now.FormatText(text, sizeof text);
  return text;
}

// Two page bitmaps of one zone: the pages some node's run covers, and those
// covered more than once.
struct ZoneCheck {
  explicit ZoneCheck(FsZone* z)
      : zone(z),
        ownerImage(FsBitmap::ImageSize(z->NPage()) / 4 + 1),
        secondImage(ownerImage.size()),
        owner(reinterpret_cast<uint8_t*>(ownerImage.data()), z->NPage(), true, false),
        second(reinterpret_cast<uint8_t*>(secondImage.data()), z->NPage(), true, false) {}
  ZoneCheck(const ZoneCheck&) = delete;
  ZoneCheck& operator=(const ZoneCheck&) = delete;

  FsZone* zone;
  std::vector<uint32_t> ownerImage;
  std::vector<uint32_t> secondImage;
  FsBitmap owner;
  FsBitmap second;
  uint32_t covered = 0;  // pages of runs in this zone, counted per run
};

// What one pass saw; the report shows the last pass's.
struct PassCounts {
  uint32_t files = 0;
  uint32_t extents = 0;
  uint32_t worst = 0;
  uint32_t appFiles = 0;
  uint32_t mediaFiles = 0;
  uint32_t inlineFiles = 0;
  uint64_t inlineBytes = 0;
  uint64_t appBytes = 0;
  uint64_t streamBytes = 0;
  uint32_t collisions = 0;
  uint32_t longestRun = 0;
  uint32_t longestBusy = 0;  // collisions in the longest busy run
  uint32_t longestBusyLength = 0;
  uint32_t notHome = 0;
  uint32_t run = 0;
  uint32_t busy = 0;
  uint32_t busyCollisions = 0;
};

class Fixer {
 public:
  Fixer(const FsFixOptions& options, FsToolSink* sink)
      : optionsM(options), sinkM(sink), volM(pVolumeG), gM(pVolumeG->Globals()) {}
  ~Fixer() {
    if (poolM) poolM->~ZelMempool();
  }
  Fixer(const Fixer&) = delete;
  Fixer& operator=(const Fixer&) = delete;

  ZelStatus Run();

 private:
  // --- the window over the node area ---
  uint32_t Contiguous(uint32_t area, uint32_t count, uint32_t* sector);
  void ReadArea(uint32_t offset, uint32_t area, uint32_t count);
  void FlushWindow(uint32_t from, uint32_t to);
  void Bring(uint32_t area);
  bool InWindow(uint32_t area) const { return area >= winFirstM && area - winFirstM < winCountM; }
  uint8_t* WindowPage(uint32_t area) { return windowM + (area - winFirstM) * kSectorBytes; }
  void WriteSlot(uint32_t slot, const uint8_t* page, bool primary, bool secondary);

  // --- passes ---
  void Passes();
  void Repeat(int* number, PassKind kind);
  bool RunPass(int number, PassKind kind);
  void Visit(uint32_t slot, PassKind kind);
  void CountCollisions(const uint8_t* now);
  bool CheckSlot(uint32_t slot, uint8_t* page, PassKind kind, bool* moved);
  bool CheckFile(uint32_t slot, const uint8_t* page);
  bool CheckRun(uint32_t id, bool media, uint32_t start, uint32_t count);
  uint32_t FreeSlotToward(uint32_t home, uint32_t slot);
  ZoneCheck* ZoneOf(bool media, uint32_t sector);
  static bool MarkedFree(const FsZone* zone, uint32_t start, uint32_t count);
  uint32_t Next(uint32_t slot) const { return slot + 1 == nSlotsM ? 0 : slot + 1; }

  // --- the end ---
  ZelStatus Mark();
  void Report();
  void CheckZone(const ZoneCheck& z);

  const FsFixOptions optionsM;
  FsToolSink* sinkM;
  FsVolume* volM;
  FsVolumeGlobals* gM;
  uint32_t nSlotsM = 0;
  uint32_t hwmM = 0;

  ZelMempool* poolM = nullptr;
  uint8_t* windowM = nullptr;
  uint32_t winFirstM = 0;  // node-area sector of the window's first sector
  uint32_t winCountM = 0;
  std::vector<uint8_t> dirtyM = std::vector<uint8_t>(kWindowSectors);
  std::vector<uint8_t> unreadableM = std::vector<uint8_t>(kWindowSectors);

  std::vector<std::unique_ptr<ZoneCheck>> zonesM;  // application zones, then media zones
  std::vector<uint32_t> neededImageM;
  // Slots a rehash moved a node into during this pass: the node was
  // checked where it stood, and is not met again.
  std::vector<uint8_t> movedInM;
  FsBitmap neededM;
  alignas(8) uint8_t emptyM[kFsNodePageBytes];

  PassCounts countsM;
  bool changedM = false;
  bool deletedM = false;
  uint32_t unknownTypesM = 0;
  uint32_t rehashedM = 0;
  uint32_t bitsClearedM = 0;
  uint32_t bitsAddedM = 0;
};

// --- the window ---

// Sectors from `area` on that lie one after the other on one partition.
uint32_t Fixer::Contiguous(uint32_t area, uint32_t count, uint32_t* sector) {
  uint32_t left = 0;
  *sector = gM->nodeRegionM.FromRegionRelative(area, &left);
  uint32_t n = std::min(count, left);
  uint32_t partPage = 0, partLeft = 0;
  if (volM->FindDisk(*sector, &partPage, &partLeft) && partLeft && n > partLeft) n = partLeft;
  return n ? n : 1;
}

// A failed read is tried again sector by sector, so one bad sector costs
// only its own page.
void Fixer::ReadArea(uint32_t offset, uint32_t area, uint32_t count) {
  while (count > 0) {
    uint32_t sector = 0;
    uint32_t n = Contiguous(area, count, &sector);
    uint8_t* at = windowM + offset * kSectorBytes;
    if (volM->Read(sector, at, n * kSectorBytes) == kZelOk) {
      memset(&unreadableM[offset], 0, n);
    } else {
      for (uint32_t k = 0; k < n; k++) {
        bool bad = volM->Read(sector + k, at + k * kSectorBytes, kSectorBytes) != kZelOk;
        unreadableM[offset + k] = bad;
        if (bad) memset(at + k * kSectorBytes, 0, kSectorBytes);
      }
    }
    memset(&dirtyM[offset], 0, n);
    offset += n;
    area += n;
    count -= n;
  }
}

void Fixer::FlushWindow(uint32_t from, uint32_t to) {
  uint32_t k = from;
  while (k < to) {
    if (!dirtyM[k]) {
      k++;
      continue;
    }
    uint32_t end = k;
    while (end < to && dirtyM[end]) end++;
    for (uint32_t at = k; at < end;) {
      uint32_t sector = 0;
      uint32_t n = Contiguous(winFirstM + at, end - at, &sector);
      const uint8_t* data = windowM + at * kSectorBytes;
      ZelStatus err = volM->Write(sector, data, n * kSectorBytes);
      if (err != kZelOk && n > 1) {
        // One bad sector must not keep its neighbours' repairs off the disk.
        for (uint32_t j = 0; j < n; j++) {
          ZelStatus one = volM->Write(sector + j, data + j * kSectorBytes, kSectorBytes);
          if (one != kZelOk) sinkM->Print(kFsFixError, "Error 0x%lX\n", static_cast<unsigned long>(one));
        }
      } else if (err != kZelOk) {
        sinkM->Print(kFsFixError, "Error 0x%lX\n", static_cast<unsigned long>(err));
      }
      at += n;
    }
    memset(&dirtyM[k], 0, end - k);
    k = end;
  }
}

// Makes the window hold sectors area and area + 1 (one slot). Walking on,
// the window keeps its last half and reads on behind it.
void Fixer::Bring(uint32_t area) {
  if (winCountM && InWindow(area) && InWindow(area + 1)) return;
  const uint32_t total = 2 * nSlotsM;
  if (winCountM > kWindowKeep && area == winFirstM + winCountM) {
    const uint32_t discard = winCountM - kWindowKeep;
    FlushWindow(0, discard);
    sinkM->Print(kFsFixInfo, "Save %ld sectors from buffer, discard %ld\n", AsLong(kWindowKeep),
                 AsLong(discard));
    memmove(windowM, windowM + discard * kSectorBytes, kWindowKeep * kSectorBytes);
    memmove(&dirtyM[0], &dirtyM[discard], kWindowKeep);
    memmove(&unreadableM[0], &unreadableM[discard], kWindowKeep);
    winFirstM += discard;
    winCountM = kWindowKeep;
    const uint32_t n = std::min(kWindowSectors - kWindowKeep, total - area);
    sinkM->Print(kFsFixInfo, "Read %ld sectors into buffer offset %ld\n", AsLong(n), AsLong(kWindowKeep));
    ReadArea(kWindowKeep, area, n);
    winCountM += n;
  } else {
    FlushWindow(0, winCountM);
    const uint32_t n = std::min(kWindowSectors, total - area);
    sinkM->Print(kFsFixInfo, "Read %ld sectors into buffer\n", AsLong(n));
    ReadArea(0, area, n);
    winFirstM = area;
    winCountM = n;
  }
  sinkM->Print(kFsFixInfo, "Buffer holds sectors %ld through %ld\n", AsLong(winFirstM),
               AsLong(winFirstM + winCountM - 1));
}

// Copies inside the window are written back at the end of the pass (or
// when the window moves past them); others go to the disk at once.
void Fixer::WriteSlot(uint32_t slot, const uint8_t* page, bool primary, bool secondary) {
  bool announced = false;
  for (uint32_t copy = 0; copy < 2; copy++) {
    if (!(copy == 0 ? primary : secondary)) continue;
    const uint32_t area = 2 * slot + copy;
    if (InWindow(area)) {
      if (WindowPage(area) != page) memcpy(WindowPage(area), page, kSectorBytes);
      dirtyM[area - winFirstM] = 1;
      unreadableM[area - winFirstM] = 0;
      continue;
    }
    if (!announced) sinkM->Print(kFsFixInfo, "Writing node page %ld\n", AsLong(slot));
    announced = true;
    alignas(8) uint8_t image[kFsNodePageBytes];
    memcpy(image, page, sizeof image);
    uint32_t sector = 0;
    Contiguous(area, 1, &sector);
    ZelStatus err = volM->Write(sector, image, kSectorBytes);
    if (err != kZelOk) sinkM->Print(kFsFixError, "Error 0x%lX\n", static_cast<unsigned long>(err));
  }
  changedM = true;
}

// --- passes ---

void Fixer::Repeat(int* number, PassKind kind) {
  for (int runs = 1;; runs++) {
    bool again = RunPass((*number)++, kind);
    if (!again) return;
    if (runs >= kMaxRepeats) {
      sinkM->Print(kFsFixFatal, "fsfix: the node table still changes after %d passes, giving up\n", runs);
      return;
    }
  }
}

void Fixer::Passes() {
  int number = 1;
  Repeat(&number, PassKind::kScan);
  if (optionsM.rehash) {
    Repeat(&number, PassKind::kRehash);
    Repeat(&number, PassKind::kScan);
  }
  if (optionsM.uncollide) {
    Repeat(&number, PassKind::kUncollide);
    Repeat(&number, PassKind::kScan);
  }
}

// A scan pass is run again while it changes the table; the other passes
// only when they deleted a slot.
bool Fixer::RunPass(int number, PassKind kind) {
  static const char* const kNames[] = {"scan and analyze", "clear superfluous collision bits",
                                       "try to compact inode table by rehashing"};
  sinkM->Print(kFsFixHeading, "Pass %d - %s\n", number, kNames[static_cast<int>(kind)]);
  for (auto& z : zonesM) {
    z->owner.ClearAll();
    z->second.ClearAll();
    z->covered = 0;
  }
  if (kind == PassKind::kScan && optionsM.uncollide) neededM.ClearAll();
  countsM = PassCounts();
  movedInM.assign(nSlotsM, 0);
  changedM = false;
  deletedM = false;
  const uint64_t every = optionsM.progress > 0 ? 10ull * static_cast<uint64_t>(optionsM.progress) : 0;
  for (uint32_t i = 0; i < nSlotsM; i++) {
    Visit(i, kind);
    if (every && (i + 1) % every == 0)
      sinkM->Print(kFsFixInfo, "Scanned %d i-nodes\n", static_cast<int>(i + 1));
  }
  FlushWindow(0, winCountM);
  // Every pass reads the disk afresh: what it finds is what is stored.
  winCountM = 0;
  return kind == PassKind::kScan ? changedM : deletedM;
}

void Fixer::Visit(uint32_t i, PassKind kind) {
  Bring(2 * i);
  if (movedInM[i]) {
    CountCollisions(WindowPage(2 * i));
    return;
  }
  uint8_t* primary = WindowPage(2 * i);
  uint8_t* secondary = WindowPage(2 * i + 1);
  const bool pRead = !unreadableM[2 * i - winFirstM];
  const bool sRead = !unreadableM[2 * i + 1 - winFirstM];
  if (!pRead) sinkM->Print(kFsFixFatal, "can't read inode %ld primary, blech!\n", AsLong(i));
  if (!sRead) sinkM->Print(kFsFixFatal, "can't read inode %ld secondary, blech!\n", AsLong(i));
  const bool pGood = pRead && FsNodePageValid(primary);
  const bool sGood = sRead && FsNodePageValid(secondary);
  // The id a good copy holds names the file best.
  const uint32_t id = pGood   ? FsGet32(primary + kNodeId)
                      : sGood ? FsGet32(secondary + kNodeId)
                      : pRead ? FsGet32(primary + kNodeId)
                      : sRead ? FsGet32(secondary + kNodeId)
                              : 0;
  if (pRead && !pGood)
    sinkM->Print(kFsFixError, " File id %ld inode %ld has a bad primary CRC!\n", AsLong(id), AsLong(i));
  if (sRead && !sGood)
    sinkM->Print(kFsFixError, " File id %ld inode %ld has a bad secondary CRC!\n", AsLong(id), AsLong(i));

  alignas(8) uint8_t page[kFsNodePageBytes];
  bool damaged = false;
  if (pGood) {
    memcpy(page, primary, sizeof page);
    if (!sGood) {
      sinkM->Print(kFsFixInfo, " Rewriting secondary inode page\n");
      WriteSlot(i, page, false, true);
    }
  } else if (sGood) {
    memcpy(page, secondary, sizeof page);
    sinkM->Print(kFsFixInfo, " Rewriting primary inode page\n");
    WriteSlot(i, page, true, false);
  } else {
    damaged = true;
  }

  bool moved = false;
  if (!damaged) damaged = !CheckSlot(i, page, kind, &moved);
  if (damaged) {
    if (id != 0)
      sinkM->Print(kFsFixInfo, " Deleting file id %ld inode %ld\n", AsLong(id), AsLong(i));
    else
      sinkM->Print(kFsFixInfo, " Clearing deleted inode %ld\n", AsLong(i));
    WriteSlot(i, emptyM, true, true);
    deletedM = true;
  }

  CountCollisions(damaged || moved ? emptyM : page);
}

void Fixer::CountCollisions(const uint8_t* now) {
  PassCounts& c = countsM;
  if (FsGet32(now + kNodePageFlags) & kFsNodeFlagChain) {
    c.collisions++;
    c.longestRun = std::max(c.longestRun, ++c.run);
  } else {
    c.run = 0;
  }
  // A busy run is a cluster of occupied slots; the report gives the
  // collisions inside the longest one.
  if (FsGet32(now + kNodeId) != 0) {
    c.busy++;
    if (FsGet32(now + kNodePageFlags) & kFsNodeFlagChain) c.busyCollisions++;
    if (c.busy > c.longestBusyLength) {
      c.longestBusyLength = c.busy;
      c.longestBusy = c.busyCollisions;
    }
  } else {
    c.busy = 0;
    c.busyCollisions = 0;
  }
}

// False when the slot is damaged. Mends what can be mended in place and
// writes the page to both copies when it changed.
bool Fixer::CheckSlot(uint32_t i, uint8_t* page, PassKind kind, bool* moved) {
  bool rewrite = false;
  uint32_t flags = FsGet32(page + kNodePageFlags);
  if (kind == PassKind::kUncollide) {
    const bool needed = neededM.Test(i);
    if (needed && !(flags & kFsNodeFlagChain)) {
      flags |= kFsNodeFlagChain;
      bitsAddedM++;
      rewrite = true;
    } else if (!needed && (flags & kFsNodeFlagChain)) {
      flags &= ~kFsNodeFlagChain;
      bitsClearedM++;
      rewrite = true;
    }
    FsPut32(page + kNodePageFlags, flags);
  }

  const uint32_t id = FsGet32(page + kNodeId);
  uint32_t moveTo = kNoSlot;
  if (id != 0) {
    const uint32_t stored = FsGet32(page + kNodeIPage);
    if (stored != i) {
      sinkM->Print(kFsFixError, "FsId %ld inode %ld says it's inode %ld\n", AsLong(id), AsLong(i),
                   AsLong(stored));
      // A node that names another slot would be written over that slot's
      // node at its next change.
      FsPut32(page + kNodeIPage, i);
      rewrite = true;
    }
    const uint32_t home = volM->HomeSlot(id);
    if (home != i) {
      countsM.notHome++;
      if (optionsM.uncollide) {
        // The lookup probes from home; every slot before this one must say
        // that the chain goes on.
        for (uint32_t s = home % nSlotsM; s != i; s = Next(s))
          if (!neededM.Test(s)) neededM.Set(s);
      }
      if (kind == PassKind::kRehash) moveTo = FreeSlotToward(home % nSlotsM, i);
    }
    if (FsGet32(page + kNodeRefCount) == 0) {
      sinkM->Print(kFsFixError, "Zero refcount on fsid %d\n", static_cast<int>(id));
      return false;
    }
    if (!CheckFile(i, page)) return false;
  }

  if (moveTo != kNoSlot) {
    FsPut32(page + kNodeIPage, moveTo);
    FsPut32(page + kNodePageFlags, FsGet32(page + kNodePageFlags) | kFsNodeFlagChain);
    FsNodePageSeal(page);
    WriteSlot(moveTo, page, true, true);
    movedInM[moveTo] = 1;
    // The old slot keeps the chain bit: other chains may pass it.
    WriteSlot(i, emptyM, true, true);
    rehashedM++;
    *moved = true;
    return true;
  }
  if (rewrite) {
    FsNodePageSeal(page);
    WriteSlot(i, page, true, true);
  }
  return true;
}

// The first free slot from home on toward `slot` that the window holds;
// kNoSlot when the walk reaches the slot itself.
uint32_t Fixer::FreeSlotToward(uint32_t home, uint32_t slot) {
  for (uint32_t s = home; s != slot; s = Next(s)) {
    if (!InWindow(2 * s) || !InWindow(2 * s + 1)) continue;
    if (unreadableM[2 * s - winFirstM] || unreadableM[2 * s + 1 - winFirstM]) continue;
    const uint8_t* p = WindowPage(2 * s);
    if (FsNodePageValid(p) && FsGet32(p + kNodeId) == 0) return s;
  }
  return kNoSlot;
}

bool Fixer::CheckFile(uint32_t i, const uint8_t* page) {
  PassCounts& c = countsM;
  c.files++;
  const uint32_t id = FsGet32(page + kNodeId);
  if (id >= hwmM) {
    sinkM->Print(kFsFixError, "Inode %ld w/ id %d found - beyond id high-water mark.\n", AsLong(i),
                 static_cast<int>(id));
    hwmM = id + 1;
    volM->SetIdNext(id);
  }
  const uint8_t type = page[kNodeType];
  const bool app = type == tyFile || type == tyDir || type == tyDb;
  if (app) {
    c.appFiles++;
  } else if (type == tyStream) {
    c.mediaFiles++;
  } else {
    sinkM->Print(kFsFixError, "FsId %d has unknown file type %d\n", static_cast<int>(id), type);
    unknownTypesM++;
    return false;
  }
  const uint32_t nRuns = FsGet32(page + kNodePageRunCount);
  const uint32_t size = FsGet32(page + kNodeSize);
  if (nRuns == 0 || (FsGet32(page + kNodePageFlags) & kFsNodeFlagInline)) {
    if (app) {
      c.inlineFiles++;
      c.inlineBytes += std::min(size, kFsNodeInlineBytes);
    }
    return true;
  }
  if (nRuns > kFsNodeMaxRuns) {
    // The count comes from the disk: runs past the page are not read.
    sinkM->Print(kFsFixError, " File id %ld has %ld runs, more than a node holds!\n", AsLong(id),
                 AsLong(nRuns));
    return false;
  }
  if (app)
    c.appBytes += size;
  else
    c.streamBytes += static_cast<uint64_t>(size) * FsGet32(page + kNodeRecordSize);
  c.extents += nRuns;
  c.worst = std::max(c.worst, nRuns);
  const bool media = page[kNodeRegion] == kFsNodeRegionMedia;
  bool ok = true;
  for (uint32_t k = 0; k < nRuns; k++) {
    const uint8_t* run = page + kNodePageBody + k * kFsRunEntryBytes;
    if (!CheckRun(id, media, FsGet32(run), FsGet32(run + 4))) ok = false;
  }
  return ok;
}

bool Fixer::CheckRun(uint32_t id, bool media, uint32_t start, uint32_t count) {
  const char* region = media ? "media" : "application";
  const uint64_t last = static_cast<uint64_t>(start) + count - 1;
  ZoneCheck* z = ZoneOf(media, start);
  if (!z) {
    sinkM->Print(kFsFixError, " File id %ld run from %ld to %ld is not in any zone of the %s region!\n",
                 AsLong(id), AsLong(start), AsLong(static_cast<uint32_t>(last)), region);
    return false;
  }
  const FsZone* zone = z->zone;
  if (count > 0 && last > zone->IPageLast()) {
    sinkM->Print(kFsFixError, " File id %ld run from %ld to %ld runs past end of zone of the %s region!\n",
                 AsLong(id), AsLong(start), AsLong(static_cast<uint32_t>(last)), region);
    return false;
  }
  bool ok = true;
  const uint32_t block = zone->CPageBlock();
  // A run off the block grid could not be given back to the buddy map.
  if (count == 0 || count % block != 0 || (start - zone->IPageFirst()) % block != 0) {
    sinkM->Print(kFsFixError, "allocated extent %ld size %ld has invalid size\n", AsLong(start),
                 AsLong(count));
    ok = false;
  }
  if (count > 0 && MarkedFree(zone, start, count)) {
    if (optionsM.salvage) {
      sinkM->Print(kFsFixError, "allocated extent %ld size %ld is marked free, file may be corrupt\n",
                   AsLong(start), AsLong(count));
    } else {
      sinkM->Print(kFsFixError, "allocated extent %ld size %ld is marked free\n", AsLong(start),
                   AsLong(count));
      ok = false;
    }
  }
  bool shared = false;
  const uint32_t first = start - zone->IPageFirst();
  for (uint32_t p = first; p < first + count; p++) {
    if (z->owner.Test(p) || z->second.Test(p)) {
      if (!z->second.Test(p)) z->second.Set(p);
      shared = true;
    } else {
      z->owner.Set(p);
    }
  }
  if (shared) {
    sinkM->Print(kFsFixError, "extent %ld size %ld has multiple owners!\n", AsLong(start), AsLong(count));
    ok = false;
  }
  z->covered += count;
  return ok;
}

ZoneCheck* Fixer::ZoneOf(bool media, uint32_t sector) {
  for (auto& z : zonesM) {
    if ((z->zone->Owner() == fsZoneMedia) != media) continue;
    if (sector >= z->zone->IPageFirst() && sector <= z->zone->IPageLast()) return z.get();
  }
  return nullptr;
}

// Whether any part of the run lies in a block the buddy map calls free.
bool Fixer::MarkedFree(const FsZone* zone, uint32_t start, uint32_t count) {
  const uint32_t first = start - zone->IPageFirst();
  const uint32_t last = first + count - 1;
  for (uint32_t b = 0; b < zone->NBucket(); b++) {
    const uint64_t unit = static_cast<uint64_t>(zone->CPageBlock()) << b;
    const uint32_t lo = static_cast<uint32_t>(first / unit), hi = static_cast<uint32_t>(last / unit);
    if (zone->Bucket(b)->AnySet(lo, hi - lo + 1)) return true;
  }
  return false;
}

// --- the end ---

ZelStatus Fixer::Mark() {
  const FsVolumeHeader& hdr = gM->hdrM;
  const int32_t fatal = sinkM->Count(kFsFixFatal);
  ZelStatus err;
  if (fatal > 0) {
    err = volM->SetFingerprint(kFsStateInconsistent);
    if (err == kZelOk) sinkM->Print(kFsFixInfo, "volume marked as still damaged\n");
    ZelLog(0, prierr, "MFS", "%d error(s), volume still looks bad", fatal);
  } else if (hdr.stateHighM != 0 || hdr.fingerprintM != kFsStateClean) {
    // A volume that was marked for any reason (a database clean-up among
    // them) has its database checked next.
    err = volM->SetFingerprint(kFsStateDbInconsistent);
    if (err == kZelOk) {
      sinkM->Print(kFsFixInfo, "volume marked as needing database cleanup\n");
      ZelLog(0, prierr, "MFS", "volume marked as needing database cleanup");
    }
  } else {
    err = volM->SetFingerprint(kFsStateClean);
    if (err == kZelOk) {
      sinkM->Print(kFsFixInfo, "volume marked as OK\n");
      ZelLog(0, prierr, "MFS", "volume marked OK");
    }
  }
  if (err != kZelOk) sinkM->Print(kFsFixError, "Error 0x%lX\n", static_cast<unsigned long>(err));
  return err;
}

void Fixer::Report() {
  const PassCounts& c = countsM;
  uint64_t appPages = 0, mediaPages = 0;
  for (auto& z : zonesM) (z->zone->Owner() == fsZoneMedia ? mediaPages : appPages) += z->covered;

  sinkM->Print(kFsFixInfo, "scanned %d files, covering %d extents\n", static_cast<int>(c.files),
               static_cast<int>(c.extents));
  if (c.files > gM->hdrM.nodesWantedM)
    sinkM->Print(kFsFixError, "# of files exceeds volume's nominal limit!\n");
  sinkM->Print(kFsFixInfo, "%d application pages in use\n", static_cast<int>(appPages));
  sinkM->Print(kFsFixInfo, "%d media pages in use\n", static_cast<int>(mediaPages));

  sinkM->Print(kFsFixHeading, "Inode table collision details\n");
  sinkM->Print(kFsFixInfo, "%d hash collisions in node table.\n", static_cast<int>(c.collisions));
  if (c.longestRun)
    sinkM->Print(kFsFixInfo, "%d hash collisions in longest run.\n", static_cast<int>(c.longestRun));
  if (c.longestBusy)
    sinkM->Print(kFsFixInfo, "%d hash collisions in longest busy run.\n", static_cast<int>(c.longestBusy));
  if (c.notHome)
    sinkM->Print(kFsFixInfo, "%d files aren't in their primary hash locations.\n",
                 static_cast<int>(c.notHome));
  if (rehashedM)
    sinkM->Print(kFsFixInfo, "%d files were successfully rehashed.\n", static_cast<int>(rehashedM));
  if (bitsClearedM)
    sinkM->Print(kFsFixInfo, "%d hash-collision bits were cleared.\n", static_cast<int>(bitsClearedM));
  if (bitsAddedM)
    sinkM->Print(kFsFixError, "%d hash-collision bits were added.\n", static_cast<int>(bitsAddedM));

  // Hundredths are printed with two digits: 5.05 % is not 5.5 %.
  sinkM->Print(kFsFixHeading, "Allocation Details\n");
  if (unknownTypesM) sinkM->Print(kFsFixInfo, "%d files of unknown types\n", static_cast<int>(unknownTypesM));
  uint32_t r = Ratio(c.inlineFiles, c.appFiles);
  sinkM->Print(kFsFixInfo, "%d/%d application inline files, %d.%02d%%\n", static_cast<int>(c.inlineFiles),
               static_cast<int>(c.appFiles), static_cast<int>(r / 100), static_cast<int>(r % 100));
  const uint64_t appCapacity = appPages * kSectorBytes;
  r = Wasted(c.appBytes, appCapacity);
  sinkM->Print(kFsFixInfo, "%d.%02d%% wasted space (%" PRId64 " bytes) in normal application region\n",
               static_cast<int>(r / 100), static_cast<int>(r % 100),
               static_cast<int64_t>(appCapacity - std::min(c.appBytes, appCapacity)));
  const uint64_t inlineCapacity = static_cast<uint64_t>(c.inlineFiles) * kFsNodeInlineBytes;
  r = Wasted(c.inlineBytes, inlineCapacity);
  sinkM->Print(kFsFixInfo, "%d.%02d%% wasted space (%" PRId64 " bytes) in inlined application region\n",
               static_cast<int>(r / 100), static_cast<int>(r % 100),
               static_cast<int64_t>(inlineCapacity - std::min(c.inlineBytes, inlineCapacity)));
  sinkM->Print(kFsFixInfo, "%d media files\n", static_cast<int>(c.mediaFiles));
  const uint64_t mediaCapacity = mediaPages * kSectorBytes;
  r = Wasted(c.streamBytes, mediaCapacity);
  sinkM->Print(kFsFixInfo, "%d.%02d%% wasted space (%" PRId64 " bytes) in media region\n",
               static_cast<int>(r / 100), static_cast<int>(r % 100),
               static_cast<int64_t>(mediaCapacity - std::min(c.streamBytes, mediaCapacity)));

  if (c.files > 0) {
    sinkM->Print(kFsFixHeading, "Fragmentation:\n");
    const uint64_t average = static_cast<uint64_t>(c.extents) * 100 / c.files;
    sinkM->Print(kFsFixInfo, "average  extents/file is %d.%02d\n", static_cast<int>(average / 100),
                 static_cast<int>(average % 100));
    sinkM->Print(kFsFixInfo, "worst    extents/file is %d\n", static_cast<int>(c.worst));
    int expected = 1;
    for (int v = 25; v > 10; v /= 2) expected++;
    sinkM->Print(kFsFixInfo, "expected extents/file (approx) is %d\n ", expected);
  }

  sinkM->Print(kFsFixHeading, "Application region:\n");
  for (auto& z : zonesM)
    if (z->zone->Owner() != fsZoneMedia) CheckZone(*z);
  sinkM->Print(kFsFixHeading, "Media region:\n");
  for (auto& z : zonesM)
    if (z->zone->Owner() == fsZoneMedia) CheckZone(*z);
}

void Fixer::CheckZone(const ZoneCheck& z) {
  const FsZone* zone = z.zone;
  const uint32_t nPage = zone->NPage(), avail = zone->CPageAvail();
  sinkM->Print(kFsFixInfo, "zone contains %d pages: %d allocated; %d free\n", static_cast<int>(nPage),
               static_cast<int>(nPage - avail), static_cast<int>(avail));
  if (z.covered == nPage - avail)
    sinkM->Print(kFsFixInfo, "inode allocations match allocated page count\n");
  else
    sinkM->Print(kFsFixError, "file inodes cover %d pages, inconsistent with zone header\n",
                 static_cast<int>(z.covered));

  bool uncoalesced = false, broken = false;
  uint64_t free = 0;
  const uint32_t nBucket = zone->NBucket();
  for (uint32_t i = 0; i < nBucket; i++) {
    const FsBitmap* bucket = zone->Bucket(i);
    const uint32_t nBit = bucket->NBit();
    for (uint32_t j = 0; j < nBit; j++) {
      if (!bucket->Test(j)) {
        // Skip clear words whole.
        if ((j & 31) == 0 && !bucket->AnySet(j, 32)) j += 31;
        continue;
      }
      if ((j ^ 1) < nBit && bucket->Test(j ^ 1)) uncoalesced = true;
      for (uint32_t h = i + 1; h < nBucket && !broken; h++)
        if (zone->Bucket(h)->Test(j >> (h - i))) broken = true;
      for (uint32_t l = 0; l < i && !broken; l++)
        if (zone->Bucket(l)->AnySet(j << (i - l), 1u << (i - l))) broken = true;
      free += static_cast<uint64_t>(zone->CPageBlock()) << i;
    }
  }
  if (uncoalesced) sinkM->Print(kFsFixError, "bitmap - uncoalesced buddies\n");
  if (broken) sinkM->Print(kFsFixError, "bitmap - buddy tree broken\n");
  if (!uncoalesced && !broken)
    sinkM->Print(kFsFixInfo, "buddy-map is internally consistent, %d pages marked free\n",
                 static_cast<int>(free));
  if (free != avail)
    sinkM->Print(kFsFixError, " buddy-map count inconsistent w/ zone-header free-page-count\n");
}

ZelStatus Fixer::Run() {
  FsGimme gimme;
  if (optionsM.progress >= 0) sinkM->Print(kFsFixInfo, "FsFix started at %s\n", TimeText().c_str());
  const FsVolumeHeader& hdr = gM->hdrM;
  FsNodeTable* table = gM->pNodeTableM;
  nSlotsM = table ? table->Size() : 0;
  hwmM = hdr.idNextM;
  sinkM->Print(kFsFixHeading, "I-Nodes:\n");
  sinkM->Print(kFsFixInfo, "I-Node table size is %d entries for %d active nodes max.\n",
               static_cast<int>(nSlotsM), static_cast<int>(hdr.nodesWantedM));
  sinkM->Print(kFsFixInfo, "FsId high-water mark is 0x%x\n", hdr.idNextM);
  if (nSlotsM == 0) return errFsNoNodesCopied;

  ZelStatus err = ZelMempool::CreatePrivate("fsfix1", kWindowPoolBytes, nullptr, &poolM);
  if (err == kZelOk && poolM) windowM = static_cast<uint8_t*>(poolM->Alloc(kWindowSectors * kSectorBytes, 0));
  if (!windowM) return err != kZelOk ? err : errFsNoMemory;

  for (FsRegion* region : {&gM->appRegionM, &gM->mediaRegionM})
    for (FsZone* z = region->FirstZone(); z; z = z->NextInRegion())
      zonesM.push_back(std::make_unique<ZoneCheck>(z));
  if (optionsM.uncollide) {
    neededImageM.assign(FsBitmap::ImageSize(nSlotsM) / 4 + 1, 0);
    neededM = FsBitmap(reinterpret_cast<uint8_t*>(neededImageM.data()), nSlotsM, true, false);
  }
  memset(emptyM, 0, sizeof emptyM);
  FsPut32(emptyM + kNodePageMagic, kFsNodeMagic);
  FsPut32(emptyM + kNodePageFlags, kFsNodeFlagChain);
  FsNodePageSeal(emptyM);

  Passes();

  sinkM->Print(kFsFixInfo, "reconstructing zone buddymaps\n");
  for (auto& z : zonesM) {
    ZelStatus rebuilt = z->zone->ReinitBuddies(&z->owner);
    if (rebuilt != kZelOk && err == kZelOk) err = rebuilt;
  }
  sinkM->Print(kFsFixInfo, "synchronizing...\n");
  ZelStatus synced = gM->pTranLogM ? TmLogVolumeEvent(gM->pTranLogM, tmLogRepair) : kZelOk;
  if (synced == kZelOk) synced = volM->SyncLogs();
  if (synced != kZelOk) {
    sinkM->Print(kFsFixError, "Error 0x%lX\n", static_cast<unsigned long>(synced));
    if (err == kZelOk) err = synced;
  }
  ZelStatus marked = Mark();
  if (err == kZelOk) err = marked;
  Report();
  if (optionsM.progress >= 0) sinkM->Print(kFsFixInfo, "FsFix finished at %s\n", TimeText().c_str());
  return err;
}

// --- the personality ---

bool Contains(const char* text, const char* word) { return strstr(text, word) != nullptr; }

// The picture only shows that a repair runs; without it the repair goes on.
void Splash() {
  std::string program = KeluPath("/tvbin/osdwriter");
  std::string picture = KeluPath("/tvbin/InstallingSoftware.png");
  char* argv[] = {program.data(), picture.data(), nullptr};
  ZelRunProgramWait(argv);
}

}  // namespace

ZelStatus FsFix(const FsFixOptions& options, FsToolSink* sink) {
  if (!pVolumeG || !pVolumeG->Globals()) return errFsNoHeader;
  Fixer fixer(options, sink);
  return fixer.Run();
}

int fsfix_main(int argc, char** argv) {
  FsFixOptions options;
  bool nolog = false, nokill = false, syslog = false, reboot = false, splash = false;
  const char* slash = argc > 0 && argv[0] ? strrchr(argv[0], '/') : nullptr;
  const char* base = slash ? slash + 1 : (argc > 0 && argv[0] ? argv[0] : "");
  if (Contains(base, "uncollide")) options.uncollide = options.salvage = true;
  if (Contains(base, "rehash")) options.rehash = options.uncollide = options.salvage = true;
  if (Contains(base, "syslog")) syslog = true;
  if (Contains(base, "reboot")) reboot = true;
  if (Contains(base, "splash")) splash = true;

  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"nolog", no_argument, nullptr, 'n'},
      {"nokill", no_argument, nullptr, 'k'},
      {"progress", required_argument, nullptr, 'p'},
      {"salvage", no_argument, nullptr, 's'},
      {"syslog", no_argument, nullptr, 'l'},
      {"uncollide", no_argument, nullptr, 'u'},
      {"rehash", no_argument, nullptr, 'r'},
      {"reboot", no_argument, nullptr, 'b'},
      {"splash", no_argument, nullptr, 'o'},
      {nullptr, 0, nullptr, 0},
  };
  optind = 1;
  for (;;) {
    int c = getopt_long_only(argc, argv, "+", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'n':
        nolog = true;
        break;
      case 'k':
        nokill = true;
        break;
      case 'p': {
        char* end = nullptr;
        long n = strtol(optarg, &end, 10);
        if (!*optarg || *end || n < 0 || n > 0x7FFFFFFF) return 1;
        options.progress = static_cast<int32_t>(n);
        break;
      }
      case 's':
        options.salvage = true;
        break;
      case 'l':
        syslog = true;
        break;
      case 'u':
        options.uncollide = true;
        break;
      case 'r':
        options.rehash = options.uncollide = true;
        break;
      case 'b':
        reboot = true;
        break;
      case 'o':
        splash = true;
        break;
      default:
        return 1;  // "help" and anything unknown
    }
  }
  if (optind < argc) return 1;

  if (splash) Splash();
  static ZelInitInfo fsfixInfo("fsfix", 0, nullptr);
  InitializeProgramOrDie(&argc, argv, kMainPoolBytes, &fsfixInfo);
  FsToolSink sink("fsfix", 4, kFsFixInfo);
  sink.SetLimit(kFsFixFatal, kFatalLimit);
  sink.SetSyslog(syslog);

  if (!nokill) FsToolStopBox();
  fsInitParamsG.repairLevelM = nolog ? REPAIR_MOUNT_NO_LOGS : REPAIR_MOUNT;
  FsSetCreateHeapRequest(true);
  ZelStatus status = FsInit();
  if (status != kZelOk) {
    fprintf(stderr, "Error in FsInit: %s\n", ZelErrorName(status));
    if (FsHeapAttached()) FsShutdown();
    CommonShutdown();
    return 1;
  }
  sink.Print(kFsFixHeading, "fsfix:  mounted MFS volume, starting consistency checks.\n");
  ZelStatus checks = FsFix(options, &sink);
  const int32_t fatal = sink.Count(kFsFixFatal), errors = sink.Count(kFsFixError);
  sink.Print(kFsFixHeading, "fsfix: %d fatal error%s, %d warning%s.\n\n", static_cast<int>(fatal),
             FsPlural(fatal), static_cast<int>(errors), FsPlural(errors));
  if (checks != kZelOk) sink.Print(kFsFixInfo, "fsfix ends with status %s\n", ZelErrorName(checks));
  FsShutdown();
  if (reboot) {
    sink.Print(kFsFixInfo, "fsfix rebooting system\n");
    fflush(stdout);
    ZelFatalWait(5);
    ZelReboot();
  }
  CommonShutdown();
  if (fatal > 0) return 2;
  return checks != kZelOk || errors > 0 ? 1 : 0;
}
