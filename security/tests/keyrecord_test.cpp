// SHA-1 word order and key-record parsing: strict and lenient lists, field
// limits, hexadecimal and file forms.
#include "security/keyrecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "security/sha1.h"
#include "security/tests/secfixture.h"
#include "testing/kelutest.h"

namespace {

using secfixture::BuildRecord;
using secfixture::Bytes;

TEST(Sha1Test, DigestWordsOfStandardMessages) {
  struct Case {
    std::string text;
    uint32_t h[5];
  } cases[] = {
      {"", {0xda39a3ee, 0x5e6b4b0d, 0x3255bfef, 0x95601890, 0xafd80709}},
      {"abc", {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d}},
      // 56 bytes: the length no longer fits the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       {0x84983e44, 0x1c3bd26e, 0xbaae4aa1, 0xf95129e5, 0xe54670f1}},
  };
  for (const Case& c : cases) {
    Sha1State state;
    Sha1Digest(c.text.data(), static_cast<uint32_t>(c.text.size()), &state);
    for (int i = 0; i < 5; i++) EXPECT_EQ(state.h[i], c.h[i]) << '"' << c.text << "\" word " << i;
  }
  Sha1State state;
  Sha1Digest(nullptr, 0, &state);
  EXPECT_EQ(state.h[0], 0xda39a3eeu);
  // In pieces that straddle the 64-byte blocks: the same words.
  std::string text(1000, 'x');
  for (size_t i = 0; i < text.size(); i++) text[i] = static_cast<char>(i * 7);
  Sha1State whole, pieces;
  Sha1Digest(text.data(), static_cast<uint32_t>(text.size()), &whole);
  Sha1Stream stream;
  for (size_t at = 0, n = 1; at < text.size(); at += n, n = n * 3 % 97 + 1)
    stream.Update(text.data() + at, static_cast<uint32_t>(std::min(n, text.size() - at)));
  ASSERT_TRUE(stream.Finish(&pieces));
  for (int i = 0; i < 5; i++) EXPECT_EQ(pieces.h[i], whole.h[i]) << "word " << i;
  EXPECT_FALSE(stream.Finish(&pieces));  // finished once
}

KeyRecord* Parse(const Bytes& bytes, bool strict) {
  auto* record = static_cast<KeyRecord*>(calloc(1, sizeof(KeyRecord)));
  record->size = static_cast<uint32_t>(bytes.size());
  record->buffer = static_cast<uint8_t*>(malloc(bytes.size() + 1));
  memcpy(record->buffer, bytes.data(), bytes.size());
  return KeyRecordParse(record, strict);
}

Bytes Field(size_t n, uint8_t fill = 0x11) { return Bytes(n, fill); }

TEST(KeyRecordTest, StrictAndLenientFieldLists) {
  Bytes one = BuildRecord(5, {Field(3)}, false);
  Bytes terminated = BuildRecord(5, {Field(3), Field(2)}, true);
  Bytes trailing = terminated;
  trailing.insert(trailing.end(), {7, 7, 7});
  std::vector<Bytes> sixteen(16, Field(1)), seventeen(17, Field(1));
  Bytes overrun = BuildRecord(5, {Field(3)}, false);
  overrun[5] = 4;  // the length byte runs past the end
  Bytes badMagic = one;
  badMagic[0] = 0x55;
  struct Case {
    const char* what;
    Bytes bytes;
    int strictFields, lenientFields;  // -1: refused
  } cases[] = {
      {"one field filling the data", one, 1, 1},
      {"terminator as last byte", terminated, 2, 2},
      {"bytes after the terminator", trailing, -1, 2},
      {"sixteen fields", BuildRecord(5, sixteen, true), 16, 16},
      {"seventeen fields", BuildRecord(5, seventeen, false), -1, -1},
      {"field past the end", overrun, -1, -1},
      {"wrong magic", badMagic, -1, -1},
      {"header only", BuildRecord(5, {}, false), 0, 0},
      {"four bytes", Bytes(kKeyRecordMagic, kKeyRecordMagic + 4), -1, -1},
  };
  for (const Case& c : cases) {
    for (bool strict : {true, false}) {
      KeyRecord* record = Parse(c.bytes, strict);
      int want = strict ? c.strictFields : c.lenientFields;
      if (want < 0) {
        EXPECT_EQ(record, nullptr) << c.what << (strict ? " strict" : " lenient");
        continue;
      }
      ASSERT_NE(record, nullptr) << c.what << (strict ? " strict" : " lenient");
      EXPECT_EQ(record->fieldCount, want) << c.what;
      KeyRecordFree(record);
    }
  }
  KeyRecord* record = Parse(trailing, false);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->terminated, 1);
  EXPECT_EQ(record->position, terminated.size());
  EXPECT_EQ(record->fieldOffset[1], 5u + 4u);
  KeyRecordFree(record);
}

TEST(KeyRecordTest, BytesFormIsLenientAndNeedsSixBytes) {
  Bytes trailing = BuildRecord(12, {Field(2)}, true);
  trailing.push_back(9);
  KeyRecord* record = KeyRecordFromBytes(trailing.data(), static_cast<uint32_t>(trailing.size()));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(KeyRecordType(record), 12);
  EXPECT_EQ(record->fieldCount, 1);
  // The hex form stops at the parse position, leaving the trailing byte out.
  char* hex = KeyRecordToHex(record);
  EXPECT_STREQ(hex, "54E956EF0C02111100");
  free(hex);
  KeyRecordFree(record);
  Bytes header = BuildRecord(5, {}, false);
  EXPECT_EQ(KeyRecordFromBytes(header.data(), static_cast<uint32_t>(header.size())), nullptr);
  KeyRecordFree(nullptr);
}

TEST(KeyRecordTest, HexFormIsStrictUpperCase) {
  const std::string good = "54E956EF05020AB0";
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {{good, true},          {"0x" + good, true},       {"54e956ef05020ab0", false},
               {good + "0", false},    {good + "00", true},       {good + "0001", false},
               {"54E956EF05020AG0", false}, {"", false}};
  for (const Case& c : cases) {
    KeyRecord* record = KeyRecordFromHex(c.text.c_str());
    EXPECT_EQ(record != nullptr, c.ok) << c.text;
    if (record) {
      uint8_t out[4];
      ASSERT_EQ(KeyRecordGetBytes(out, sizeof out, record, 0), 0);
      EXPECT_EQ(out[0], 0x0A);
      EXPECT_EQ(out[1], 0xB0);
      EXPECT_EQ(out[2], 0);
    }
    KeyRecordFree(record);
  }
}

TEST(KeyRecordTest, FieldLimitsOfBytesAndNumbers) {
  Bytes number112 = Field(112, 0);
  number112[0] = 0x34;
  number112[1] = 0x12;
  number112[111] = 0x80;
  Bytes bytes = BuildRecord(5, {Field(255, 'a'), number112, Field(113)}, true);
  KeyRecord* record = KeyRecordFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  ASSERT_NE(record, nullptr);
  uint8_t out[256];
  EXPECT_EQ(KeyRecordGetBytes(out, 256, record, 0), 0);
  EXPECT_EQ(out[254], 'a');
  EXPECT_EQ(out[255], 0);
  EXPECT_EQ(KeyRecordGetBytes(out, 255, record, 0), 1);
  EXPECT_EQ(KeyRecordGetBytes(out, 256, record, 3), 1);
  EXPECT_EQ(KeyRecordGetBytes(out, 256, record, -1), 1);
  EXPECT_EQ(KeyRecordGetBytes(nullptr, 256, record, 0), 1);

  BigNum n;
  ASSERT_EQ(KeyRecordGetBigNum(&n, record, 1), 0);
  EXPECT_EQ(BigNumWord(&n, 0), 0x1234u);
  EXPECT_EQ(BigNumWord(&n, 27), 0x80000000u);
  EXPECT_EQ(KeyRecordGetBigNum(&n, record, 2), 1);
  EXPECT_EQ(KeyRecordGetBigNum(&n, record, 3), 1);
  EXPECT_EQ(KeyRecordGetBigNum(&n, nullptr, 0), 1);
  KeyRecordFree(record);
}

TEST(KeyRecordTest, FileFormIsStrict) {
  const std::string dir = kelutest::Root();
  Bytes good = BuildRecord(5, {Field(2)}, true);
  Bytes trailing = good;
  trailing.push_back(1);
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  } cases[] = {{"good", good, true}, {"trailing", trailing, false}, {"short", Bytes(good.begin(), good.begin() + 5), false}};
  for (const Case& c : cases) {
    std::string path = dir + "/" + c.name;
    kelutest::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end()));
    KeyRecord* record = KeyRecordFromFile(path.c_str());
    EXPECT_EQ(record != nullptr, c.ok) << c.name;
    KeyRecordFree(record);
  }
  EXPECT_EQ(KeyRecordFromFile((dir + "/missing").c_str()), nullptr);
}

}  // namespace
