// The tuner: channel plans to local-oscillator frequencies, and the 4-byte
// PLL word that programs it over I2C.
#include "drivers/fpga/tuner.h"

int32_t gFineTune;
int32_t gTunerTrace;
int32_t gEncodeOnTune;
int32_t gTuneFailed;
int32_t gTunerAddress = 0xFF;
int32_t gRearmCountdown;

namespace {

struct Range {
  int32_t first, last;
  int32_t base;  // Hz at the first channel
};
const Range kTerrestrial[] = {
    {2, 4, 101000000}, {5, 6, 123000000}, {7, 13, 221000000}, {14, 69, 517000000}};
// Channels 1, 5 and 6 carry the bases that type 2 shifts from; for type 4 ChannelToFrequency
// replaces them.
const Range kCable[] = {{1, 1, 119000000},   {2, 4, 101000000},  {5, 6, 125000000},
                        {7, 13, 221000000},  {14, 22, 167000000}, {23, 94, 263000000},
                        {95, 99, 137000000}, {100, 125, 695000000}};
const Range kUhf[] = {{21, 69, 510150000}};

template <size_t N>
const Range* Find(const Range (&table)[N], int32_t channel) {
  for (const Range& r : table)
    if (channel >= r.first && channel <= r.last) return &r;
  return nullptr;
}

// Returns an index into kBandBytes, or -1 for a frequency in a gap between the bands.
int32_t Band(int32_t frequency, int32_t type) {
  if (type == 5) return frequency >= 431000001 && frequency <= 900899999 ? 2 : -1;
  if (frequency >= 99000001 && frequency <= 174999999) return 0;
  if (frequency >= 177000001 && frequency <= 408999999) return 1;
  if (frequency >= 411000001 && frequency <= 848999999) return 2;
  return -1;
}

}  // namespace

uint64_t TunerTimeBase() {
  uint32_t high, low;
  do {
    // The two halves are read separately. If the upper one changed meanwhile, the lower one rolled
    // over and the pair would be wrong by 2^32 ticks, so both are read again.
    high = mftbu();
    low = mftbl();
  } while (mftbu() != high);
  return (static_cast<uint64_t>(high) << 32) | low;
}

// Types 2, 3 and unknown ones become 4, so a normalised type reaches neither the type 2 shift nor
// the bad type branch of ChannelToFrequency.
int32_t TunerNormaliseType(int32_t type) { return type == 1 || type == 5 ? type : 4; }

int32_t ChannelToFrequency(int32_t channel, int32_t type, int32_t* band) {
  if (channel < 0) {
    printk("<7> Tried to tune to negative channel: %d\n", channel);
    return -1;
  }
  const Range* r = nullptr;
  int32_t spacing = 6000000;
  switch (type) {
    case 1: r = Find(kTerrestrial, channel); break;
    case 2: case 3: case 4: r = Find(kCable, channel); break;
    case 5: r = Find(kUhf, channel); spacing = 8000000; break;
    default: printk("bad signal type: %d", type); return -1;
  }
  if (r == nullptr) return -1;
  // Channel 8 of type 1 gives (8 - 7) * 6000000 + 221000000 = 227000000 Hz.
  int32_t frequency = (channel - r->first) * spacing + r->base;
  if (type == 2) {
    printk("hrc\n");
    // Channel 5 becomes 125000000 - 1250000 = 123750000 Hz. This must come before Band(), which
    // judges the final frequency.
    frequency -= 1250000;
  }
  if (type == 4 && channel == 1) frequency = 117000000;
  if (type == 4 && channel == 5) frequency = 123000000;
  if (type == 4 && channel == 6) frequency = 129000000;
  *band = Band(frequency, type);
  // No channel of the plans falls between the bands; should one, the tuner
  // is left alone rather than given a band it cannot reach.
  if (*band < 0) {
    printk("bad frequency");
    return -1;
  }
  return frequency;
}

int TunerProgram(int32_t channel, int32_t type) {
  int32_t band;
  int32_t frequency = ChannelToFrequency(channel, type, &band);
  // Past this check band is 0, 1 or 2; on failure it may never have been set.
  if (frequency < 0) return -1;
  static const unsigned char kBandBytes[] = {0x01, 0x02, 0x08};
  // Dividing by 10000 first keeps the product within 32 bits. 101000000 Hz gives 10100 * 1024 /
  // 3200 = 3232; with gFineTune at -50 that is 3182, sent as 0x0C 0x6E. One step of gFineTune is
  // 31250 Hz.
  int32_t n = (frequency / 10000) * 1024 / 3200 + gFineTune;
  unsigned char word[4] = {static_cast<unsigned char>((n >> 8) & 0x7F), static_cast<unsigned char>(n & 0xFF),
                           0xCA, kBandBytes[band]};
  I2CWriteNoSub(gTunerAddress, word, 4);
  if (gTunerTrace)
    printk("163:db1 = %x, db2 = %x, CB = %x, BS = %x\n", word[0], word[1], word[2], word[3]);
  return 0;
}

int TuneChannel(int32_t channel, int32_t type) { return TunerProgram(channel, type); }

// Has to run before the first tune, since TunerProgram writes to whatever address is set and does
// not check it.
void TunerInit() {
  int config = get_videoconfig();
  gTunerAddress = config >= 1 && config <= 4 ? 0xC6 : config == 7 ? 0xC2 : 0xFF;
}
