// The `fpga` module: character major 90, one minor per standin, the ioctl
// command table, the /proc report and load and unload.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "drivers/fpga/fpga.h"
#include "drivers/fpga/mschips.h"

// Loading reads the board's version word, lays one of four fixed maps over the standin and
// mediaswitch tables, and then brings up the encoder, audio, memory layout and /proc entry.
// Opening a minor looks up its standin and keeps it in the file's private_data, from which each
// ioctl finds its stream and input. One dispatcher checks arguments and hands the work to the
// tuner, decoder, encoder, sound and ring code. Release stops the stream's ring and resets its
// state for the next opener. The tables are shared by all of these paths, so the map must be
// applied before anything counts inputs or follows a mediaswitch's pointers.
MsStandin gStandins[kStandinCount];
MsMediaswitch gMediaswitches[2];
int32_t gBoardKind;
int32_t gBoardRevision;
int32_t gInputCount;

// Module parameters.
extern "C" {
const char* sTVStandard;
const char* sDecoderKind;
const char kernel_version[] = "2.1.24-Kelu-2.5";
int fpga_get_channel(void);
int init_module(void);
void cleanup_module(void);
}

int32_t gTvStandard;

namespace {

struct NameRow {
  const char* name;
  int32_t kind;
};
// init_module indexes this table and gStandins with the same number, so the rows must stay in the
// order of FpgaStandinIndex.
const NameRow kNames[kStandinCount] = {
    {"AVIN1", kKindAvin}, {"AVIN2", kKindAvin}, {"VBI1", kKindVbi},   {"VBI2", kKindVbi},
    {"VSYNC1", kKindVsync}, {"VSYNC2", kKindVsync}, {"DVIN1", kKindDvin}, {"DVIN2", kKindDvin},
    {"AAIN1", kKindAain}, {"AAIN2", kKindAain}, {"DAIN1", kKindDain}, {"DAIN2", kKindDain},
    {"INFO", kKindInfo},  {"EVT", kKindEvt},
};

// A mediaswitch of -1 is shared by both inputs, a dma of -1 means no channel, and a minor of -1
// means the standin exists but can't be opened.
struct MapRow {
  int32_t standin, mediaswitch, dma, minor;
};
// The analog board: one input, whose EVT belongs to mediaswitch 0 alone, where the digital maps
// share it.
const MapRow kMap1[] = {{kAvin1, 0, 1, 8}, {kVbi1, 0, 3, 28}, {kVsync1, 0, -1, 20},
                        {kAain1, 0, 2, 4}, {kInfo, -1, -1, 0}, {kEvt, 0, 4, 16}};
// The second digital input has neither a DMA channel nor a minor, yet it is hooked to mediaswitch
// 1 and so counts in MsDigitalInputs, which gives 2 here.
const MapRow kMap2[] = {{kDvin1, 0, 8, 9},  {kDvin2, 1, -1, -1}, {kDain1, 0, 9, 5},
                        {kDain2, 1, -1, -1}, {kInfo, -1, -1, 0}, {kEvt, -1, 11, 16}};
const MapRow kMap3[] = {{kDvin1, 0, 8, 9}, {kDain1, 0, 9, 5}, {kInfo, -1, -1, 0}, {kEvt, -1, 4, 16}};
const MapRow kMap4[] = {{kDvin1, 0, 8, 9}, {kDvin2, 1, 17, 10}, {kDain1, 0, 9, 5},
                        {kDain2, 1, 18, 6}, {kInfo, -1, -1, 0}, {kEvt, -1, 4, 16}};

int32_t gMinors[kStandinCount];
// Kept from load because cleanup_module asks NoEncoderBoard again and must get the same answer.
uint32_t gBoardVersion;

// Turns away -2, the value init_module gives a standin that the board's map doesn't mention.
bool Valid(int32_t mediaswitch) { return mediaswitch >= -1 && mediaswitch <= 1; }

// Analog and digital streams share the video and audio slots, so a map may give one mediaswitch
// only one of each; a later row would replace the earlier one. INFO has no slot.
void Hook(MsMediaswitch* ms, MsStandin* s) {
  switch (s->kind) {
    case kKindAvin: case kKindDvin: ms->video = s; break;
    case kKindAain: case kKindDain: ms->audio = s; break;
    case kKindVbi: ms->vbi = s; break;
    case kKindVsync: ms->vsync = s; break;
    case kKindEvt: ms->event = s; break;
    default: break;
  }
}

void ApplyMap() {
  const MapRow* rows = kMap1;
  size_t count = sizeof kMap1 / sizeof kMap1[0];
  if (gBoardKind == 2) rows = kMap2, count = sizeof kMap2 / sizeof kMap2[0];
  if (gBoardKind == 3) rows = kMap3, count = sizeof kMap3 / sizeof kMap3[0];
  if (gBoardKind == 4) rows = kMap4, count = sizeof kMap4 / sizeof kMap4[0];
  // Only standins named in the map are changed. The others keep the -2 mediaswitch and -1 minor
  // set just before, which is what makes them impossible to open.
  for (size_t i = 0; i < count; ++i) {
    MsStandin* s = &gStandins[rows[i].standin];
    s->mediaswitch = rows[i].mediaswitch;
    s->dmaChannel = rows[i].dma;
    gMinors[rows[i].standin] = rows[i].minor;
    if (s->mediaswitch == 0 || s->mediaswitch == 1) Hook(&gMediaswitches[s->mediaswitch], s);
    // The shared event standin is reachable from both mediaswitches. INFO is also -1, but it is
    // left unhooked.
    if (s->mediaswitch == -1 && s->kind == kKindEvt) {
      Hook(&gMediaswitches[0], s);
      Hook(&gMediaswitches[1], s);
    }
  }
}

bool NoEncoderBoard() {
  // The low byte is dropped because it varies within one board family. These two values are the
  // ones init_module turns into kinds 4 and 3.
  uint32_t v = gBoardVersion & 0xFFFFFF00u;
  return v == 0xABCD5600u || v == 0xABCD0100u;
}

void StandinInit(MsMediaswitch* ms) {
  // vsync_open
  if (ms->vsync) {
    // Replaces the table's name VSYNC1, so the /proc report shows this one.
    ms->vsync->name = "vsync";
    ms->vsync->debug = 0;
    ms->flags |= kMsVsyncOn;
  }
}

// Copies `words` words of the caller's record into host order.
int GetRecord(unsigned long arg, uint32_t* words, int count) {
  const char* user = reinterpret_cast<const char*>(arg);
  // A fault part way leaves the earlier words already filled in, so callers must drop the whole
  // record on failure.
  for (int i = 0; i < count; ++i)
    if (get_user_word(&words[i], user + 4 * i) != 0) return -EFAULT;
  return 0;
}
int PutRecord(unsigned long arg, const uint32_t* words, int count) {
  char* user = reinterpret_cast<char*>(arg);
  for (int i = 0; i < count; ++i)
    if (put_user_word(words[i], user + 4 * i) != 0) return -EFAULT;
  return 0;
}

void TraceMask(MsMediaswitch* ms, uint32_t mask, bool second) {
  // On the analog board mediaswitch 1 has no event standin, hence the null test. Bit 31 of the
  // event standin's debug word turns the trace on.
  if (ms->event == nullptr || !(ms->event->debug & 0x80000000u)) return;
  if (second)
    printk("<7>mediaswitch: Enabling events 0x%lx on MS2\n", static_cast<unsigned long>(mask));
  else
    printk("<7>mediaswitch: Enabling events 0x%lx\n", static_cast<unsigned long>(mask));
}

// MS_RESET_INPUT and its two boot forms.
int ResetInput(MsStandin* s, MsMediaswitch* ms, unsigned int cmd, unsigned long arg) {
  // Audio takes part in the plain reset only. For the two boot forms it reports success without
  // reading the caller's record.
  if (cmd != MS_RESET_INPUT && s->kind == kKindAain) return 0;
  uint32_t r[5];
  if (s->kind != kKindAvin && s->kind != kKindDvin && s->kind != kKindAain) return -1;
  // Five words are read whatever the command: word 0 is the event mask, 2 the audio start-up
  // argument, 3 and 4 the microcode's address and byte count.
  if (GetRecord(arg, r, 5) != 0) return -EFAULT;
  // MS_BOOT_ENCODER leaves the stored event mask as it was; the other two commands replace it and
  // enable the new events.
  bool storeMask = cmd != MS_BOOT_ENCODER;
  if (s->kind == kKindAain) return AudioStartup(static_cast<int>(r[2])) == 0 ? 0 : -1;
  if (s->kind == kKindDvin) {
    if (!MsDigitalBoard()) return -1;
    if (storeMask) {
      ms->eventMask = r[0];
      TraceMask(ms, r[0], true);
      MsEnableEvents(s, 0, r[0]);
    }
    return 0;
  }
  // Only the analog video standin gets this far. These two kinds are the boards where load skips
  // CxdInit.
  if (gBoardKind == 3 || gBoardKind == 4) return -1;
  // The encoder's program memory holds no more; a longer download would
  // run past it.
  if (cmd == MS_BOOT_ENCODER_UCODE && r[4] > kMaxMicrocodeBytes) return -EINVAL;
  // A decoder without a set-up for the standard leaves the input dead.
  if (DecoderSetup(0, gTvStandard) != 0) return -1;
  DecoderSetVbiLines(0xFF, 2, 23);
  // Size 0 is the 720 table, the one that writes the whole scaler task the smaller sizes build on.
  SAA7112CaptureSize(0, gTvStandard);
  // This boot form also tunes, with a fixed record in place of one from the caller, and does so
  // before the encoder is reset.
  if (cmd == MS_BOOT_ENCODER) {
    const uint32_t tune[8] = {1, 4, 0, 0, 0, 0, 0, 0};
    RawTune(s, tune);
  }
  int loaded = cmd == MS_BOOT_ENCODER_UCODE
                   ? CxdDownloadFrom(s, reinterpret_cast<const void*>(static_cast<uintptr_t>(r[3])), r[4])
                   : CxdPoReset(s);
  // A bad user address keeps its own code so the caller can tell it from a failed load; other
  // failures become -1.
  if (loaded == -EFAULT) return loaded;
  if (loaded != 0) return -1;
  if (storeMask) {
    ms->eventMask = r[0];
    TraceMask(ms, r[0], false);
    MsEnableEvents(s, 0, r[0]);
  }
  return 0;
}

int SetVbiLines(unsigned long arg) {
  if (arg == 0) return -EINVAL;
  // Word 0 is the first line, word 1 the count, and the mode sits in the top byte of word 2:
  // 0xFF000000 gives mode 0xFF.
  uint32_t r[3];
  if (GetRecord(arg, r, 3) != 0) return -EFAULT;
  // The decoder checks line and count before it writes a register.
  DecoderSetVbiLines(static_cast<int>(r[2] >> 24), static_cast<int32_t>(r[0]), static_cast<int32_t>(r[1]));
  return 0;
}

// Register commands with an {offset, value} record. Writes reach only the
// words the box's own callers use, and only through the information node.
int RegisterRecord(MsStandin* s, unsigned int cmd, unsigned long arg) {
  // MS_GET_REG writes its answer back into the record, so it needs write access to the 8 bytes;
  // the others only read them.
  if (verify_area(cmd == MS_GET_REG ? VERIFY_WRITE : VERIFY_READ, reinterpret_cast<void*>(arg), 8) != 0)
    return -EFAULT;
  uint32_t r[2];
  if (GetRecord(arg, r, 2) != 0) return -EFAULT;
  // Keeps the offset inside the 8 KB register window: 0x3004 becomes 0x1004.
  uint32_t offset = r[0] & 0x1FFF;
  if (cmd == MS_GET_REG) {
    r[1] = MsReadReg(offset);
    return PutRecord(arg, r, 2);
  }
  // The offset must match exactly: 0x1005 is refused here, not rounded down to 0x1004 as a read
  // would be.
  if (s->kind != kKindInfo || (offset != 0 && offset != 4 && offset != 0x1004)) return -EINVAL;
  // The old value is the base for the OR and AND forms: 0xF0 with 0x0F gives 0xFF when setting
  // bits and 0 when masking. A plain write discards it.
  uint32_t value = MsReadReg(offset);
  if (cmd == MS_WRITE_REG) value = r[1];
  if (cmd == MS_SET_REG_BITS) value |= r[1];
  if (cmd == MS_AND_REG) value &= r[1];
  MsWriteReg(offset, value);
  return 0;
}

int SetAddr(MsStandin* s, MsMediaswitch* ms, uint32_t address) {
  if (s->kind == kKindEvt) {
    // The event address can be set once; FpgaRelease clears the mark when the last opener closes.
    if (s->flags & kEvtAddrSet) return -EBUSY;
    uint32_t start = mem_get_input_contigmem_start();
    // The first test keeps the subtraction from wrapping. The event ring has to begin in the first
    // 0x4000 bytes of the input memory.
    if (address < start || address - start >= kEventAreaSize) return -EINVAL;
    s->address = address;
    s->flags |= kEvtAddrSet;
    return 0;
  }
  if (s->kind == kKindInfo || s->kind == kKindVsync) return -EINVAL;
  if (address < ms->base || address - ms->base > ms->size) return -EINVAL;
  s->address = address;
  return 0;
}

int SetLen(MsStandin* s, MsMediaswitch* ms, uint32_t length) {
  if (s->kind == kKindInfo) return -EINVAL;
  if (s->kind == kKindEvt) {
    if (s->flags & kEvtLenSet) return -EINVAL;
    // The event length is given in 8-byte records, so at most 2048 of them, or 16384 bytes.
    // Testing before the multiplication keeps a huge count from overflowing into a small one.
    if (length > kEventAreaSize / kEventRecordSize) return -EINVAL;
    s->length = length * kEventRecordSize;
    s->flags |= kEvtLenSet;
    return 0;
  }
  if (length > ms->size) return -EINVAL;
  s->length = length;
  return 0;
}

int SetTailsBlock(MsMediaswitch* ms, uint32_t address) {
  // The block is 12 words, 48 bytes. The sum is done in 64 bits because an address such as
  // 0xFFFFFFF0 plus 48 would wrap in 32 and pass the test.
  uint64_t end = static_cast<uint64_t>(address) + kTailsWords * 4;
  if (ms->size == 0 || address < ms->base || end > static_cast<uint64_t>(ms->base) + ms->size)
    return -EINVAL;
  // Both forms of the address are stored first, since MsSetTails is handed only the mediaswitch.
  ms->tailsPhysical = address;
  ms->tails = static_cast<volatile uint32_t*>(phys_to_virt(address));
  MsSetTails(ms);
  return 0;
}

int Tune(MsStandin* s, unsigned int cmd, unsigned long arg) {
  uint32_t r[8];
  // The raw tune is the analog input's: its video node, or the vsync node
  // the capture source tunes through.
  if (cmd == MS_RAW_TUNE && s->kind != kKindAvin &&
      !(s->kind == kKindVsync && MsOf(s)->video && MsOf(s)->video->kind == kKindAvin))
    return -EINVAL;
  if (GetRecord(arg, r, 8) != 0) return -EFAULT;
  // Only the raw tune passes its result to the caller; the other forms return 0 once the record
  // has been read.
  if (cmd == MS_RAW_TUNE) return RawTune(s, r);
  if (cmd == MS_TUNE) {
    StandinTune(s, r, 0);
    return 0;
  }
  // Set before the tune starts, for both encode commands alike. Nothing here clears it again.
  gEncodeOnTune = 1;
  StandinTune(s, r, 1);
  return 0;
}

int CheckLock(MsStandin* s, MsMediaswitch* ms, unsigned long arg) {
  if (s->kind != kKindAvin && s->kind != kKindDvin) return -EINVAL;
  // Three words go in but only the first two come back, so the caller's third word is never
  // changed.
  uint32_t r[3];
  if (GetRecord(arg, r, 3) != 0) return -EFAULT;
  if (s->kind == kKindAvin)
    TunerCheckLock(ms, r);
  else
    MsDigitalLock(ms, r);
  return PutRecord(arg, r, 2);
}

int FpgaIoctl(file* f, MsStandin* s, MsMediaswitch* ms, unsigned int cmd, unsigned long arg) {
  uint32_t word = static_cast<uint32_t>(arg);
  // The information node belongs to no input; its `ms` is mediaswitch 0, so commands that make no
  // sense for it are refused one by one through this flag.
  bool info = s->kind == kKindInfo;
  switch (cmd) {
    case MS_SET_ADDR: return SetAddr(s, ms, word);
    case MS_SET_LEN: return SetLen(s, ms, word);
    case MS_START: return info ? -1 : MsStart(s, arg);
    case MS_STOP: MsStop(s); return 0;
    case MS_BOOT_ENCODER:
    case MS_RESET_INPUT:
    case MS_BOOT_ENCODER_UCODE: return ResetInput(s, ms, cmd, arg);
    case MS_SET_DEBUG: s->debug = word; return 0;
    case MS_DMA_DEBUG:
      // A standin without DMA has channel -1, which must not reach the DMA code; the command then
      // does nothing and still returns 0.
      if (s->dmaChannel >= 0 && s->dmaChannel < kDmaChannels) DmaChDebugPrint(s->dmaChannel, static_cast<int>(word));
      return 0;
    case MS_TUNE:
    case MS_TUNE_ENCODE:
    case MS_TUNE_ENCODE2:
    case MS_RAW_TUNE: return Tune(s, cmd, arg);
    case MS_SET_ENCODER_PARAMS:
      // The test looks at the input's video stream, not at the node used, so other nodes of an
      // analog input may send this too.
      if (ms->video == nullptr || ms->video->kind != kKindAvin) return -EINVAL;
      return CxdSetParams(ms, reinterpret_cast<const void*>(arg));
    case MS_SET_TAILS: return SetTailsBlock(ms, word);
    case MS_SET_ENCODER_DEBUG:
      if (ms->video == nullptr || ms->video->kind != kKindAvin) return -EINVAL;
      gCxdDebug = word;
      return 0;
    case MS_SET_VBI_LINES: return SetVbiLines(arg);
    case MS_SET_FINE_TUNE:
      if (MsDigitalBoard()) return -EINVAL;
      gFineTune = static_cast<int32_t>(word);
      return 0;
    case MS_CHECK_LOCK: return CheckLock(s, ms, arg);
    // The status, 0 or 1, is the ioctl's own result and `arg` is ignored.
    case MS_GET_TUNE_STATUS: return static_cast<int>(DspTuneStatus() & 1);
    case MS_GET_ADJUSTMENTS: {
      // The caller's buffer must hold all 127 bytes, as the whole table is copied whatever `arg`
      // points to.
      signed char table[127];
      TunerGetAdjustments(ms, table);
      return copy_to_user(reinterpret_cast<void*>(arg), table, sizeof table) != 0 ? -EFAULT : 0;
    }
    case MS_SET_PRESCALE: {
      unsigned char five[5];
      if (copy_from_user(five, reinterpret_cast<const void*>(arg), sizeof five) != 0) return -EFAULT;
      DecoderSetPrescale(five);
      return 0;
    }
    case MS_SET_TUNER_TRACE: gTunerTrace = word != 0; return 0;
    case MS_GET_DSP_CHECK:
      // Minor 4 is AAIN1 on the analog board. From other minors the command succeeds and leaves
      // the caller's word untouched.
      if (MINOR_OF(f) != 4) return 0;
      return put_user_word(DspCheck(), reinterpret_cast<void*>(arg)) != 0 ? -EFAULT : 0;
    case MS_GET_ADDR:
    case MS_GET_LEN:
      if (info) return -EINVAL;
      return put_user_word(cmd == MS_GET_ADDR ? s->address : s->length, reinterpret_cast<void*>(arg)) != 0
                 ? -EFAULT
                 : 0;
    case MS_GET_BUFFER_BASE: return info ? -EINVAL : static_cast<int>(ms->base);
    case MS_GET_BUFFER_SIZE: return info ? 0 : static_cast<int>(ms->size);
    case MS_GET_BOARD_KIND: return gBoardKind;
    case MS_GET_DIGITAL_INPUTS: return MsDigitalInputs();
    case MS_GET_ANALOG_INPUTS: return MsAnalogInputs();
    case MS_READ_REG: return static_cast<int>(MsReadReg(word & 0x1FFF));
    case MS_GET_REG:
    case MS_WRITE_REG:
    case MS_SET_REG_BITS:
    case MS_AND_REG: return RegisterRecord(s, cmd, arg);
    case MS_SET_CTRL_MODE:
      if (!info) return -EINVAL;
      // Replaces only bits 30 and 31 and keeps the rest: 0x80000001 sets bit 31, clears bit 30,
      // and its bit 0 is ignored.
      MsWriteReg(0x1004, (MsReadReg(0x1004) & 0x3FFFFFFFu) | (word & 0xC0000000u));
      return 0;
    default: return -EINVAL;
  }
}

int FpgaIoctlEntry(inode*, file* f, unsigned int cmd, unsigned long arg) {
  MsStandin* s = static_cast<MsStandin*>(f->private_data);
  if (s == nullptr) {
    printk("<3>IOCTL(func:%d, minor:%d), device is not valid\n", static_cast<int>(cmd),
           static_cast<int>(MINOR_OF(f)));
    return -EBADF;
  }
  if (!Valid(s->mediaswitch)) {
    printk("<3>Invalid standin Number = %d!\n", s->mediaswitch);
    return -EBADF;
  }
  if (s->kind < kKindInfo || s->kind > kKindVsync) {
    printk("<3>Invalid device type !\n");
    return -EBADF;
  }
  // Mediaswitch -1 is served by input 0, the same choice MsOf makes.
  return FpgaIoctl(f, s, &gMediaswitches[s->mediaswitch == 1 ? 1 : 0], cmd, arg);
}

int FpgaOpen(inode*, file* f) {
  MsStandin* s = nullptr;
  for (int32_t i = 0; i < kStandinCount; ++i)
    if (gMinors[i] >= 0 && static_cast<unsigned int>(gMinors[i]) == MINOR_OF(f)) s = &gStandins[i];
  if (s == nullptr || !Valid(s->mediaswitch)) return -ENODEV;
  // Streams have one opener at a time; only EVT and INFO may be opened again while in use.
  if (s->openCount > 0 && s->kind != kKindEvt && s->kind != kKindInfo) return -EBUSY;
  MsMediaswitch* ms = MsOf(s);
  switch (s->kind) {
    case kKindAvin: CxdClearPending(ms); TunerResetAdjustments(ms); break;
    case kKindDvin:
      if (!MsDigitalBoard()) return -ENODEV;
      TunerResetAdjustments(ms);
      break;
    case kKindDain:
      if (!MsDigitalBoard()) return -ENODEV;
      break;
    case kKindVbi: s->length = 0; s->running = 0; break;
    default: break;
  }
  // Counted after the last refusal above, so a failed open leaves neither count raised.
  // FpgaRelease takes both down again.
  MOD_INC_USE_COUNT;
  ++s->openCount;
  f->private_data = s;
  return 0;
}

void FpgaRelease(inode*, file* f) {
  MsStandin* s = static_cast<MsStandin*>(f->private_data);
  if (s == nullptr) return;
  if (s->mediaswitch == -1 && s->kind != kKindEvt && s->kind != kKindInfo) return;
  MsMediaswitch* ms = MsOf(s);
  --s->openCount;
  MOD_DEC_USE_COUNT;
  switch (s->kind) {
    case kKindAvin:
    case kKindDvin:
      s->length = 0;
      if (s->openCount == 0) {
        // Events go off first, then the encoder is reset and the ring stopped. The tails block is
        // let go last, and a new opener has to set it again.
        MsEnableEvents(s, 1, ms->eventMask);
        if (s->kind == kKindAvin && CxdPoReset(s) != 0) printk("<4>mediaswitch: Couldn't po_reset the encoder\n");
        MsStopRing(s);
        ms->tails = nullptr;
        ms->tailsPhysical = 0;
      }
      break;
    case kKindAain: s->length = 0; DspStop(); MsStopRing(s); break;
    case kKindDain:
    case kKindVbi: s->length = 0; s->running = 0; MsStopRing(s); break;
    case kKindEvt:
      if (s->openCount < 0) printk("<4>The device has been closed already !!!!!!\n");
      MsStopRing(s);
      // The event standin can have several openers, so its address, length and set-once marks
      // survive until the last one closes.
      if (s->openCount == 0) {
        s->address = 0;
        s->length = 0;
        s->flags &= ~(kEvtAddrSet | kEvtLenSet);
      }
      break;
    case kKindVsync: ms->flags &= ~kMsVsyncOn; break;
    default: break;
  }
}

// Plain read and write always fail; the node is driven through ioctls.
int FpgaRead(inode*, file*, char*, int) { return -1; }
int FpgaWrite(inode*, file*, const char*, int) { return -1; }

const file_operations kFops = {FpgaRead, FpgaWrite, FpgaIoctlEntry, FpgaOpen, FpgaRelease};

// The report is held to its buffer: what does not fit is cut and said once.
struct ProcText {
  char text[300];
  int used = 0;
  bool overflow = false;
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (overflow) return;
    va_list args;
    va_start(args, format);
    int room = static_cast<int>(sizeof text) - used;
    int n = vsnprintf(text + used, static_cast<size_t>(room), format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, without the terminator, so n equal to room is
    // already a cut. With 290 used and room 10, a 10-character text keeps 9 and `used` becomes
    // 299. Later calls then add nothing and log nothing.
    if (n < 0 || n >= room) {
      overflow = true;
      used = static_cast<int>(sizeof text) - 1;
      printk("<3>Possible buffer overflow in the proc routine. Check%s:%s:%d\n", "fpga_hw",
             "fpga_read_procmem", __LINE__);
      return;
    }
    used += n;
  }
};

void ProcStandin(ProcText* p, const MsStandin* s) {
  // Not every input has all five streams, so null slots are skipped. A shared EVT is printed under
  // both inputs.
  if (s == nullptr || !Valid(s->mediaswitch)) return;
  p->Add("\t%s:\t%lx\t%x\n", s->name, static_cast<unsigned long>(s->address), s->length);
}

int fpga_read_procmem(char* buffer, char**, long offset, int length, int) {
  // The report comes out whole in the first read; a later offset gets 0, which ends the file.
  if (offset != 0) return 0;
  ProcText p;
  p.Add("Digital Inputs:\t%1d\n", MsDigitalInputs());
  p.Add("Analog Inputs:\t%1d\n", MsAnalogInputs());
  p.Add("MS version:\t%1d.%-3d\n", gBoardKind, gBoardRevision);
  for (int32_t i = 0; i < 2; ++i) {
    MsMediaswitch* ms = &gMediaswitches[i];
    p.Add("Standin%d:\t%lx\t%lx", i, static_cast<unsigned long>(ms->base), static_cast<unsigned long>(ms->size));
    if (ms->video && ms->video->kind == kKindDvin) {
      // Refreshes the lock and presence words from the front end first; without it the report
      // would show whatever an earlier call had left.
      MsReadFrontEnd(ms);
      uint32_t lock = ms->video->lockWord;
      p.Add("   %s", (lock & 0x80000000u) ? "Locked" : "Unlocked");
      if (lock & 0x40000000u) p.Add(",Video");
      if (ms->audio && ms->audio->kind == kKindDain && (ms->audio->lockWord & 0x80000000u)) p.Add(",Audio");
    }
    p.Add("\n");
    ProcStandin(&p, ms->video);
    ProcStandin(&p, ms->audio);
    ProcStandin(&p, ms->vbi);
    ProcStandin(&p, ms->vsync);
    ProcStandin(&p, ms->event);
  }
  p.Add("MS_CTRL_REG=%lx\n", static_cast<unsigned long>(MsReadReg(4)));
  int n = p.used < length ? p.used : length;
  memcpy(buffer, p.text, static_cast<size_t>(n));
  return n;
}

proc_dir_entry gProcEntry = {"fpga", 0100444, fpga_read_procmem};

}  // namespace

// The mask drops the low two bits and whatever lies past the 8 KB window, and the division makes a
// word index: 0x1600 is word 0x580. The registers are big-endian, so both directions convert.
uint32_t MsReadReg(uint32_t offset) { return be32_to_cpu(ms_base_addr[(offset & 0x1FFC) / 4]); }
void MsWriteReg(uint32_t offset, uint32_t value) { ms_base_addr[(offset & 0x1FFC) / 4] = cpu_to_be32(value); }

int32_t MsDigitalInputs() {
  int32_t n = 0;
  // An input counts only when its video and audio are both hooked and both digital, so the answer
  // depends on ApplyMap having run.
  for (const MsMediaswitch& ms : gMediaswitches)
    if (ms.video && ms.video->kind == kKindDvin && ms.audio && ms.audio->kind == kKindDain) ++n;
  return n;
}

int32_t MsAnalogInputs() {
  int32_t n = 0;
  for (const MsMediaswitch& ms : gMediaswitches)
    if (ms.video && ms.video->kind == kKindAvin && ms.audio && ms.audio->kind == kKindAain) ++n;
  return n;
}

int fpga_get_channel(void) { return gMediaswitches[0].channel; }

int init_module(void) {
  // Comes first, so a refusal here leaves nothing to undo.
  if (register_chrdev(kFpgaMajor, "fpga", &kFops) != 0) {
    printk("FPGA: unable to get major %d\n", kFpgaMajor);
    return -EIO;
  }
  static const char* const kStandards[] = {"NTSC", "PAL", "SECAM"};
  // NTSC stands when the parameter is missing or matches no name. The comparison is exact, so
  // "pal" in lower case also leaves NTSC.
  gTvStandard = 0;
  for (int32_t i = 0; sTVStandard && i < 3; ++i)
    if (strcmp(sTVStandard, kStandards[i]) == 0) gTvStandard = i;
  printk("fpga driver configured in %s mode.\n", kStandards[gTvStandard]);
  DecoderDetect(sDecoderKind);
  TunerInit();
  gBoardVersion = MsReadReg(0x1600);
  // The low byte is ignored for the kind and becomes the revision on kind 4 only: 0xABCD0103 is
  // kind 4, revision 3. An unknown word is taken as the analog board.
  switch (gBoardVersion & 0xFFFFFF00u) {
    case 0xABCD0100u: gBoardKind = 4; break;
    case 0xABCD5600u: gBoardKind = 3; break;
    case 0xABCD1200u: gBoardKind = 2; break;
    default: gBoardKind = 1; break;
  }
  gBoardRevision = gBoardKind == 4 ? static_cast<int32_t>(gBoardVersion & 0xFF) : 0;
  MsWriteReg(0, MsReadReg(0) & ~0x4000u);
  // Has to come before ApplyMap, which fills in these pointers.
  memset(gMediaswitches, 0, sizeof gMediaswitches);
  for (int32_t i = 0; i < kStandinCount; ++i) {
    gStandins[i] = MsStandin{};
    gStandins[i].name = kNames[i].name;
    gStandins[i].kind = kNames[i].kind;
    gStandins[i].dmaChannel = -1;
    gStandins[i].mediaswitch = -2;
    gMinors[i] = -1;
  }
  ApplyMap();
  // Counted after the map is applied, because both functions look at the hooked streams.
  gInputCount = MsDigitalInputs() + MsAnalogInputs();
  AudioSetRouting(get_videoconfig());
  if (!NoEncoderBoard()) {
    if (CxdInit() != 0) return -1;
    AudioStartup(0);
  }
  for (MsMediaswitch& ms : gMediaswitches) StandinInit(&ms);
  MsLayoutMemory();
  if (!MsDigitalBoard()) CxdClearPending(&gMediaswitches[0]);
  MsSetNotifications();
  // Added last, when the tables the report reads have been filled in.
  proc_register_dynamic(&proc_root, &gProcEntry);
  return 0;
}

void cleanup_module(void) {
  // Taken away first, so the device can't be opened while the rest is shut down.
  unregister_chrdev(kFpgaMajor, "fpga");
  // Released on every board that took it at load: a digital board with
  // an encoder too, or its next load finds the interrupt busy.
  if (!NoEncoderBoard()) {
    CxdExit();
  }
  proc_unregister(&proc_root, "fpga");
}
