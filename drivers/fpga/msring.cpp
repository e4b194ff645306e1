// Rings in the contiguous input memory: the split between the inputs, ring
// start and stop, wrap counts and write positions in each input's tails
// block, and the board's event sources.
#include <cstdint>

#include "drivers/fpga/fpga.h"
#include "drivers/fpga/mschips.h"

namespace {

bool Driven(const MsStandin* s) { return s->dmaChannel >= 0 && s->dmaChannel < kDmaChannels; }

uint32_t TailsGet(const MsMediaswitch* ms, int word) { return be32_to_cpu(ms->tails[word]); }
void TailsPut(MsMediaswitch* ms, int word, uint32_t value) { ms->tails[word] = cpu_to_be32(value); }
void TailsBump(MsMediaswitch* ms, int word) { TailsPut(ms, word, TailsGet(ms, word) + 1); }

// The DMA engine writes [address, address + length) without looking: a
// ring must stay inside its own area, an input's past its tails block.
bool RingFits(const MsStandin* s) {
  uint64_t lo, hi;
  if (s->kind == kKindEvt) {
    lo = mem_get_input_contigmem_start();
    hi = lo + kEventAreaSize;
  } else {
    const MsMediaswitch* ms = MsOf(s);
    lo = ms->base;
    hi = static_cast<uint64_t>(ms->base) + ms->size;
    if (ms->tails) lo = static_cast<uint64_t>(ms->tailsPhysical) + kTailsWords * 4;
  }
  uint64_t start = s->address;
  return start >= lo && start + s->length <= hi;
}

bool Traced(const MsStandin* s) { return (s->debug & 0x80000000u) != 0; }

}  // namespace

void MsLayoutMemory() {
  uint32_t start = mem_get_input_contigmem_start();
  uint32_t size = mem_get_input_contigmem_size();
  printk("memstart = 0x%lx : size = 0x%lx\n", static_cast<unsigned long>(start),
         static_cast<unsigned long>(size));
  gStandins[kEvt].address = start;
  gStandins[kEvt].length = 0;
  uint32_t each = gInputCount > 0 ? (size - kEventAreaSize) / static_cast<uint32_t>(gInputCount) : 0;
  for (int32_t i = 0; i < 2; ++i) {
    MsMediaswitch* ms = &gMediaswitches[i];
    if (i < gInputCount) {
      ms->base = start + kEventAreaSize + static_cast<uint32_t>(i) * each;
      ms->size = each;
      printk("Standin %d: addr 0x%lx, len 0x%lx\n", i, static_cast<unsigned long>(ms->base),
             static_cast<unsigned long>(ms->size));
    } else {
      ms->base = 0;
      ms->size = 0;
    }
  }
}

void MsSetNotifications() {
  for (MsMediaswitch& ms : gMediaswitches) {
    MsStandin* order[] = {ms.event, ms.video, ms.audio, ms.vbi};
    for (MsStandin* s : order) {
      if (s == nullptr || !Driven(s)) continue;
      DmaChParameters p = {MsNotify, s};
      DmaChSetParameters(s->dmaChannel, &p);
    }
  }
}

int MsStartRing(MsStandin* s) {
  if (!Driven(s)) return 0;
  if (s->kind == kKindEvt) {
    int32_t next = s->startCount + 1;
    if (next > gInputCount) next = gInputCount;
    if (next > 1) {
      s->startCount = next;
      return 0;
    }
    if (!RingFits(s)) return -EINVAL;
    s->startCount = next;
  } else if (!RingFits(s)) {
    return -EINVAL;
  }
  DmaChRingStart(s->dmaChannel, s->address, s->length);
  return 0;
}

void MsStopRing(MsStandin* s) {
  if (!Driven(s)) return;
  if (s->kind == kKindEvt) {
    if (s->startCount == 0) return;
    if (--s->startCount != 0) return;
  }
  DmaChRingStop(s->dmaChannel);
}

void MsNotify(int, void* argument) {
  MsStandin* s = static_cast<MsStandin*>(argument);
  bool traced = (s->debug & 4) != 0;
  if (s->mediaswitch < -1 || s->mediaswitch > 1) {
    if (traced) printk("<7>mediaswitch: Invalid Standin Number in Notify !!!!\n");
    return;
  }
  if (traced) printk("<7>mediaswitch: notifying: %s\n", s->name);
  MsMediaswitch* ms = MsOf(s);
  if (ms->tails == nullptr) return;
  switch (s->kind) {
    case kKindAvin:
    case kKindDvin: TailsBump(ms, 6); break;
    case kKindAain:
    case kKindDain: TailsBump(ms, 7); break;
    case kKindEvt:
      for (MsMediaswitch& each : gMediaswitches)
        if (each.tails) TailsBump(&each, 5);
      break;
    case kKindVbi: TailsBump(ms, 8); break;
    default: printk("<4>Notify: Passed device is not valid\n"); break;
  }
}

void MsSetTails(MsMediaswitch* ms) {
  ms->lockLossTimer = 0;
  if (ms->tails == nullptr) return;
  TailsPut(ms, 0, 0);
  if (ms->event) {
    MsMediaswitch* other = &gMediaswitches[ms == &gMediaswitches[0] ? 1 : 0];
    if (other->tails) {
      TailsPut(ms, 1, TailsGet(other, 1));
      TailsPut(ms, 5, TailsGet(other, 5));
    } else {
      TailsPut(ms, 1, ms->event->address);
      TailsPut(ms, 5, 0);
    }
  }
  if (ms->video) TailsPut(ms, 2, ms->video->address);
  if (ms->vbi) TailsPut(ms, 4, ms->vbi->address);
  if (ms->audio) TailsPut(ms, 3, ms->audio->address);
  TailsPut(ms, 6, 0);
  TailsPut(ms, 7, 0);
  TailsPut(ms, 8, 0);
}

void MsUpdateTails(MsMediaswitch* ms) {
  if (ms->tails == nullptr) return;
  uint32_t address;
  if (ms->vbi && Driven(ms->vbi) && DmaChGetAddr(ms->vbi->dmaChannel, &address) == 0)
    TailsPut(ms, 4, address);
  if (ms->video && Driven(ms->video) && DmaChGetAddr(ms->video->dmaChannel, &address) == 0)
    TailsPut(ms, 2, address);
  if (ms->audio && Driven(ms->audio) && DmaChGetAddr(ms->audio->dmaChannel, &address) == 0)
    TailsPut(ms, 3, address);
  if (ms->event && Driven(ms->event) && DmaChGetAddr(ms->event->dmaChannel, &address) == 0 &&
      ms->lockLossTimer == 0) {
    for (MsMediaswitch& each : gMediaswitches)
      if (each.tails) TailsPut(&each, 1, address);
  }
}

void MsEnableEvents(MsStandin* s, int operation, uint32_t mask) {
  int32_t index = s->mediaswitch == 1 ? 1 : 0;
  if (gBoardKind == 4) {
    uint32_t own = index == 0 ? 0x400u : 0x200u;
    if (mask & own) {
      uint32_t ctrl = MsReadReg(4);
      MsWriteReg(4, operation == 0 ? ctrl | own : ctrl & ~own);
    }
    mask &= ~0x600u;
  }
  uint32_t offset;
  if (index == 0)
    offset = MsDigitalBoard() ? 0x1004 : 4;
  else if (gBoardKind == 4)
    offset = 4;
  else
    return;
  mask &= 0x018007FFu;
  uint32_t value = MsReadReg(offset);
  MsWriteReg(offset, operation == 0 ? value | mask : value & ~mask);
}

int MsStart(MsStandin* s, unsigned long arg) {
  MsMediaswitch* ms = MsOf(s);
  switch (s->kind) {
    case kKindAvin: {
      if (Traced(s)) printk("<7>mediaswitch: almost started video encoding\n");
      int rc = MsStartRing(s);
      if (rc != 0) return rc;
      CxdStart(s);
      if (Traced(s)) printk("<7>mediaswitch: started video encoding\n");
      return 0;
    }
    case kKindDvin:
      if (Traced(s)) printk("<7>mediaswitch: Starting video on MS2\n");
      return MsStartRing(s);
    case kKindAain:
      if (Driven(s) && !RingFits(s)) return -EINVAL;
      DspStart();
      return MsStartRing(s);
    case kKindDain: return MsStartRing(s);
    case kKindEvt:
      if (Traced(s)) printk("<7>mediaswitch: Enabling events 0x%lx\n", arg & 0xFFFFFFFFul);
      return MsStartRing(s);
    case kKindVbi: {
      if (s->length == 0) return 0;
      int rc = MsStartRing(s);
      if (rc == 0) s->running = 1;
      return rc;
    }
    case kKindVsync: ms->flags |= kMsVsyncOn; return 0;
    default: return 0;
  }
}

void MsStop(MsStandin* s) {
  if (s->kind == kKindAvin) CxdStop(s);
  if (s->kind == kKindAain) DspStop();
  if (s->kind == kKindVbi) s->running = 0;
  if (s->kind != kKindVsync) MsStopRing(s);
}

void MsReadFrontEnd(MsMediaswitch* ms) {
  uint32_t status = MsReadReg(kMsFrontEndStatus + (ms == &gMediaswitches[1] ? 4u : 0u));
  if (ms->video && ms->video->kind == kKindDvin) ms->video->lockWord = status & 0xC0000000u;
  if (ms->audio && ms->audio->kind == kKindDain) ms->audio->lockWord = (status & 0x20000000u) << 2;
}

void MsDigitalLock(MsMediaswitch* ms, uint32_t* record) {
  MsUpdateTails(ms);
  MsReadFrontEnd(ms);
  bool locked = ms->video && (ms->video->lockWord & 0x80000000u) != 0;
  if (ms->tails) {
    uint32_t flags = TailsGet(ms, 11) & ~0xC0000000u;
    TailsPut(ms, 11, locked ? flags | 0x40000000u : flags);
  }
  record[0] = locked ? 0xFFFFFFFFu : 0;
}

void MsPrintTails(const MsMediaswitch* ms) {
  if (ms->tails == nullptr) return;
  printk("<6>semaphore count: %d\nevent tail: 0x%lx\nvideo in tail: 0x%lx\naudio in tail: 0x%lx\n"
         "vbi  tail: 0x%lx\nevent buffer wraps: %ld\nvideo buffer wraps: %ld\n"
         "audio buffer wraps: %ld\nvbi buffer wraps: %ld\nchannel %d\n",
         static_cast<int>(TailsGet(ms, 0)), static_cast<unsigned long>(TailsGet(ms, 1)),
         static_cast<unsigned long>(TailsGet(ms, 2)), static_cast<unsigned long>(TailsGet(ms, 3)),
         static_cast<unsigned long>(TailsGet(ms, 4)), static_cast<long>(static_cast<int32_t>(TailsGet(ms, 5))),
         static_cast<long>(static_cast<int32_t>(TailsGet(ms, 6))),
         static_cast<long>(static_cast<int32_t>(TailsGet(ms, 7))),
         static_cast<long>(static_cast<int32_t>(TailsGet(ms, 8))), static_cast<int>(TailsGet(ms, 9)));
}
