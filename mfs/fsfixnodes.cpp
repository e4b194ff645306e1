// The repair tool's checks of one node: its slot, its id and type, and
// the move a rehash makes toward its home slot.
#include "mfs/fsfix_internal.h"

#include <algorithm>

#include "mfs/fsbe.h"
#include "mfs/fsnodetable.h"
#include "mfs/fstool.h"

namespace fsfix_internal {

constexpr uint32_t kNoSlot = 0xFFFFFFFF;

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

}  // namespace fsfix_internal
