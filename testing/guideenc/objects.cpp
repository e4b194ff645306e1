// The structure objects' bodies. Reserved fields are sent as ones, fields
// the box does not keep as zeros.
#include "testing/guideenc/objects.h"

namespace guideenc {

// Lays out object bodies and descriptors field by field, in the order they are sent. Each builder
// fills its own BitWriter and keeps no state between calls; counts and lengths go in front of what
// they measure, and narrow fields are grouped into whole bytes before nested blocks follow. Object
// bodies end with a descriptor loop, two zero bytes when it is empty. WholeObject puts the header
// in front of a body, and the result can be framed or nested through ClusterBody and
// ConditionalBody.
Bytes SatelliteDescriptor(uint16_t bcdPosition, uint8_t direction, const std::vector<Frequency>& frequencies) {
  BitWriter w;
  // The caller has already packed the digits: 0x1190 goes out as 0x11 0x90.
  w.Put(bcdPosition, 16);
  w.Put(direction, 1);
  w.Put(0, 7);
  w.Put(static_cast<uint32_t>(frequencies.size()), 8);
  for (const Frequency& f : frequencies) {
    w.Put(f.parameters, 16);
    w.Put(0, 6);
    w.Put(static_cast<uint32_t>(f.lnbs.size()), 2);
    for (uint32_t lnb : f.lnbs) {
      // Four ones and 20 bits make three whole bytes: 0x12345 goes out as F1 23 45.
      w.Put(0xF, 4);
      w.Put(lnb, 20);
    }
  }
  return Descriptor(0x85, w.Data());
}

Bytes BootCycleTimeDescriptor(uint16_t value) {
  return Descriptor(0x02, Bytes{static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// 0x0E is a short tag, so an expression above 255 bytes makes Descriptor throw.
Bytes ConditionalDescriptor(const Bytes& expression) { return Descriptor(0x0E, expression); }

Bytes BootBody(const BootShape& s) {
  BitWriter w;
  w.Put(s.rootCategorySystem, 32);
  // Each 12-bit scid fills two bytes with the four bits before it: 0x123 is sent as 01 23 here,
  // but as F1 23 for caScid and pipScid.
  w.Put(0, 4);
  w.Put(s.secondaryBootScid, 12);
  w.Put(0, 8);
  w.Put(0xFF, 8);
  w.Put(0xF, 4);
  w.Put(s.caScid, 12);
  w.Put(0xF, 4);
  w.Put(s.pipScid, 12);
  w.Put(0xF, 4);
  w.Put(0, 12);
  w.Put(0, 8);
  w.Put(0, 16);
  w.Put(s.gpsSeconds, 32);
  w.Put(s.gpsUtcOffset, 8);
  w.Put(0, 16);
  // The ones and the 3-bit count share a byte: two carousel hours give 0xFA.
  w.Put(0x1F, 5);
  w.Put(static_cast<uint32_t>(s.carouselHours.size()), 3);
  for (uint16_t h : s.carouselHours) w.Put(h, 16);
  w.Put(static_cast<uint32_t>(s.networks.size()), 16);
  for (const BootNetwork& n : s.networks) {
    w.Put(n.networkId, 16);
    w.Put(n.frequencyIndex, 8);
    // The two pairs differ in their leading bits: with two-bit values of 2 and scids of 0x123, the
    // first goes out as 21 23 and the second as E1 23.
    w.Put(0, 2);
    w.Put(n.firstTwoBits, 2);
    w.Put(n.scid, 12);
    w.Put(0, 16);
    w.Put(0x3, 2);
    w.Put(n.secondTwoBits, 2);
    w.Put(n.secondScid, 12);
    // Each network closes with its own loop; the object's loop comes once, after the last network.
    w.PutBytes(DescriptorLoop(n.descriptors));
  }
  w.PutBytes(DescriptorLoop(s.descriptors));
  return w.Data();
}

Bytes CategorySystemBody(const CategorySystemShape& s) {
  BitWriter w;
  // Without a title only the 0 is sent, not a string structure with a count of zero. Labels below
  // follow the same rule.
  w.Put(s.title.empty() ? 0 : 1, 8);
  if (!s.title.empty()) w.PutBytes(MultipleStrings(s.title));
  // Fills the 10-bit count up to two bytes: 300 labels give 01 2C.
  w.Put(0, 6);
  w.Put(static_cast<uint32_t>(s.labels.size()), 10);
  for (const CategoryLabel& l : s.labels) {
    w.Put(l.index, 16);
    w.Put(l.subcategory, 32);
    w.Put(l.coreSet, 1);
    w.Put(0, 7);
    w.Put(l.text.empty() ? 0 : 1, 8);
    if (!l.text.empty()) w.PutBytes(MultipleStrings(l.text));
    w.PutBytes(DescriptorLoop(l.descriptors));
  }
  w.PutBytes(DescriptorLoop(s.descriptors));
  return w.Data();
}

Bytes WholeObject(uint8_t type, uint8_t version, uint32_t id, const Bytes& body) {
  Bytes o = ObjectHeader(type, version, 0, id);
  Append(&o, body);
  return o;
}

Bytes ClusterBody(const std::vector<Bytes>& objects) {
  BitWriter w;
  w.Put(static_cast<uint32_t>(objects.size()), 8);
  for (const Bytes& o : objects) {
    w.Put(0, 16);
    // The size includes the 12 header bytes that WholeObject put in front: a 5-byte body counts as
    // 17.
    w.Put(static_cast<uint32_t>(o.size()), 16);
    w.PutBytes(o);
  }
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

Bytes ConditionalBody(const Bytes& expression, const Bytes& object) {
  BitWriter w;
  w.Put(static_cast<uint32_t>(expression.size()), 8);
  w.PutBytes(expression);
  w.Put(static_cast<uint32_t>(object.size()), 16);
  w.PutBytes(object);
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

Bytes DeletionRangeBody(uint32_t first, uint32_t last) {
  BitWriter w;
  w.Put(0x7F, 7);
  // This bit tells the two deletion forms apart: the first byte is 0xFF for a range and 0xFE for a
  // list.
  w.Put(1, 1);
  w.Put(first, 32);
  w.Put(last, 32);
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

Bytes DeletionListBody(const std::vector<uint32_t>& ids) {
  BitWriter w;
  w.Put(0x7F, 7);
  w.Put(0, 1);
  w.Put(static_cast<uint32_t>(ids.size()), 8);
  for (uint32_t id : ids) w.Put(id, 32);
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

Bytes MarkerBody(uint16_t value, uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4) {
  BitWriter w;
  w.Put(value, 16);
  for (uint8_t b : {b1, b2, b3, b4}) w.Put(b, 8);
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

Bytes TimeBody(uint32_t gpsSeconds, uint8_t offset) {
  BitWriter w;
  w.Put(gpsSeconds, 32);
  w.Put(offset, 8);
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

Bytes PipBody(const Bytes& pip) {
  BitWriter w;
  // No length goes in front of these bytes, so their size has to be the fixed one.
  w.PutBytes(pip);
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

Bytes UpdateListBody(uint8_t listValue, const std::vector<UloEntry>& entries) {
  BitWriter w;
  w.Put(listValue, 8);
  w.Put(static_cast<uint32_t>(entries.size()), 16);
  // Seven bytes per entry: two entries make a body of 1 + 2 + 14 + 2 = 19 bytes.
  for (const UloEntry& e : entries) {
    w.Put(e.id, 32);
    w.Put(e.type, 8);
    w.Put(e.version, 8);
    w.Put(e.carouselMask, 8);
  }
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

Bytes VendorBody(uint16_t id0, uint16_t id1, const Bytes& payload) {
  BitWriter w;
  w.Put(id0, 16);
  w.Put(id1, 16);
  w.Put(static_cast<uint32_t>(payload.size()), 16);
  w.PutBytes(payload);
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

Bytes DealerPipPayload(uint32_t messageTag, const Bytes& pip) {
  BitWriter w;
  // The 4 tag bytes and a 127-byte pip make the 131 that VendorBody sends as the payload length.
  w.Put(messageTag, 32);
  w.PutBytes(pip);
  return w.Data();
}

Bytes ProgramBody(const std::vector<Entry>& titles, const std::vector<Bytes>& descriptors) {
  BitWriter w;
  w.Put(titles.empty() ? 0 : 1, 8);
  if (!titles.empty()) w.PutBytes(MultipleStrings(titles));
  w.PutBytes(DescriptorLoop(descriptors));
  return w.Data();
}

Bytes CategoryDescriptor(const std::vector<Category>& categories) {
  BitWriter w;
  w.Put(static_cast<uint32_t>(categories.size()), 8);
  for (const Category& c : categories) {
    w.Put(c.code, 16);
    // The flags, two ones and the index share a byte: flag17 1, flag16 0 and index 5 give 0xB5.
    w.Put(c.flag17, 1);
    w.Put(c.flag16, 1);
    w.Put(0x3, 2);
    w.Put(c.index, 4);
  }
  return Descriptor(0x03, w.Data());
}

Bytes ContentAdvisoryDescriptor(uint8_t region, const std::vector<Rating>& ratings) {
  BitWriter w;
  w.Put(0x3, 2);
  w.Put(1, 6);
  w.Put(region, 8);
  w.Put(0, 8);
  w.Put(static_cast<uint32_t>(ratings.size()), 8);
  for (const Rating& r : ratings) {
    w.Put(r.dimension, 8);
    // The value sits below four ones: 3 is sent as 0xF3.
    w.Put(0xF, 4);
    w.Put(r.value, 4);
  }
  w.Put(0, 8);  // no rating text
  return Descriptor(0x04, w.Data());
}

// A string structure above 255 bytes throws here, because 0x05 is a short tag.
Bytes CwpDescriptor(const std::vector<Entry>& text) { return Descriptor(0x05, MultipleStrings(text)); }

Bytes NameDescriptor(const std::vector<Entry>& texts, const std::vector<NameUse>& uses, bool longForm) {
  BitWriter w;
  w.Put(1, 8);
  // longForm widens this field as well as the descriptor's length, so the two forms differ in more
  // than their tag.
  w.Put(texts.empty() ? 0 : 1, longForm ? 16 : 8);
  if (!texts.empty()) w.PutBytes(MultipleStrings(texts));
  w.Put(static_cast<uint32_t>(uses.size()), 8);
  for (const NameUse& u : uses) {
    w.Put(u.system, 8);
    w.Put(u.label, 16);
  }
  return Descriptor(longForm ? 0x83 : 0x08, w.Data());
}

Bytes RootObjectIdDescriptor(uint32_t id) {
  BitWriter w;
  w.Put(id, 32);
  return Descriptor(0x0B, w.Data());
}

Bytes AboutDescriptor(const std::vector<std::vector<Entry>>& descriptions) {
  BitWriter w;
  w.Put(static_cast<uint32_t>(descriptions.size()), 8);
  for (const auto& d : descriptions) {
    // Each description gets this fixed 16-bit field and a string structure of its own.
    w.Put(1, 16);
    w.PutBytes(MultipleStrings(d));
  }
  return Descriptor(0x81, w.Data());
}

Bytes ScheduleBody(uint16_t sourceId, uint32_t gpsStart, const std::vector<ScheduleEvent>& events) {
  BitWriter w;
  w.Put(sourceId, 16);
  w.Put(gpsStart, 32);
  w.Put(0x3F, 6);
  w.Put(0, 10);
  w.Put(static_cast<uint32_t>(events.size()), 8);
  for (const ScheduleEvent& e : events) {
    // Form 1 with flags and indicator 2 packs into 01 1 10 0 11, or 0x73.
    w.Put(e.form, 2);
    w.Put(e.hasFlags ? 1 : 0, 1);
    w.Put(e.pipIndicator, 2);
    w.Put(0, 1);
    w.Put(0x3, 2);
    // The form sets which times follow and how wide they are; offset is not sent for forms 0 and
    // 3. A duration of 3600 in form 3 goes out as 00 0E 10.
    switch (e.form) {
      case 0: w.Put(e.duration, 8); break;
      case 1: w.Put(e.offset, 8); w.Put(e.duration, 8); break;
      case 2: w.Put(e.offset, 16); w.Put(e.duration, 8); break;
      default: w.Put(e.duration, 24); break;
    }
    w.Put(e.programId, 32);
    if (e.hasFlags) w.Put(e.flags, 8);
    if (e.pipIndicator == 2) w.Put(e.pipMessageNumber, 16);
  }
  w.PutBytes(DescriptorLoop({}));
  return w.Data();
}

namespace {

// The spi picks the layout after three common bytes. An spi of 0 matches no branch and sends those
// three alone.
Bytes ChannelDefinition(const ChannelShape& s) {
  BitWriter w;
  w.Put(s.serviceType, 8);
  w.Put(0, 1);
  w.Put(s.spi, 7);
  // Sent as given, not taken from streams.size(): for spi 125 to 127 the caller must keep the two
  // in step.
  w.Put(s.numberOfStreams, 8);
  if (s.spi >= 1 && s.spi <= 16) {
    w.Put(s.frequencyIndex, 8);
    w.Put(0xF, 4);
    w.Put(s.scid, 12);
  } else if (s.spi == 124) {
    w.Put(0, 8);
    w.Put(0, 16);
    w.Put(0, 16);
  } else if (s.spi == 125 || s.spi == 126) {
    w.Put(s.frequencyIndex, 8);
    w.Put(0xF, 4);
    w.Put(s.scid, 12);
    // One byte per stream for 125, four for 126: two streams under 126 make 3 + 3 + 8 = 14 bytes.
    for (const ChannelStream& st : s.streams) {
      w.Put(st.type, 8);
      if (s.spi == 126) w.Put(st.language, 24);
    }
  } else if (s.spi == 127) {
    // Here each stream sends its own scid and descriptor loop, and the channel's scid is left out.
    w.Put(s.frequencyIndex, 8);
    for (const ChannelStream& st : s.streams) {
      w.Put(st.type, 8);
      w.Put(0xF, 4);
      w.Put(st.scid, 12);
      w.Put(st.language, 24);
      w.PutBytes(DescriptorLoop(st.descriptors));
    }
  } else if (s.spi >= 17 && s.spi <= 123) {
    w.Put(0xFFFFFFFF, 32);
  }
  return w.Data();
}

}  // namespace

Bytes ChannelBody(const ChannelShape& s) {
  BitWriter w;
  w.Put(s.sourceId, 16);
  w.Put(s.major, 16);
  w.Put(s.shortNames.empty() ? 0 : 1, 8);
  if (!s.shortNames.empty()) w.PutBytes(MultipleStrings(s.shortNames));
  // This byte announces the optional fields, which follow the definition in the same order. No
  // expression, minor and logos present and indicator 3 give 0x1B.
  w.Put(s.guideInclusionExpr.empty() ? 0 : 1, 1);
  w.Put(0, 2);
  w.Put(s.minorPresent ? 1 : 0, 1);
  w.Put(s.logosPresent ? 1 : 0, 1);
  w.Put(0, 1);
  w.Put(s.pipIndicator, 2);
  // Built apart because its byte count has to go in front of it.
  Bytes definition = ChannelDefinition(s);
  w.Put(static_cast<uint32_t>(definition.size()), 16);
  w.PutBytes(definition);
  if (!s.guideInclusionExpr.empty()) {
    w.Put(static_cast<uint32_t>(s.guideInclusionExpr.size()), 8);
    w.PutBytes(s.guideInclusionExpr);
  }
  if (s.minorPresent) w.Put(s.minor, 16);
  if (s.logosPresent) {
    w.Put(s.logo, 16);
    w.Put(s.backupLogo, 16);
  }
  // Indicator 3 sends none of these fields; 0 and 1 send the first two, and 2 adds the message
  // number.
  if (s.pipIndicator <= 2) {
    w.Put(s.pipFrequencyIndex, 8);
    w.Put(s.pipChannelNumber, 16);
    if (s.pipIndicator == 2) w.Put(s.pipMessageNumber, 16);
  }
  w.PutBytes(DescriptorLoop(s.descriptors));
  return w.Data();
}

Bytes ChannelPipDescriptor(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  BitWriter w;
  // The count has 4 bits, so at most 15 pairs fit; three pairs give 0xF3.
  w.Put(0xF, 4);
  w.Put(static_cast<uint32_t>(entries.size()), 4);
  for (const auto& e : entries) {
    w.Put(e.first, 32);
    w.Put(e.second, 32);
  }
  return Descriptor(0x09, w.Data());
}

Bytes ServiceLabelDescriptor(const std::vector<Entry>& text) { return Descriptor(0x0C, MultipleStrings(text)); }

}  // namespace guideenc
