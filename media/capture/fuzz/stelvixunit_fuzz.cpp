// Units of the satellite service's streams from outside (the receiver
// writes them into the capture rings) through the satellite parser's
// readers: picture user data and field flags, audio PES headers and their
// time rewrite, GOP headers. The first input byte says where the ring's end
// splits the unit; each part lies in a buffer of its own size, so a read or
// write past either part is caught.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "media/capture/stelvixformat.h"
#include "testing/fuzz/kelufuzz.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Picture(const Bytes& chain, size_t length) {
  // A picture header, its coding extension, then the user data.
  Bytes u = {0, 0, 1, 0, 0x00, 0x0F, 0xFF, 0xF8, 0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x80, 0x80};
  for (uint8_t b : {0x00, 0x00, 0x01, 0xB2}) u.push_back(b);
  u.insert(u.end(), chain.begin(), chain.end());
  u.resize(length, 0x5A);
  return u;
}

Bytes Audio(uint8_t form, uint16_t field, size_t length) {
  Bytes u = {0, 0, 1, 0xC0, static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)};
  if (form == 2) {
    for (uint8_t b : {0x21, 0x00, 0x05, 0xBF, 0x21}) u.push_back(b);
  } else {
    for (uint8_t b : {0x84, 0x80, 0x05, 0x21, 0x00, 0x05, 0xBF, 0x21}) u.push_back(b);
  }
  u.resize(length, 0x33);
  return u;
}

Bytes WithCut(uint8_t cut, const Bytes& unit) {
  Bytes b = {cut};
  b.insert(b.end(), unit.begin(), unit.end());
  return b;
}

}  // namespace

// Pure readers: nothing to set up.
void KeluFuzzSetUp() {}

std::vector<kelufuzz::Seed> KeluFuzzSeeds() {
  const Bytes time = {6, 2, 0x12, 0x34, 0x56, 0x78, 0x9A};
  const Bytes flags = {2, 7, 0x00};
  const Bytes cc1 = {3, 9, 0x14, 0x2C}, cc2 = {3, 10, 0x20, 0x20};
  Bytes full;
  for (const Bytes* d : {&time, &flags, &cc1, &cc1, &cc1, &cc1, &cc2, &cc2, &cc2}) full.insert(full.end(), d->begin(), d->end());
  return {
      {"picture-whole", WithCut(255, Picture(full, 400))},
      {"picture-wrapped", WithCut(40, Picture(full, 400))},
      {"picture-short", WithCut(255, Picture(flags, 255))},
      {"picture-long-descriptor", WithCut(128, Picture({250, 2, 1, 2, 3, 4, 5}, 300))},
      {"audio-27mhz", WithCut(255, Audio(2, 994, 1000))},
      {"audio-90khz-wrapped", WithCut(2, Audio(8, 995, 1000))},
      {"audio-short-packet", WithCut(255, Audio(8, 100, 1000))},
      {"gop", WithCut(255, {0, 0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x40})},
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 0x80000) return 0;
  uint32_t length = static_cast<uint32_t>(size - 1);
  uint32_t cut = data[0] == 255 ? length : static_cast<uint32_t>(uint64_t{data[0]} * length / 255);
  // Exactly sized parts: the first up to the ring's end, the rest after.
  uint8_t* first = static_cast<uint8_t*>(malloc(cut ? cut : 1));
  uint8_t* second = static_cast<uint8_t*>(malloc(length - cut ? length - cut : 1));
  memcpy(first, data + 1, cut);
  memcpy(second, data + 1 + cut, length - cut);
  StelvixUnit unit = {first, cut, length - cut ? second : nullptr, length - cut, length};

  StelvixUserData user;
  StelvixParseUserData(unit, &user);
  if (user.field1.count > kStelvixCaptionLimit || user.field2.count > kStelvixCaptionLimit) abort();
  uint8_t* written;
  StelvixWriteFieldFlags(unit, user.topFieldFirst, user.repeatFirstField, &written);
  StelvixAudioHeader header;
  if (StelvixReadAudioHeader(unit, &header) == kStelvixAudioTime &&
      StelvixAudioPacketFit(header.packetSize, length) == kStelvixFitRewrite) {
    uint8_t *from, *from2;
    uint32_t n, n2;
    if (StelvixRewriteAudioTime(unit, header.timeNs, &from, &n, &from2, &n2) == kStelvixRewriteDone && n + n2 != 5)
      abort();
  }
  StelvixGopClosed(unit);
  free(first);
  free(second);
  return 0;
}
