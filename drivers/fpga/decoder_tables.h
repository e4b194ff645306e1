#pragma once
// The decoder's register data: set-up tables per kind and standard, and
// the capture-size descriptors. Written one byte per I2C write, in order.
#include <cstdint>

struct DecoderPair {
  uint8_t reg;
  uint8_t value;
};

struct DecoderTable {
  const DecoderPair* pairs;
  int count;
};

extern const DecoderTable kSaa7114Ntsc;  // 73 pairs
extern const DecoderTable kSaa7114Pal;   // 72 pairs
extern const DecoderTable kSaa7118Pal;   // 76 pairs

// One capture size of one {standard, kind}: table A (3 pairs) stops the
// scaler, table B (52 pairs at 720 pixels, else 27) sets it and restarts.
struct CaptureSizeDescriptor {
  const char* label;
  const DecoderPair* tableA;
  DecoderTable tableB;
};

// Indexed by capture size 0..3 (720, 352, 544, 480).
extern const CaptureSizeDescriptor kSaa7114NtscSizes[4];
extern const CaptureSizeDescriptor kSaa7114PalSizes[4];
extern const CaptureSizeDescriptor kSaa7118PalSizes[4];
