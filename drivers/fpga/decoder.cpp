// The video decoder: chosen at load, set up by the input resets, moved
// between inputs by the tunes and polled for lock by the tuning logic.
#include "drivers/fpga/decoder.h"

#include <cstdio>
#include <cstring>

#include "drivers/fpga/decoder_tables.h"
#include "drivers/fpga/fpga.h"

// -1 until DecoderDetect finds a known board; most functions here then write nothing to the
// decoder.
int32_t gDecoderKind = -1;
// The size last passed to SAA7112CaptureSize. DecoderSetPrescale turns it back into a width, so
// the capture size has to be set first.
int32_t gCaptureSize;

namespace {

const char* KindName(int32_t kind) {
  // DecoderDetect stores the index of a matching name as the kind, so this order has to agree with
  // the kSaa constants.
  static const char* const kNames[] = {"SAA7112", "SAA7114", "SAA7118"};
  return kind >= 0 && kind <= 2 ? kNames[kind] : "Unknown";
}

void Put(int reg, uint8_t value) { I2CWrite(kDecoderAddress, reg, &value, 1); }
uint8_t Get(int reg) {
  uint8_t value = 0;
  I2CRead(kDecoderAddress, reg, &value, 1);
  return value;
}

void WriteTable(const DecoderPair* pairs, int count) {
  for (int i = 0; i < count; ++i) Put(pairs[i].reg, pairs[i].value);
}

// {register 0x02, registers 0x0A..0x0D, register 0x0E} of an input.
struct InputRecord {
  uint8_t bytes[6];
};
// Indexed by the input number. DecoderSelectInput sends bytes 1 to 4 of a row in one write
// starting at register 0x0A.
const InputRecord k7114Inputs[3] = {
    {{0xC0, 0x7D, 0x44, 0x41, 0x02, 0x81}},
    {{0x82, 0x7D, 0x43, 0x43, 0x01, 0x81}},
    {{0x89, 0x7D, 0x43, 0x44, 0x01, 0x81}},
};
const InputRecord k7118Inputs[3] = {
    {{0x8F, 0x7F, 0x46, 0x3B, 0x02, 0x81}},
    {{0x81, 0x80, 0x48, 0x40, 0x01, 0x81}},
    {{0x89, 0x7D, 0x43, 0x44, 0x01, 0x81}},
};

// The SAA7118's component input: its own path through registers 0x24 and
// 0x29 on.
void SelectBaseband3() {
  static const uint8_t kMode[] = {0x80, 0x48, 0x40, 0x01, 0x01};
  static const uint8_t kGains[] = {0x90, 0x90};
  static const uint8_t kPath[] = {0xC0, 0xB1, 0x60, 0x5D};
  Put(0x09, 0x40);
  Put(0x02, 0xB1);
  // Five bytes, so the last one, 0x01, lands in 0x0E. The write after it raises bit 7 there, the
  // same low-then-high step DecoderSelectInput makes.
  I2CWrite(kDecoderAddress, 0x0A, kMode, sizeof kMode);
  Put(0x0E, 0x81);
  Put(0x11, 0x00);
  I2CWrite(kDecoderAddress, 0x24, kGains, sizeof kGains);
  I2CWrite(kDecoderAddress, 0x29, kPath, sizeof kPath);
}

// Null when there is no table: a size outside 0..3, a standard other than 0 or 1, or a SAA7118
// with any standard but 1. SAA7112CaptureSize relies on this check before it indexes
// kCaptureValue.
const CaptureSizeDescriptor* SizeDescriptor(int size, int standard) {
  if (size < 0 || size > 3) return nullptr;
  if (gDecoderKind == kSaa7112 || gDecoderKind == kSaa7114) {
    if (standard == 0) return &kSaa7114NtscSizes[size];
    if (standard == 1) return &kSaa7114PalSizes[size];
  }
  if (gDecoderKind == kSaa7118 && standard == 1) return &kSaa7118PalSizes[size];
  return nullptr;
}

// Bits 23..31 of the board word at 0x1C, by size and standard.
const uint32_t kCaptureValue[4][3] = {{36, 47, 0}, {221, 233, 0}, {124, 136, 0}, {144, 156, 0}};

}  // namespace

// The kind comes from the board configuration. A `kindName` that matches a known name overrides
// it, but only on a known board; a null or unmatched name keeps the detected kind. On other boards
// the kind stays -1.
void DecoderDetect(const char* kindName) {
  int config = get_videoconfig();
  int32_t detected = -1;
  bool known = false;
  switch (config) {
    case 0: case 1: case 3: case 4: detected = kSaa7114; known = true; break;
    case 7: detected = kSaa7118; known = true; break;
    case 2: printk("Unsupported configuration. Exiting\n"); break;
    default: break;
  }
  gDecoderKind = detected;
  if (!known) return;
  for (int32_t kind = 0; kindName && kind <= 2; ++kind)
    if (strcmp(kindName, KindName(kind)) == 0) gDecoderKind = kind;
  // One printk, so that the line reaches the log whole.
  char line[96];
  if (gDecoderKind == detected)
    snprintf(line, sizeof line, "fpga module running %s video encoder\n", KindName(gDecoderKind));
  else
    snprintf(line, sizeof line, "fpga module running %s video encoder%s detected)\n", KindName(gDecoderKind),
             KindName(detected));
  printk("%s", line);
}

int DecoderSetup(int selector, int standard) {
  const DecoderTable* table = nullptr;
  switch (gDecoderKind) {
    case kSaa7114:
      if (standard == 0) table = &kSaa7114Ntsc;
      else if (standard == 1) table = &kSaa7114Pal;
      else printk("No microcode for 7114 in SECAM mode\n");
      break;
    case kSaa7118:
      if (standard != 1) {
        printk("No microcode for 7118 in NTSC/SECAM mode\n");
        return -1;
      }
      table = &kSaa7118Pal;
      break;
    case kSaa7112: printk("7112 no longer supported\n"); return -1;
    default: printk("Unknown decoder kind = %d\n", gDecoderKind); return -1;
  }
  if (table) WriteTable(table->pairs, table->count);
  // Done after the table, so that the input's own register values are the last ones written. The
  // selector numbers do not follow the order of the baseband inputs, and any other selector means
  // the tuner.
  switch (selector) {
    case 3: DecoderSelectInput(kInputBaseband3); break;
    case 4: DecoderSelectInput(kInputBaseband1); break;
    case 5: DecoderSelectInput(kInputBaseband2); break;
    default: DecoderSelectInput(kInputTuner); break;
  }
  // Keeps the low 14 bits and sets the rest to 0x59C000. That clears bits 23 to 31, where
  // SAA7112CaptureSize puts its value, so the capture size has to be set after this call.
  MsWriteReg(0x1C, (MsReadReg(0x1C) & 0x3FFF) | 0x580000 | 0x1C000);
  return 0;
}

void DecoderSelectInput(int input) {
  if (input == kInputBaseband3) {
    if (gDecoderKind == kSaa7118) SelectBaseband3();
    return;
  }
  // Also the bounds check for the three-row input tables below.
  if (input < kInputTuner || input > kInputBaseband2) return;
  const InputRecord* record = nullptr;
  if (gDecoderKind == kSaa7114) record = &k7114Inputs[input];
  if (gDecoderKind == kSaa7118) record = &k7118Inputs[input];
  if (record == nullptr) return;
  const uint8_t* b = record->bytes;
  Put(0x09, input == kInputBaseband2 ? 0x80 : 0x40);
  Put(0x02, b[0]);
  I2CWrite(kDecoderAddress, 0x0A, b + 1, 4);
  // Bit 7 of register 0x0E goes low and then high: 0x81 in the record is written as 0x01, then
  // 0x81.
  Put(0x0E, b[5] & 0x7F);
  Put(0x0E, b[5] | 0x80);
  // SelectBaseband3 leaves 0xC0 in register 0x29, which has to be zero again for this input. The
  // tuner below needs the same, but with 1 in 0x11.
  if (gDecoderKind == kSaa7118 && input == kInputBaseband1) {
    Put(0x29, 0x00);
    Put(0x11, 0x00);
  }
  if (gDecoderKind == kSaa7118 && input == kInputTuner) {
    Put(0x29, 0x00);
    Put(0x11, 0x01);
  }
}

int SAA7112CaptureSize(int size, int standard) {
  gCaptureSize = size;
  const CaptureSizeDescriptor* d = SizeDescriptor(size, standard);
  if (d == nullptr) {
    printk("SAA7112CaptureSize: Invalid sc.\n");
    return -EINVAL;
  }
  WriteTable(d->tableA, 3);
  WriteTable(d->tableB.pairs, d->tableB.count);
  // The low 23 bits stay as they are. Size 1 with standard 0 gives 221 << 23 = 0x6E800000 for the
  // rest.
  MsWriteReg(0x1C, (MsReadReg(0x1C) & 0x7FFFFF) | (kCaptureValue[size][standard] << 23));
  return 0;
}

int DecoderSetVbiLines(int mode, int first, int count) {
  // Both are checked before the first register write: a first line past
  // 25 or a negative count would aim the slicer write outside its lines.
  if (first < 2 || first > 24) {
    printk("VBI line number out of range!!\n");
    return -1;
  }
  if (count < 0) {
    printk("VBI line count out of range!!\n");
    return -1;
  }
  int n = count < 26 - first ? count : 25 - first;
  if (mode < 0xFF && first + n == 25) Put(0x86, 0x80);
  uint8_t modes[23];
  memset(modes, mode & 0xFF, sizeof modes);
  if (n > 0) I2CWrite(kDecoderAddress, first + 0x3F, modes, n);
  // Either half of the mode byte can select the value of 0x58, and 8 goes before 0xC: 0x8C gives
  // 0x27. With neither, the register is left alone.
  int high = (mode >> 4) & 0xF, low = mode & 0xF;
  if (high == 8 || low == 8)
    Put(0x58, 0x27);
  else if (high == 0xC || low == 0xC)
    Put(0x58, 0xE7);
  return 0;
}

// `five` has to hold five bytes, in the order they are unpacked here. Values for xpsc, xacl and
// xc2_1 past their range are cut to the limit, not refused.
int DecoderSetPrescale(const unsigned char* five) {
  unsigned xpsc = five[0], xacl = five[1], xc2_1 = five[2], xdcg = five[3], pfyuv = five[4];
  printk("<7> xpsc %x, xacl %x, xc2_1 %x, xdcg %x, pfyuv %x\n", xpsc, xacl, xc2_1, xdcg, pfyuv);
  // A zero would divide by zero in the calculation of xscy.
  if (xpsc == 0) xpsc = 1;
  if (xpsc > 63) xpsc = 63;
  Put(0xA0, static_cast<uint8_t>(xpsc));
  // Indexed by capture size, in the same numbering CxdSetCaptureWidth uses.
  static const int kWidths[] = {720, 352, 544, 480};
  int width = 720;
  if (gCaptureSize >= 0 && gCaptureSize <= 3)
    width = kWidths[gCaptureSize];
  else
    debug("weird resolution");
  // 737280 is 720 * 1024, so full width with xpsc 1 gives 1024. Width 352 with xpsc 2 gives 1047
  // (0x417), written as 0x17 and 0x04; the color pair gets half of it, 523 (0x20B).
  int xscy = 737280 / (width * static_cast<int>(xpsc));
  printk("<7>xscy %d (0x%x)\n", xscy, xscy);
  if (xscy < 300) printk("<7>Warning: can't blur that far %d\n", xscy);
  if (xscy > 8191) printk("<7>Warning: weird ass blur %d\n", xscy);
  Put(0xA8, static_cast<uint8_t>(xscy & 0xFF));
  Put(0xA9, static_cast<uint8_t>((xscy >> 8) & 0x1F));
  printk("<7>luma lsb %x msb %x\n", xscy & 0xFF, (xscy >> 8) & 0x1F);
  Put(0xAC, static_cast<uint8_t>((xscy >> 1) & 0xFF));
  Put(0xAD, static_cast<uint8_t>((xscy >> 9) & 0x1F));
  printk("<7>color lsb  %x msb %x\n", (xscy >> 1) & 0xFF, (xscy >> 9) & 0x1F);
  if (xacl > 63) xacl = 63;
  Put(0xA1, static_cast<uint8_t>(xacl));
  if (xc2_1 > 1) xc2_1 = 1;
  // xdcg takes bits 0 to 2, xc2_1 bit 3, and pfyuv is repeated in bits 4-5 and 6-7. So xdcg 3,
  // xc2_1 1 and pfyuv 2 give 0xAB. The fields stay apart as long as xdcg is at most 7 and pfyuv at
  // most 3.
  unsigned a2 = (xdcg | (((pfyuv * 4) | pfyuv) << 4) | (xc2_1 * 8)) & 0xFF;
  printk("<7>pfyuv = %x\n", a2);
  Put(0xA2, static_cast<uint8_t>(a2));
  // The scaler takes the new values on a software reset.
  uint8_t global = Get(0x88);
  Put(0x88, global & ~0x20);
  Put(0x88, global | 0x20);
  return 0;
}

// Returns the number of the read, from 1, that completed `consecutive` reads in a row with bit
// 0x40 clear, or -1 when the reads run out. With 3 wanted and only the first read bad, the answer
// is 4. `consecutive` has to be at least 1. `bit` may be null; otherwise it gets bit 1 of the
// latest status.
int DecoderWaitLock(int reads, int consecutive, int* bit) {
  int left = consecutive;
  for (int read = 1; read <= reads; ++read) {
    uint8_t status = Get(0x1F);
    if (bit) *bit = (status >> 1) & 1;
    if (status & 0x40) {
      left = consecutive;
    } else if (--left == 0) {
      if (consecutive != read) printk("<7> consec: %d, after %d\n", consecutive, read);
      return read;
    }
  }
  return -1;
}

// Turning the hold on keeps the other bits of 0x0F, but turning it off writes a fixed 0x2D, so any
// other change made to that register is lost.
void DecoderChromaHold(int on) {
  if (on)
    Put(0x0F, Get(0x0F) | 0x80);
  else
    Put(0x0F, 0x2D);
}

// Changes bit 3 of register 0x03 and keeps the rest; on the other decoders it does nothing.
void DecoderGainBit(int set) {
  if (gDecoderKind != kSaa7118) return;
  uint8_t value = Get(0x03);
  Put(0x03, set ? (value | 0x08) : (value & ~0x08));
}
