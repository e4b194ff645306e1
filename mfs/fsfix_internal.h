#pragma once
// The repair tool's own pieces, shared by the files that make it up: the
// fixer with its window over the node area, its passes and its report.
#include <cstdint>
#include <memory>
#include <vector>

#include "mfs/fsbitmap.h"
#include "mfs/fsfix.h"
#include "mfs/fsglobals.h"
#include "mfs/fsnodepage.h"
#include "mfs/fsvolume.h"
#include "mfs/fszone.h"
#include "runtime/mempool.h"
#include "runtime/zelstatus.h"

class FsToolSink;

namespace fsfix_internal {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kWindowSectors = 2048;  // 1 MiB of node pages

enum class PassKind { kScan, kUncollide, kRehash };

// "%ld" shows the 32-bit value, as the board printed it.
inline long AsLong(uint32_t v) { return static_cast<long>(static_cast<int32_t>(v)); }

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

  // The passes, the buddy-map rebuild, the volume mark and the report, as
  // FsFix states them; once per Fixer.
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

}  // namespace fsfix_internal
