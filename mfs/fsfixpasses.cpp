// The repair tool's passes over the node table: each visits every slot,
// chooses the good copy of its page and counts the hash chains.
#include "mfs/fsfix_internal.h"

#include <algorithm>
#include <cstring>

#include "mfs/fsbe.h"
#include "mfs/fsnodetable.h"
#include "mfs/fstool.h"

namespace fsfix_internal {

// A disk that takes writes without keeping them would otherwise make the
// scan passes repeat for ever; a sound table settles in two.
constexpr int kMaxRepeats = 16;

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

}  // namespace fsfix_internal
