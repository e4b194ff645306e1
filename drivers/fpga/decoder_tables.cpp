// Register values from the SAA7114/SAA7118 data sheets for this board's
// wiring: composite tuner input on AI11, 27 MHz crystal, ITU 656 output
// through the task A scaler, the slicer set to no service until the
// capture source asks for lines.
#include "drivers/fpga/decoder_tables.h"

#include <array>
#include <cstddef>

namespace {

// Front end, audio clock, slicer and global set-up shared by the tables,
// with the standard's sync and chroma control bytes.
#define DECODER_FRONT_END(sync, chroma)                                                        \
  {0x01, 0x08}, {0x02, 0xC0}, {0x03, 0x10}, {0x04, 0x90}, {0x05, 0x90}, {0x06, 0xEB},          \
      {0x07, 0xE0}, {0x08, sync}, {0x09, 0x40}, {0x0A, 0x80}, {0x0B, 0x44}, {0x0C, 0x40},      \
      {0x0D, 0x00}, {0x0E, chroma}, {0x0F, 0x2A}, {0x10, 0x0E}, {0x11, 0x00}, {0x12, 0x00},    \
      {0x13, 0x00}, {0x14, 0x00}, {0x15, 0x11}, {0x16, 0xFE}, {0x17, 0x40}, {0x18, 0x40},      \
      {0x19, 0x80}
#define DECODER_AUDIO_CLOCK                                                                     \
  {0x30, 0xBC}, {0x31, 0xDF}, {0x32, 0x02}, {0x34, 0xCD}, {0x35, 0xCC}, {0x36, 0x3A},          \
      {0x38, 0x03}, {0x39, 0x10}, {0x3A, 0x00}
#define DECODER_NO_SLICING                                                                      \
  {0x41, 0xFF}, {0x42, 0xFF}, {0x43, 0xFF}, {0x44, 0xFF}, {0x45, 0xFF}, {0x46, 0xFF},          \
      {0x47, 0xFF}, {0x48, 0xFF}, {0x49, 0xFF}, {0x4A, 0xFF}, {0x4B, 0xFF}, {0x4C, 0xFF},      \
      {0x4D, 0xFF}, {0x4E, 0xFF}, {0x4F, 0xFF}, {0x50, 0xFF}, {0x51, 0xFF}, {0x52, 0xFF},      \
      {0x53, 0xFF}, {0x54, 0xFF}, {0x55, 0xFF}, {0x56, 0xFF}, {0x57, 0xFF}
#define DECODER_GLOBAL                                                                          \
  {0x80, 0x10}, {0x81, 0x00}, {0x82, 0x00}, {0x83, 0x01}, {0x84, 0xA0}, {0x85, 0x10},          \
      {0x86, 0x45}, {0x87, 0x01}, {0x88, 0xF8}

// The pairs add up to 25 front end, 9 audio clock, 1 for 0x40, 23 slicer lines, 6 from 0x58 to
// 0x5E and 9 global, 73 in all. Of the three set-up tables only this one writes 0x5D.
const DecoderPair k7114Ntsc[] = {
    DECODER_FRONT_END(0x88, 0x89), DECODER_AUDIO_CLOCK, {0x40, 0x40}, DECODER_NO_SLICING,
    {0x58, 0x00}, {0x59, 0x47}, {0x5A, 0x06}, {0x5B, 0x83}, {0x5D, 0x00}, {0x5E, 0x00},
    DECODER_GLOBAL,
};
const DecoderPair k7114Pal[] = {
    DECODER_FRONT_END(0x98, 0x81), DECODER_AUDIO_CLOCK, {0x40, 0x00}, DECODER_NO_SLICING,
    {0x58, 0x00}, {0x59, 0x47}, {0x5A, 0x03}, {0x5B, 0x83}, {0x5E, 0x00},
    DECODER_GLOBAL,
};
// The SAA7118 adds its component and RGB path, parked on the composite
// input.
const DecoderPair k7118Pal[] = {
    DECODER_FRONT_END(0x98, 0x81), {0x24, 0x00}, {0x25, 0x00}, {0x29, 0x00}, {0x2C, 0x00},
    DECODER_AUDIO_CLOCK, {0x40, 0x00}, DECODER_NO_SLICING,
    {0x58, 0x00}, {0x59, 0x47}, {0x5A, 0x03}, {0x5B, 0x83}, {0x5E, 0x00},
    DECODER_GLOBAL,
};
// The same counts are typed again in the DecoderTable definitions further down. These checks stop
// the build when a pair is added or dropped here and the count is not.
static_assert(sizeof k7114Ntsc / sizeof k7114Ntsc[0] == 73);
static_assert(sizeof k7114Pal / sizeof k7114Pal[0] == 72);
static_assert(sizeof k7118Pal / sizeof k7118Pal[0] == 76);

// Task A scaler (0x90..0xBF) for an output `width` from 720 input pixels.
constexpr uint8_t TaskValue(int reg, int width, int standard) {
  // Only standard 1 takes the PAL figures; other values fall to the 240-line ones.
  const bool pal = standard == 1;
  const int lines = pal ? 288 : 240;
  // The prescaler can only divide by whole numbers, so it halves just the 352 size; 480, 544 and
  // 720 go to the fine scaler undivided.
  const int prescale = width < 360 ? 2 : 1;
  // The step is 1024 for one to one and grows as the picture shrinks: 720 gives 1024, 480 gives
  // 1536, and 352 gives 1024 * 360 / 352 = 1047 after the prescaler has halved the line. Chroma
  // runs at half of it, 523 for 352.
  const int luma = 1024 * (720 / prescale) / width;
  const int chroma = luma / 2;
  switch (reg) {
    case 0x91: return 0x08;
    case 0x93: return 0x80;
    case 0x94: return 0x02;
    case 0x96: return 720 & 0xFF;
    case 0x97: return 720 >> 8;
    case 0x98: return pal ? 0x16 : 0x10;
    // The input window is two lines taller than the output: PAL's 290 is split into 0x22 and 0x01.
    case 0x9A: return static_cast<uint8_t>((lines + 2) & 0xFF);
    case 0x9B: return static_cast<uint8_t>((lines + 2) >> 8);
    case 0x9C: return static_cast<uint8_t>(width & 0xFF);
    case 0x9D: return static_cast<uint8_t>(width >> 8);
    case 0x9E: return static_cast<uint8_t>(lines & 0xFF);
    case 0x9F: return static_cast<uint8_t>(lines >> 8);
    case 0xA0: return static_cast<uint8_t>(prescale);
    case 0xA1: return static_cast<uint8_t>(prescale - 1);
    case 0xA2: return static_cast<uint8_t>(prescale - 1);
    case 0xA4: return 0x80;
    case 0xA5: return 0x40;
    case 0xA6: return 0x40;
    case 0xA8: return static_cast<uint8_t>(luma & 0xFF);
    // The step is split low byte first: 1047 is 0x417, so 0xA8 gets 0x17 and 0xA9 gets 0x04.
    case 0xA9: return static_cast<uint8_t>((luma >> 8) & 0x1F);
    case 0xAC: return static_cast<uint8_t>(chroma & 0xFF);
    case 0xAD: return static_cast<uint8_t>((chroma >> 8) & 0x1F);
    case 0xB1: return 0x04;
    case 0xB3: return 0x04;
    // Registers without a case are still written, as zero, so the full 720 table also clears what
    // an earlier setting left in them.
    default: return 0x00;
  }
}

// The registers a size change touches, when not the whole task.
constexpr int kScaledRegs[] = {0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
                               0xA0, 0xA1, 0xA2, 0xA8, 0xA9, 0xAC, 0xAD, 0xB0, 0xB1, 0xB2, 0xB3};
// Table A leaves 0x87 at 0x00, and the last pair here sets it back to 0x01, after the scaler
// registers have their new values.
constexpr DecoderPair kRestart[] = {{0x84, 0xA0}, {0x85, 0x10}, {0x88, 0xF8}, {0x87, 0x01}};

// N must be the exact pair count: 48 registers plus 4 restart pairs is 52, 23 plus 4 is 27. Too
// small an N fails to compile, while too large a one would leave {0, 0} pairs at the end.
template <int N>
constexpr std::array<DecoderPair, N> TableB(int width, int standard) {
  std::array<DecoderPair, N> t{};
  int at = 0;
  if (width == 720) {
    for (int reg = 0x90; reg <= 0xBF; ++reg) t[at++] = {static_cast<uint8_t>(reg), TaskValue(reg, width, standard)};
  } else {
    // The registers left out, such as 0x91, 0x93 and 0xA4 to 0xA6, have values that depend on
    // neither width nor standard. A smaller size therefore relies on a 720 table having been
    // written before it.
    for (int reg : kScaledRegs) t[at++] = {static_cast<uint8_t>(reg), TaskValue(reg, width, standard)};
  }
  for (const DecoderPair& p : kRestart) t[at++] = p;
  return t;
}

// The descriptor carries only a pointer to this table, so its length of 3 is a fixed agreement
// with the code that writes it.
constexpr DecoderPair kTableA[3] = {{0x87, 0x00}, {0x88, 0xD8}, {0x80, 0x10}};

constexpr auto kNtsc720 = TableB<52>(720, 0);
constexpr auto kNtsc352 = TableB<27>(352, 0);
constexpr auto kNtsc544 = TableB<27>(544, 0);
constexpr auto kNtsc480 = TableB<27>(480, 0);
constexpr auto kPal720 = TableB<52>(720, 1);
constexpr auto kPal352 = TableB<27>(352, 1);
constexpr auto kPal544 = TableB<27>(544, 1);
constexpr auto kPal480 = TableB<27>(480, 1);

// Takes the count from the array's type, so it can't drift from the data. The result points into
// `t`, which has to outlive it; the arrays above have static storage.
template <size_t N>
constexpr DecoderTable Of(const std::array<DecoderPair, N>& t) {
  return {t.data(), static_cast<int>(N)};
}

}  // namespace

const DecoderTable kSaa7114Ntsc = {k7114Ntsc, 73};
const DecoderTable kSaa7114Pal = {k7114Pal, 72};
const DecoderTable kSaa7118Pal = {k7118Pal, 76};

const CaptureSizeDescriptor kSaa7114NtscSizes[4] = {
    {"SAA7114 720 ntsc", kTableA, Of(kNtsc720)},
    {"SAA7114 352 ntsc", kTableA, Of(kNtsc352)},
    {"SAA7114 544 ntsc", kTableA, Of(kNtsc544)},
    {"SAA7114 480 ntsc", kTableA, Of(kNtsc480)},
};
const CaptureSizeDescriptor kSaa7114PalSizes[4] = {
    {"SAA7114 720 pal", kTableA, Of(kPal720)},
    {"SAA7114 352 pal", kTableA, Of(kPal352)},
    {"SAA7114 544 pal", kTableA, Of(kPal544)},
    {"SAA7114 480 pal", kTableA, Of(kPal480)},
};
// The scaler data is the same as for the SAA7114 in PAL; only the labels differ, so a change to a
// PAL size table reaches both kinds.
const CaptureSizeDescriptor kSaa7118PalSizes[4] = {
    {"SAA7118 720 pal", kTableA, Of(kPal720)},
    {"SAA7118 352 pal", kTableA, Of(kPal352)},
    {"SAA7118 544 pal", kTableA, Of(kPal544)},
    {"SAA7118 480 pal", kTableA, Of(kPal480)},
};
