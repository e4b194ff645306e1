// Encoder control: the state machine the interrupt handler and the ioctl
// paths share, the microcode download and the LSI reset.
#include "drivers/fpga/cxd.h"

#include <cstring>

#include "drivers/fpga/mschips.h"

uint32_t gCxdDebug;
// The ioctl paths set a state and then trigger the encoder. CxdIsr reads that state to decide
// which interrupt bits count and moves it on. Whoever waited judges the outcome by the state it
// finds afterwards.
CxdContext gCxd;

namespace {

volatile uint16_t* gWindow;
// Counts the handler's wake-ups, so that a wait ends only on one that came
// after it began.
volatile uint32_t gWakes;
// No code wakes this queue, so a sleep on it ends by its timeout or a signal. That makes it a pure
// delay for WaitMs, apart from gCxd.queue, which the handler wakes.
wait_queue* gPause;
// Static because a full image of 0x8800 bytes is too big for a kernel stack. CxdDownloadFrom fills
// it and hands it to CxdBoot.
uint16_t gCallerWords[kMaxMicrocodeBytes / 2];

// Indexed by the CxdState number, so the order has to follow the enum. StateName accepts indexes
// up to kCxdDiagnosing (26), the last entry, so a state added after it needs both a name here and
// a new bound there.
const char* const kStateNames[] = {
    "",
    "tyCxdTimeout",
    "tyCxdSignal",
    "tyCxdBadState",
    "tyCxdNoBootIrq",
    "tyCxdBadBootIsr",
    "tyCxdNoLsiIrq",
    "tyCxdBadLsiIsr",
    "tyCxdMicrocodeDoesntRun",
    "tyCxdNoEncoderReadyIrq",
    "tyCxdBadEncoderReadyIsr",
    "tyCxdInit",
    "tyCxdBootStep1",
    "tyCxdBootStep2",
    "tyCxdBootStep3",
    "tyCxdBootStep4and5",
    "tyCxdBootStep6",
    "tyCxdBootStep7",
    "tyCxdEncoderReady",
    "tyCxdEncoderStarted",
    "tyCxdEncoderStopped",
    "tyCxdSawBootStartIrq",
    "tyCxdMicrocodeLoaded",
    "tyCxdEncoderStopping",
    "tyCxdFrameBeginning",
    "tyCxdFrameWaitingForVsync",
    "tyCxdDiagnosing",
};

const char* StateName(int32_t state) {
  return state >= 0 && state <= kCxdDiagnosing ? kStateNames[state] : "?";
}

bool Tracing(uint32_t bit) { return (gCxdDebug & bit) != 0; }

void CxdWrite(uint32_t reg, uint16_t value) {
  if (Tracing(kCxdRegisterTrace))
    printk("CxdWrite: addr 0x%lx, value 0x%x (%d)\n", static_cast<unsigned long>(reg), value, value);
  // Registers are named by byte offset while gWindow counts 16-bit words, hence the halving: 0x410
  // is element 0x208.
  out_be16(gWindow + reg / 2, value);
}

uint16_t CxdRead(uint32_t reg) { return in_be16(gWindow + reg / 2); }

void CxdSetState(int32_t next) {
  if (Tracing(kCxdDebugState)) printk("<7>cxd: CxdSetState: %s->%s\n", StateName(gCxd.state), StateName(next));
  gCxd.state = next;
}

void Wake() {
  // The count goes up before the wake-up, so that a sleeper in CxdWaitFor already sees it changed
  // when it runs.
  gWakes = gWakes + 1;
  wake_up_interruptible(&gCxd.queue);
}

bool SignalPending() { return (current->signal & ~current->blocked) != 0; }

// Sleeps ms / 10 ticks; signals do not end it.
int WaitMs(int ms) {
  // At 100 ticks a second, 500 ms gives 50 ticks; anything under 10 ms gives none and returns at
  // once.
  unsigned long deadline = jiffies + static_cast<unsigned long>(ms / 10);
  if (Tracing(kCxdDebugWait))
    printk("<7>cxd: WaitMs: Timeout: %d, jiffies %d\n", static_cast<int>(deadline), static_cast<int>(jiffies));
  // A signal can end a single sleep early, so the loop goes back to sleep until the deadline
  // itself has passed.
  while (jiffies < deadline) {
    current->timeout = deadline;
    interruptible_sleep_on(&gPause);
    if (SignalPending() && Tracing(kCxdDebugWait))
      printk("<7>cxd: Timeout: %d, jiffies %d\n", static_cast<int>(deadline), static_cast<int>(jiffies));
  }
  current->timeout = 0;
  return 0;
}

// Writes the trigger and sleeps for the interrupt with interrupts off in
// between, so that it cannot be lost. 0 woken, 1 time-out, 2 signal.
int CxdWaitFor(uint32_t reg, uint16_t value) {
  unsigned long flags;
  __save_flags(flags);
  cli();
  if (reg != 0) CxdWrite(reg, value);
  // Signals already pending would end the sleep at once, so they are set aside here and merged
  // back at the end with those that arrived meanwhile.
  unsigned long saved = current->signal;
  current->signal = 0;
  unsigned long deadline = jiffies + HZ;
  // A running encoder already has its interrupt enabled by CxdStart or CxdBoot. In the other
  // states it is enabled just for the wait and disabled again below. CxdIsr does not move the
  // state into or out of kCxdEncoderStarted, so both tests agree.
  if (gCxd.state != kCxdEncoderStarted) enable_irq(kCxdIrq);
  uint32_t seen = gWakes;
  bool signalled = false;
  int result;
  for (;;) {
    if (Tracing(kCxdDebugWait)) printk("<7>cxd: CxdWaitFor:sleeping\n");
    current->timeout = deadline;
    interruptible_sleep_on(&gCxd.queue);
    __restore_flags(flags);
    // A signal does not cut the wait short. It is remembered, and turns the result into kCxdSignal
    // instead of kCxdTimeout if the deadline of one second passes without a wake-up.
    if (SignalPending()) {
      signalled = true;
    } else if (gWakes != seen) {
      if (Tracing(kCxdDebugWait)) printk("<7>cxd: CxdWaitFor: IRQ\n");
      result = 0;
      break;
    }
    if (jiffies >= deadline) {
      result = signalled ? kCxdSignal : kCxdTimeout;
      break;
    }
    seen = gWakes;
  }
  current->signal |= saved;
  current->timeout = 0;
  if (gCxd.state != kCxdEncoderStarted) disable_irq(kCxdIrq);
  return result;
}

void Append(uint16_t reg, uint16_t value) {
  // A full list drops the pair silently. The lower bound matters too, because CxdSetParams loads
  // the count from the caller's block.
  if (gCxd.pendingCount < 0 || gCxd.pendingCount >= kCxdPendingMax) return;
  gCxd.pending[gCxd.pendingCount++] = {reg, value};
}

// Values the encoder starts from after a download. Register 0x2A0 is the one CxdSetBitRates fills
// with rate / 400, so 15000 stands for a rate of 6000000, and 0 in 0x08E is what it writes when
// rate and maximum are equal. Standard 1, the one with the PAL decoder tables, needs two more
// writes.
void PostBoot(int standard) {
  CxdWrite(0x2A0, 15000);
  CxdWrite(0x006, 1);
  CxdWrite(0x1F4, 1);
  CxdWrite(0x08E, 0);
  if (standard == 1) {
    CxdWrite(0x224, 6);
    CxdWrite(0x1E0, 1);
  }
}

// Writes the microcode and polls the loader. True when it reports loaded;
// `abandon` when it reports a fault the next attempt would not mend.
bool WriteMicrocode(const uint16_t* microcode, uint32_t size, int swap, bool* abandon) {
  if (Tracing(kCxdDebugWait)) printk("<7>cxd: starting to write ucode\n");
  // Every word goes to the same register, so the order of the writes is what places them. With
  // `swap`, 0x1234 is written as 0x3412; the cast drops the bits shifted above 16. An odd last
  // byte is left out.
  for (uint32_t i = 0; i < size / 2; ++i) {
    uint16_t word = microcode[i];
    CxdWrite(0x484, swap ? static_cast<uint16_t>(word << 8 | word >> 8) : word);
  }
  WaitMs(10);
  CxdWrite(0x486, 0x7FF);
  if (Tracing(kCxdDebugWait)) printk("<7>cxd: finished writing ucode\n");
  CxdSetState(kCxdBootStep4and5);
  // A value of 12 in 0x430 means loaded and anything above it a fault that ends the download.
  // Below 12 the processor is given up between polls. After 100 polls without a result the
  // function returns false with `abandon` untouched, and CxdDownload tries again.
  for (int poll = 0; poll < 100 && gCxd.state != kCxdMicrocodeLoaded; ++poll) {
    uint16_t progress = CxdRead(0x430);
    if (Tracing(kCxdDebugWait)) printk("<7>cxd: WaitNo %x\n", progress);
    if (progress == 12) {
      CxdSetState(kCxdMicrocodeLoaded);
    } else if (progress > 12) {
      *abandon = true;
      return false;
    } else {
      schedule();
    }
  }
  return gCxd.state == kCxdMicrocodeLoaded;
}

int CxdDownload(const uint16_t* microcode, uint32_t size, int swap, int standard) {
  // With the trace left on, each microcode word would log a line of its own, 17408 of them for a
  // full image.
  gCxdDebug &= ~kCxdRegisterTrace;
  CxdSetState(kCxdInit);
  int lastWait = 0;
  // Up to five tries. A time-out or a loader that never gets to 12 leads to another one, while a
  // signal or a loader fault ends the loop.
  for (int tries = 4; tries >= 0 && gCxd.state != kCxdMicrocodeLoaded; --tries) {
    if (Tracing(kCxdDebugWait)) printk("<7>cxd: download try #%d\n", tries);
    CxdSetState(kCxdBootStep1);
    CxdSetState(kCxdBootStep2);
    // The state has to be kCxdBootStep2 before this trigger, since that is where CxdIsr looks for
    // the boot bit. It wakes the wait with or without the bit; the move to kCxdBootStep3 is what
    // shows that the bit was set.
    int wait = CxdWaitFor(0x400, 1);
    if (wait == kCxdSignal) {
      printk("<4>cxd: Signal in boot\n");
      lastWait = wait;
      break;
    }
    if (wait == kCxdTimeout) {
      lastWait = wait;
      continue;
    }
    if (gCxd.state == kCxdBadBootIsr) {
      printk("<4>cxd: BadBootIsr\n");
      continue;
    }
    if (gCxd.state != kCxdBootStep3) return -1;
    bool abandon = false;
    if (WriteMicrocode(microcode, size, swap, &abandon)) break;
    if (abandon) break;
    CxdSetState(kCxdInit);
  }
  // A time-out from an earlier try is still in lastWait here and takes precedence over the state
  // number.
  if (gCxd.state != kCxdMicrocodeLoaded) return lastWait != 0 ? lastWait : gCxd.state;
  CxdSetState(kCxdBootStep6);
  PostBoot(standard);
  return 0;
}

// One LSI reset: 0 once the encoder reported ready and took the pending
// list, else -1.
int CxdLsiReset() {
  CxdWrite(0x410, 0xE20F);
  if (Tracing(kCxdDebugWait)) printk("<7>cxd: LSI reset try %d\n", 0);
  CxdSetState(kCxdBootStep7);
  // The result of the wait is not needed: CxdIsr leaves kCxdBootStep7 only when the ready bit is
  // set, so finding that state unchanged afterwards means no ready interrupt came.
  CxdWaitFor(0x402, 1);
  if (gCxd.state == kCxdBootStep7) {
    CxdSetState(kCxdNoLsiIrq);
    WaitMs(500);
    return -1;
  }
  if (gCxd.state == kCxdBadLsiIsr) {
    printk("BAD LSII ISR\n");
    WaitMs(500);
    return -1;
  }
  if (CxdBangRegs() == 0) return 0;
  printk("Couldn't bang regs..try again\n");
  return -1;
}

void Picture() {
  uint16_t number = CxdRead(0x2E4);
  // The doubled picture number is kept to 16 bits, so 5 becomes 10 and 0x8001 wraps to 2.
  uint32_t p = (static_cast<uint32_t>(number) * 2) & 0xFFFE;
  // A higher value is a new picture. Values up to 8 count as new as well, because the number has
  // then wrapped: after 65534 comes 0. The same number read twice, say 100 giving 200 both times,
  // raises stallCount instead.
  if (p > gCxd.lastPicture || p <= 8) {
    ++gCxd.pictureCount;
    gCxd.stallCount = 0;
    if (gCxd.pictureCount % 15 == 0) {
      uint32_t event = 0;
      DmaChGetAddr(4, &event);
      if (Tracing(kCxdDebugPictures))
        printk("<7>cxd: 15 pix: count %u, evt %u\n", static_cast<unsigned>(number), static_cast<unsigned>(event));
    }
  } else {
    ++gCxd.stallCount;
  }
  gCxd.lastPicture = p;
}

}  // namespace

int CxdInit() {
  gCxdDebug = 0;
  gCxd.state = kCxdInit;
  gCxd.pendingCount = 0;
  // Mapped before the interrupt is requested, because CxdIsr reads its registers through gWindow.
  gWindow = static_cast<volatile uint16_t*>(ioremap(kCxdPhysical, kCxdWindowBytes));
  if (gWindow == nullptr) return -1;
  if (request_irq(kCxdIrq, CxdIsr, SA_INTERRUPT, "cxd1922", &gCxd) != 0) return -1;
  disable_irq(kCxdIrq);
  return 0;
}

void CxdExit() {
  // The handler has to be gone before the window is unmapped, or a late interrupt would read
  // through a dead mapping.
  disable_irq(kCxdIrq);
  free_irq(kCxdIrq, &gCxd);
  if (gWindow) iounmap(const_cast<uint16_t*>(gWindow));
  gWindow = nullptr;
}

// When a download fails the caller gets the state it stopped in, not the wait result: five
// time-outs give 13 (kCxdBootStep2). The restart path writes the pending list first, then resets
// and starts the encoder without loading anything.
int CxdBoot(const uint16_t* microcode, uint32_t bytes, int swap, int download, int standard) {
  if (download) {
    if (CxdDownload(microcode, bytes, swap, standard) != 0) {
      printk("<4>cxd: Could not CxdBoot\n");
      return gCxd.state;
    }
    return 0;
  }
  gCxd.lastPicture = 0;
  if (CxdBangRegs() != 0) {
    printk("<4>cxd: Could not BangRegs\n");
    return gCxd.state;
  }
  CxdWrite(0x410, 0xE20F);
  CxdWrite(0x412, 0x8000);
  CxdSetState(kCxdBootStep7);
  int wait = CxdWaitFor(0x402, 1);
  // CxdWaitFor has disabled the interrupt again on its way out, but a running encoder needs it on.
  enable_irq(kCxdIrq);
  if (wait != 0) return wait;
  CxdSetState(kCxdEncoderStarted);
  CxdWrite(0x404, 1);
  CxdWrite(0x410, 0xE20F);
  return 0;
}

int CxdPoReset(MsStandin*) { return CxdBoot(kCxdMicrocode, kMaxMicrocodeBytes, 0, 1, gTvStandard); }

int CxdDownloadFrom(MsStandin*, const void* user, uint32_t size) {
  if (size > kMaxMicrocodeBytes) return -EINVAL;
  // The words as the board reads them from the caller's memory.
  unsigned char* bytes = reinterpret_cast<unsigned char*>(gCallerWords);
  if (copy_from_user(bytes, user, size) != 0) return -EFAULT;
  // Converting in place works because word i is built from bytes 2i and 2i + 1, the same two it
  // overwrites. Bytes 12 34 become 0x1234 here, and the swap in WriteMicrocode then sends 0x3412.
  for (uint32_t i = 0; i < size / 2; ++i)
    gCallerWords[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return CxdBoot(gCallerWords, size, 1, 1, gTvStandard);
}

// An encoder already in kCxdEncoderReady skips the resets, and with them the writing of the
// pending list that CxdLsiReset does.
int CxdStart(MsStandin*) {
  gCxd.pictureCount = 0;
  // A reset that brings the encoder ready starts it, the third one too.
  for (int attempt = 0; attempt < 3 && gCxd.state != kCxdEncoderReady; ++attempt) CxdLsiReset();
  if (gCxd.state != kCxdEncoderReady) return gCxd.state;
  enable_irq(kCxdIrq);
  CxdWrite(0x402, 1);
  CxdWrite(0x404, 1);
  CxdSetState(kCxdEncoderStarted);
  return 0;
}

int CxdStop(MsStandin*) {
  if (gCxd.state != kCxdEncoderStarted) return 0;
  if (Tracing(kCxdDebugWait)) printk("<7>cxd: stop try %d\n", 1);
  // Set before 0x406 is written: CxdIsr looks for the last-picture bit in this state alone, and
  // moves on to kCxdEncoderStopped when it sees it.
  CxdSetState(kCxdEncoderStopping);
  if (Tracing(kCxdDebugWait)) printk("<7>cxd: stopping tries %d\n", 1);
  // The wait counts wake-ups from its own start, so a stale one on the
  // queue cannot end it: the queue needs no fresh start.
  int wait = CxdWaitFor(0x406, 1);
  WaitMs(500);
  // An encoder that never reported its last picture has not stopped.
  if (wait != 0) printk("<4>cxd: the encoder did not stop (%d)\n", wait);
  return wait;
}

void CxdClearPending(MsMediaswitch*) { gCxd.pendingCount = 0; }

int CxdSetCaptureWidth(int width) {
  // Emptying the list here means the width has to be set before CxdSetBitRates appends to it. The
  // six pairs of a width and the seven of the bit rates make 13, which fits the 14 places; a
  // second set of bit rates on the same list would not.
  gCxd.pendingCount = 0;
  // The decoder's capture sizes: 0 (720 pixels), 1 (352), 2 (544), 3 (480).
  int size;
  switch (width) {
    case 0: case 720: size = 0; break;
    case 352: size = 1; break;
    case 544: size = 2; break;
    case 480: size = 3; break;
    default: return -1;
  }
  SAA7112CaptureSize(size, gTvStandard);
  // Width 0 shares the decoder size and the 720 in 0x228 with width 720, but differs in 0x20A,
  // 0x20C, 0x1DE and 0x22C.
  if (width == 0) {
    Append(0x20A, 4);
    Append(0x20C, 1);
    Append(0x1DE, 1);
    Append(0x222, 0);
    Append(0x228, 720);
    Append(0x22C, 2);
    return 0;
  }
  Append(0x1DE, 0);
  Append(0x22C, 0);
  Append(0x20A, 0);
  Append(0x20C, 0);
  Append(0x222, 0);
  Append(0x228, static_cast<uint16_t>(width));
  return 0;
}

int CxdSetBitRates(int32_t rate, int32_t maximum, int iframeOnly) {
  if (rate > maximum || rate < 500000) {
    printk(" <4>mediaswitch: Bad bitrates...bitrate %d, maxbitrate %d\n", rate, maximum);
    return 0;
  }
  // For rate 4000000 and maximum 6000000 the pairs carry 1 for variable, 2000000 >> 14 = 122 for
  // the difference, then 10000 and 15000. Both rates have to stay below 26214400 for the quotient
  // by 400 to fit 16 bits.
  uint16_t variable = rate != maximum ? 1 : 0;
  uint16_t frames = iframeOnly ? 1 : 0;
  Append(0x08E, variable);
  Append(0x2D4, variable);
  Append(0x2D6, static_cast<uint16_t>((maximum - rate) >> 14));
  Append(0x2A0, static_cast<uint16_t>(rate / 400));
  Append(0x29C, static_cast<uint16_t>(maximum / 400));
  Append(0x258, frames);
  Append(0x25A, frames);
  if (iframeOnly)
    printk("<6>mediaswitch: Encoder in I-Frame only mode\n");
  else
    printk("<6>mediaswitch: Encoder in IBP-Frame mode\n");
  return 0;
}

// The list is not emptied, so each later reset or restart writes the same settings again.
int CxdBangRegs() {
  if (gCxd.pendingCount < 0 || gCxd.pendingCount > kCxdPendingMax) return -1;
  int result = 0;
  for (int32_t i = 0; i < gCxd.pendingCount; ++i) {
    CxdWrite(gCxd.pending[i].reg, gCxd.pending[i].value);
    if (CxdRead(gCxd.pending[i].reg) != gCxd.pending[i].value) result = -1;
  }
  return result;
}

int CxdSetParams(MsMediaswitch*, const void* user) {
  unsigned char block[64];
  unsigned long flags;
  __save_flags(flags);
  cli();
  // Copied to a local block first, so that a failed copy leaves the context as it was.
  bool copied = copy_from_user(block, user, sizeof block) == 0;
  if (copied) {
    // The block holds big-endian words: the count, 14 pairs with the register in the high half,
    // and a last reserved word at byte 60. For example 0x022802D0 is register 0x228 with value
    // 720.
    auto word = [&](int at) {
      return static_cast<uint32_t>(block[at]) << 24 | static_cast<uint32_t>(block[at + 1]) << 16 |
             static_cast<uint32_t>(block[at + 2]) << 8 | block[at + 3];
    };
    gCxd.pendingCount = static_cast<int32_t>(word(0));
    for (int i = 0; i < kCxdPendingMax; ++i) {
      uint32_t pair = word(4 + 4 * i);
      gCxd.pending[i] = {static_cast<uint16_t>(pair >> 16), static_cast<uint16_t>(pair)};
    }
    gCxd.reserved = word(60);
  }
  __restore_flags(flags);
  if (!copied) return -EFAULT;
  CxdSetCaptureWidth(720);
  return gCxd.state == kCxdEncoderStarted ? 0 : 2;
}

// Reads both status registers, acts on the bits that matter in the current state, and ends by
// writing back the bits it read. A bit raised after those reads is not among them.
void CxdIsr(int, void*, void*) {
  uint16_t a = CxdRead(0x4B0);
  uint16_t b = CxdRead(0x4B2);
  switch (gCxd.state) {
    case kCxdBootStep2:
      if (a & 0x8000) CxdSetState(kCxdBootStep3);
      Wake();
      break;
    case kCxdBootStep7:
      // Other interrupts may come before the ready one. They are written back below without a
      // wake-up, so the wait in CxdLsiReset or CxdBoot goes on.
      if (a & 0x4000) {
        CxdSetState(kCxdEncoderReady);
        Wake();
      }
      break;
    case kCxdEncoderStarted:
      if (b & 0x8000) {
        uint16_t error = CxdRead(0x4B4);
        printk("System Error: \n");
        printk("error reg: %hx, (%x), \n", error, error);
        if (error == 0) printk("bizarre..no error val\n");
      }
      // Marks a possible stall before Picture runs, so a new picture in the same interrupt clears
      // the mark again.
      if ((a & 1) && gCxd.stallCount == 0) gCxd.stallCount = 1;
      if (a & 0x2000) Picture();
      break;
    case kCxdEncoderStopping:
      if (!(a & 0x200)) return;
      if (Tracing(kCxdDebugWait)) printk("<7>cxd: last picture\n");
      CxdSetState(kCxdEncoderStopped);
      Wake();
      break;
    default: ++gCxd.stallCount; break;
  }
  CxdWrite(0x414, a);
  CxdWrite(0x416, b);
}
