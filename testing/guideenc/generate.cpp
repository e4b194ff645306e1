// A generated guide for tests, tools/mkguide and the benchmarks.
#include "testing/guideenc/generate.h"

#include <string>

#include "testing/guideenc/objects.h"

namespace guideenc {

namespace {

// Puts a header before the body, cuts the object into frames of the given shape and appends them,
// so objects stand in the stream in the order of the calls.
void Add(Bytes* stream, uint8_t type, uint32_t id, uint32_t firstReferenced, const Bytes& body,
         const guideenc::FrameShape& shape) {
  Bytes o = guideenc::ObjectHeader(type, 1, firstReferenced, id);
  guideenc::Append(&o, body);
  guideenc::Append(stream, guideenc::Stream(guideenc::Frames(o, shape)));
}

// The channels, programs and schedules of a generated guide.
void AddChannels(Bytes* stream, uint32_t channels, uint32_t days, uint32_t gpsStart, bool guide,
                 const guideenc::FrameShape& shape, size_t* objects) {
  for (uint32_t c = 0; c < channels; c++) {
    guideenc::ChannelShape ch;
    ch.sourceId = static_cast<uint16_t>(c + 1);
    ch.major = static_cast<uint16_t>(100 + c);
    ch.shortNames = {{0, 0, "CH" + std::to_string(c + 1)}};
    // The remainder keeps SCIDs within 0x200 to 0xEFF; channel index 3328 starts again at 0x200.
    ch.scid = static_cast<uint16_t>(0x200 + c % 0xD00);
    Add(stream, 0x84, 0x10000 + c, 0, guideenc::ChannelBody(ch), shape);
    ++*objects;
    // Without `guide` a channel is its channel object alone, and only that is counted.
    if (!guide) continue;
    for (uint32_t p = 0; p < kProgramsPerChannel; p++) {
      // Ids run on across channels: channel index 2, program index 3 gives 0x1000000 + 43. The
      // schedule events below repeat this formula, so both must change together.
      uint32_t id = 0x1000000 + c * kProgramsPerChannel + p;
      std::string title = "Program " + std::to_string(p + 1) + " of channel " + std::to_string(c + 1);
      Add(stream, 0x8e, id, gpsStart,
          guideenc::ProgramBody({{0, 1, title}},
                                {guideenc::AboutDescriptor({{{0, 2, "About " + title + ", with its people"}}})}),
          shape);
    }
    for (uint32_t d = 0; d < days; d++) {
      std::vector<guideenc::ScheduleEvent> events(24);
      for (uint32_t h = 0; h < 24; h++) {
        events[h].form = 3;
        events[h].duration = 3600;
        // Programs repeat after 20 hours and carry on over midnight: day 0 hour 20 is program
        // index 0 again, and day 1 hour 0 is 24 % 20, index 4.
        events[h].programId = 0x1000000 + c * kProgramsPerChannel + (d * 24 + h) % kProgramsPerChannel;
      }
      uint32_t start = gpsStart + d * 86400;
      // The source id must equal the channel object's, c + 1. Multiplying by `days` keeps ids
      // apart: with 7 days, channel index 1 on day 2 gets 0x4000000 + 9.
      Add(stream, 0x90, 0x4000000 + c * days + d, start,
          guideenc::ScheduleBody(static_cast<uint16_t>(c + 1), start, events), shape);
    }
    *objects += kProgramsPerChannel + days;
  }
}

}  // namespace

// Object ids by kind: channels from 0x10000, programs from 0x1000000,
// schedules from 0x4000000.
Bytes GenerateGuide(uint32_t channels, uint32_t days, uint32_t gpsStart, uint8_t gpsUtcOffset, size_t* objects) {
  guideenc::FrameShape shape;
  Bytes stream;
  guideenc::BootShape boot;
  boot.gpsSeconds = gpsStart;
  boot.gpsUtcOffset = gpsUtcOffset;
  guideenc::BootNetwork network;
  // The boot object names the same network and SCID that the frames of this stream carry.
  network.networkId = shape.networkId;
  network.scid = shape.scid;
  boot.networks.push_back(network);
  Add(&stream, 0x81, 1, 0, guideenc::BootBody(boot), shape);
  Add(&stream, 0x91, 2, 0, guideenc::TimeBody(gpsStart, gpsUtcOffset), shape);
  *objects = 2;
  // Adds to the count, which must already hold the boot and time objects: 10 channels over 7 days
  // give 2 + 10 * (1 + 20 + 7) = 282.
  AddChannels(&stream, channels, days, gpsStart, true, shape, objects);
  return stream;
}

std::vector<TransponderFile> GenerateAcquisition(uint32_t markerTransponder, uint32_t channels, uint32_t days,
                                                 uint32_t gpsStart, uint32_t gpsNow, uint8_t gpsUtcOffset) {
  constexpr uint16_t kBootLevel = 0xFFFF;
  constexpr uint8_t kBootVersion = 1;
  size_t objects = 0;
  std::vector<TransponderFile> files;

  guideenc::FrameShape marker;
  marker.networkId = kBootLevel;
  marker.scid = 0x810;
  Bytes m;
  Add(&m, 0x89, 0x30, 0, guideenc::MarkerBody(1, 0, static_cast<uint8_t>(kBootTransponder), 0, 0), marker);
  files.push_back({markerTransponder, "marker", m});

  guideenc::FrameShape bootShape;
  bootShape.networkId = kBootLevel;
  bootShape.scid = 0x800;
  guideenc::BootShape boot;
  boot.gpsSeconds = gpsNow;
  boot.gpsUtcOffset = gpsUtcOffset;
  const uint16_t networks[2] = {0, 0xA002};
  for (uint16_t i = 0; i < 2; i++) {
    guideenc::BootNetwork n;
    n.networkId = networks[i];
    n.frequencyIndex = static_cast<uint8_t>(kDataTransponder);
    n.firstTwoBits = 2;
    // These two SCIDs must match the ones the data loop below gives its frames: 0x101 and 0x201
    // for network 0, 0x102 and 0x202 for 0xA002.
    n.scid = static_cast<uint16_t>(0x101 + i);
    n.secondTwoBits = 2;
    n.secondScid = static_cast<uint16_t>(0x201 + i);
    n.descriptors = {guideenc::BootCycleTimeDescriptor(1)};
    boot.networks.push_back(n);
  }
  Bytes b;
  Add(&b, 0x81, 1, 0, guideenc::BootBody(boot), bootShape);
  // The entry's id 1 and type 0x81 are those of the boot object just added.
  Add(&b, 0x92, 3, 0, guideenc::UpdateListBody(kBootVersion, {{1, 0x81, kBootVersion, 0xFF}}), bootShape);
  files.push_back({kBootTransponder, "boot", b});

  std::vector<UloEntry> listed;
  // Ids and type repeat those AddChannels gives its channel objects. Programs and schedules are
  // not listed.
  for (uint32_t c = 0; c < channels; c++) listed.push_back({0x10000 + c, 0x84, 1, 0xFF});
  Bytes d;
  for (uint16_t i = 0; i < 2; i++) {
    // The fast-load pass comes before the steady one within each network, so the stream's SCIDs
    // run 0x101, 0x201, 0x102, 0x202.
    for (bool steady : {false, true}) {
      guideenc::FrameShape shape;
      shape.networkId = networks[i];
      shape.scid = static_cast<uint16_t>((steady ? 0x201 : 0x101) + i);
      // Both passes of a network use the same object id, 0x20 or 0x21; network 0xA002's list is
      // empty.
      Add(&d, 0x92, 0x20 + i, 0,
          guideenc::UpdateListBody(kBootVersion, i == 0 ? listed : std::vector<UloEntry>{}), shape);
      // `steady` is passed as `guide`, so the fast-load SCID carries channel objects only, and the
      // steady one repeats them with programs and schedules. The object count is not returned.
      if (i == 0) AddChannels(&d, channels, days, gpsStart, steady, shape, &objects);
    }
  }
  files.push_back({kDataTransponder, "data", d});
  return files;
}

}  // namespace guideenc
