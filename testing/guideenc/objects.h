#pragma once
// Bodies of the guide's structure objects (boot, category system) and their
// descriptors, written field by field from the stream's layouts.
#include <cstdint>
#include <utility>
#include <vector>

#include "testing/guideenc/guideenc.h"

namespace guideenc {

struct Frequency {
  uint16_t parameters = 0;
  std::vector<uint32_t> lnbs;  // 20 bits each, at most 3
};
// Tag 0x85: orbital position as four BCD digits, direction bit, frequencies.
Bytes SatelliteDescriptor(uint16_t bcdPosition, uint8_t direction, const std::vector<Frequency>& frequencies);
// Tag 0x02: a boot cycle time in 16 bits.
Bytes BootCycleTimeDescriptor(uint16_t value);
// Tag 0x0E: a conditional expression's bytes.
Bytes ConditionalDescriptor(const Bytes& expression);

struct BootNetwork {
  uint16_t networkId = 0;
  uint8_t frequencyIndex = 0;
  uint8_t firstTwoBits = 0;
  uint16_t scid = 0;  // 12 bits
  uint8_t secondTwoBits = 0;
  uint16_t secondScid = 0;  // 12 bits
  std::vector<Bytes> descriptors;
};
struct BootShape {
  uint32_t rootCategorySystem = 0xFFFFFFFF;
  uint16_t secondaryBootScid = 0;
  uint16_t caScid = 0;
  uint16_t pipScid = 0;
  uint32_t gpsSeconds = 0;
  uint8_t gpsUtcOffset = 13;
  std::vector<uint16_t> carouselHours;  // at most 7
  std::vector<BootNetwork> networks;
  std::vector<Bytes> descriptors;
};
Bytes BootBody(const BootShape& shape);

struct CategoryLabel {
  uint16_t index = 0;
  uint32_t subcategory = 0xFFFFFFFF;
  uint8_t coreSet = 0;
  std::vector<Entry> text;  // none: no label text
  std::vector<Bytes> descriptors;
};
struct CategorySystemShape {
  std::vector<Entry> title;  // none: no title
  std::vector<CategoryLabel> labels;
  std::vector<Bytes> descriptors;
};
Bytes CategorySystemBody(const CategorySystemShape& shape);

// An embedded object's bytes: header and body.
Bytes WholeObject(uint8_t type, uint8_t version, uint32_t id, const Bytes& body);
// Each embedded object after an empty skipped block, with its length.
Bytes ClusterBody(const std::vector<Bytes>& objects);
// The expression, then the object (taken or skipped by its length).
Bytes ConditionalBody(const Bytes& expression, const Bytes& object);
Bytes DeletionRangeBody(uint32_t first, uint32_t last);
Bytes DeletionListBody(const std::vector<uint32_t>& ids);
Bytes MarkerBody(uint16_t value, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4);
Bytes TimeBody(uint32_t gpsSeconds, uint8_t offset);
// REQUIRES: 127 bytes.
Bytes PipBody(const Bytes& pip);
struct UloEntry {
  uint32_t id;
  uint8_t type, version, carouselMask;
};
Bytes UpdateListBody(uint8_t listValue, const std::vector<UloEntry>& entries);
// Identification 0/0 with a payload of the tag and 127 bytes is a dealer PIP.
Bytes VendorBody(uint16_t id0, uint16_t id1, const Bytes& payload);
Bytes DealerPipPayload(uint32_t messageTag, const Bytes& pip);

// Program objects: a title structure, then descriptors.
Bytes ProgramBody(const std::vector<Entry>& titles, const std::vector<Bytes>& descriptors);
struct Category {
  uint16_t code;
  uint8_t flag17 = 0, flag16 = 0, index = 0;  // index: 4 bits
};
Bytes CategoryDescriptor(const std::vector<Category>& categories);
struct Rating {
  uint8_t dimension, value;
};
Bytes ContentAdvisoryDescriptor(uint8_t region, const std::vector<Rating>& ratings);
Bytes CwpDescriptor(const std::vector<Entry>& text);
struct NameUse {
  uint8_t system;
  uint16_t label;
};
// Tag 0x08 (0x83 with longForm): one entry of texts used as given.
Bytes NameDescriptor(const std::vector<Entry>& texts, const std::vector<NameUse>& uses, bool longForm = false);
Bytes RootObjectIdDescriptor(uint32_t id);
Bytes AboutDescriptor(const std::vector<std::vector<Entry>>& descriptions);

// One event of a schedule: form 0 (duration code), 1 (offset code, then
// duration code), 2 (offset seconds, duration code), 3 (duration seconds).
struct ScheduleEvent {
  uint8_t form = 0;
  uint32_t offset = 0;    // code or seconds
  uint32_t duration = 0;  // code or seconds
  uint32_t programId = 0;
  bool hasFlags = false;
  uint8_t flags = 0;
  uint8_t pipIndicator = 0;
  uint16_t pipMessageNumber = 0;  // sent with indicator 2
};
Bytes ScheduleBody(uint16_t sourceId, uint32_t gpsStart, const std::vector<ScheduleEvent>& events);

// A channel object's stream entry (SPI 125 to 127).
struct ChannelStream {
  uint8_t type = 0;
  uint16_t scid = 0;        // SPI 127
  uint32_t language = 0;    // 24 bits, SPI 126 and 127
  std::vector<Bytes> descriptors;  // SPI 127: 0x0C, 0x81
};
struct ChannelShape {
  uint16_t sourceId = 0;
  uint16_t major = 0;
  std::vector<Entry> shortNames;
  Bytes guideInclusionExpr;  // empty: none
  bool minorPresent = false;
  uint16_t minor = 0;
  bool logosPresent = false;
  uint16_t logo = 0, backupLogo = 0;
  uint8_t pipIndicator = 0;
  uint8_t pipFrequencyIndex = 0;
  uint16_t pipChannelNumber = 0, pipMessageNumber = 0;
  uint8_t serviceType = 0x40;
  uint8_t spi = 1;
  uint8_t numberOfStreams = 1;
  uint8_t frequencyIndex = 0;
  uint16_t scid = 0;
  std::vector<ChannelStream> streams;  // SPI 125 to 127
  std::vector<Bytes> descriptors;
};
Bytes ChannelBody(const ChannelShape& shape);
Bytes ChannelPipDescriptor(const std::vector<std::pair<uint32_t, uint32_t>>& entries);
Bytes ServiceLabelDescriptor(const std::vector<Entry>& text);

}  // namespace guideenc
