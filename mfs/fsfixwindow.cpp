// The repair tool's window over the node area: reads that survive a bad
// sector, and writes held back until the window moves on.
#include "mfs/fsfix_internal.h"

#include <algorithm>
#include <cstring>

#include "mfs/fstool.h"

namespace fsfix_internal {

// Sectors kept when the window moves on, so a rehash can still reach
// slots just behind the one it stands on.
constexpr uint32_t kWindowKeep = kWindowSectors / 2;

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

}  // namespace fsfix_internal
