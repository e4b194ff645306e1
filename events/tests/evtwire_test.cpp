// The switcher's wire images against literal byte tables.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "events/evtwire.h"

namespace {

std::vector<uint8_t> Bytes(const uint8_t* p, size_t n) { return std::vector<uint8_t>(p, p + n); }

TEST(EvtWire, HandshakeImageIsBigEndianFieldByField) {
  EvtHandshake h;
  EvtDecodeKey("00112233445566778899aabbccddeeff", h.key);
  h.transport = EVT_TRANSPORT_EVENT;
  h.groupId = 0x01020304;
  uint8_t image[kEvtHandshakeSize];
  memset(image, 0xEE, sizeof image);
  EvtEncodeHandshake(h, image);

  std::vector<uint8_t> expected = {
      0x12, 0x34, 0x00, 0x01,                          // magic
      0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,  // key
      0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,  //
      0x00, 0x00, 0x00, 0x01,                          // transport
      0x01, 0x02, 0x03, 0x04,                          // thread-group id
  };
  expected.resize(52, 0x00);
  EXPECT_EQ(expected, Bytes(image, sizeof image));

  EvtHandshake back;
  back.magic = 0;
  EvtDecodeHandshake(image, &back);
  EXPECT_EQ(kEvtHandshakeMagic, back.magic);
  EXPECT_EQ(0, memcmp(h.key, back.key, kEvtKeySize));
  EXPECT_EQ(1u, back.transport);
  EXPECT_EQ(0x01020304u, back.groupId);
}

TEST(EvtWire, TransportTypesAndDecodeOfOthers) {
  struct Case {
    uint32_t transport;
    uint8_t byte23;
  } cases[] = {{EVT_TRANSPORT_EVENT, 1}, {EVT_TRANSPORT_BUS, 3}, {EVT_TRANSPORT_LAUNCH, 100},
               {EVT_TRANSPORT_TERMINATE, 101}};
  for (const Case& c : cases) {
    EvtHandshake h;
    h.transport = c.transport;
    uint8_t image[kEvtHandshakeSize];
    EvtEncodeHandshake(h, image);
    EXPECT_EQ(0, image[20] | image[21] | image[22]) << c.transport;
    EXPECT_EQ(c.byte23, image[23]) << c.transport;
    EXPECT_EQ(0, image[24] | image[25] | image[26] | image[27]) << "group id 0 when not given";
  }
  // A peer's image is taken as it is: a wrong magic is the reader's to refuse.
  uint8_t raw[kEvtHandshakeSize] = {0xde, 0xad, 0xbe, 0xef};
  raw[23] = 101;
  EvtHandshake h;
  EvtDecodeHandshake(raw, &h);
  EXPECT_EQ(0xdeadbeefu, h.magic);
  EXPECT_EQ(101u, h.transport);
}

TEST(EvtWire, KeyTextDecodesOnlyAtExactLengthAndNotAsTrueHex) {
  const std::vector<uint8_t> zero(16, 0);
  struct Case {
    const char* text;
    std::vector<uint8_t> key;
  } cases[] = {
      {"00112233445566778899aabbccddeeff",
       {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}},
      {"0011223344556677889aabbccddeeff", zero},    // 31
      {"00112233445566778899aabbccddeeff0", zero},  // 33
      {"", zero},
      {nullptr, zero},
      // Upper case is not hex: v('A') = 17 so "AA" = 16*17+17 mod 256 = 0x21,
      // v('F') = 22 so "FF" = 0x76; 'z' gives 74, "zz" = 0xea; "0z" = 0x4a.
      {"AAFFzz0z000000000000000000000000",
       {0x21, 0x76, 0xea, 0x4a, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    uint8_t key[kEvtKeySize];
    memset(key, 0x5a, sizeof key);
    EvtDecodeKey(c.text, key);
    EXPECT_EQ(c.key, Bytes(key, sizeof key)) << (c.text ? c.text : "(null)");
  }
}

TEST(EvtWire, KeyTextRoundTripsInLowerCase) {
  uint8_t key[kEvtKeySize];
  for (size_t i = 0; i < kEvtKeySize; ++i) key[i] = static_cast<uint8_t>(i * 17 + 0x0f);
  char text[kEvtKeyTextLength + 1];
  EvtEncodeKeyText(key, text);
  EXPECT_STREQ("0f2031425364758697a8b9cadbecfd0e", text);
  uint8_t back[kEvtKeySize];
  EvtDecodeKey(text, back);
  EXPECT_EQ(Bytes(key, sizeof key), Bytes(back, sizeof back));
}

TEST(EvtWire, Handshake2CarriesTheConnectionIdInWordZero) {
  uint8_t image[kEvtHandshake2Size];
  memset(image, 0xEE, sizeof image);
  EvtEncodeHandshake2(0x1234, image);
  std::vector<uint8_t> expected = {0x00, 0x00, 0x12, 0x34};
  expected.resize(32, 0);
  EXPECT_EQ(expected, Bytes(image, sizeof image));
  EXPECT_EQ(0x1234u, EvtDecodeHandshake2(image));
  EvtEncodeHandshake2(65535, image);
  EXPECT_EQ(65535u, EvtDecodeHandshake2(image));
}

TEST(EvtWire, ControlEventsWordZeroAndArguments) {
  struct Case {
    uint32_t subCode;
    const char* name;
    uint8_t word0[4];
  } cases[] = {
      {CLIENT_FINISHED, "CLIENT_FINISHED", {0x00, 0x02, 0x00, 0x13}},
      {UNLISTEN, "UNLISTEN", {0x00, 0x05, 0x00, 0x13}},
      {CLIENT_DIE, "CLIENT_DIE", {0x00, 0x07, 0x00, 0x13}},
      {MFS_ACTIVE, "MFS_ACTIVE", {0x00, 0x08, 0x00, 0x13}},
      {ON_EVENT, "ON_EVENT", {0x00, 0x09, 0x00, 0x13}},
      {OFF_EVENT, "OFF_EVENT", {0x00, 0x0a, 0x00, 0x13}},
      {ALL_EVENT, "ALL_EVENT", {0x00, 0x0b, 0x00, 0x13}},
      {UNALL_EVENT, "UNALL_EVENT", {0x00, 0x0c, 0x00, 0x13}},
      {CLIENT_STARTUP, "CLIENT_STARTUP", {0x00, 0x12, 0x00, 0x13}},
      {PING, "PING", {0x00, 0x13, 0x00, 0x13}},
  };
  for (const Case& c : cases) {
    uint8_t image[kEvtWireEventSize];
    EvtEncodeControl(c.subCode, 0x0a0b0c0d, 0x11223344, 0x0000002a, image);
    std::vector<uint8_t> expected = {c.word0[0], c.word0[1], c.word0[2], c.word0[3],
                                     0x0a,       0x0b,       0x0c,       0x0d,
                                     0x11,       0x22,       0x33,       0x44,
                                     0x00,       0x00,       0x00,       0x2a};
    expected.resize(32, 0);
    EXPECT_EQ(expected, Bytes(image, sizeof image)) << c.name;
    EXPECT_STREQ(c.name, EvtSwitcherCodeName(c.subCode));
    uint32_t word0 = EvtGetWireWord(image, 0);
    EXPECT_EQ(19u, EvtEventTypeOf(word0));
    EXPECT_EQ(c.subCode, EvtSubCodeOf(word0));
  }
  EXPECT_EQ(nullptr, EvtSwitcherCodeName(14));
  EXPECT_EQ(0x00120013u, EvtControlWord0(CLIENT_STARTUP));
}

}  // namespace
