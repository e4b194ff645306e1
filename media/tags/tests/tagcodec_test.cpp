// Tags in their caption frames: the encoder's bytes against a frame built
// here from the format alone, and the decoder fed character by character.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "media/tags/gxtag.h"
#include "media/tags/gxtags.h"
#include "runtime/mempool.h"
#include "runtime/zelcrc.h"
#include "testing/kelutest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Odd parity over the low seven bits: bit 7 is set when their count of ones is even. 0x14 has two
// ones and becomes 0x94; 0x20 has one and stays 0x20.
uint8_t Par(uint32_t v) {
  v &= 0x7F;
  return static_cast<uint8_t>(v | (__builtin_popcount(v) % 2 == 0 ? 0x80 : 0));
}

// Bit by bit, straight from the polynomial, over each character's low 7
// bits taken as a byte.
uint16_t Crc(const Bytes& chars) {
  uint32_t crc = 0;
  for (uint8_t c : chars) {
    for (int i = 7; i >= 0; i--) {
      uint32_t top = ((crc >> 15) ^ ((c & 0x7F) >> i)) & 1;
      crc = (crc << 1) & 0xFFFF;
      if (top) crc ^= 0x1021;
    }
  }
  return static_cast<uint16_t>(crc);
}

// A frame as the format describes it: L counts marker, length, kind, body.
Bytes Frame(uint8_t lengthCode, uint8_t kind, const Bytes& body) {
  Bytes f = {0x94, 0x20, 0x94, 0x20};
  Bytes counted = {0x54, 0xF4, lengthCode, kind};
  counted.insert(counted.end(), body.begin(), body.end());
  f.insert(f.end(), counted.begin(), counted.end());
  uint16_t crc = Crc(counted);
  // The 16 check bits go out as 6, 6 and 4, each raised by 32; the last four are first shifted up
  // by two. For a check of 0x31C3 the parts are 12, 28 and 3 * 4 = 12, so the characters are 44,
  // 60 and 44 before parity.
  f.push_back(Par((crc >> 10) + 32));
  f.push_back(Par(((crc >> 4) & 63) + 32));
  f.push_back(Par((crc & 15) * 4 + 32));
  // Keeps the count even before the trailer. Preamble and head take 8 characters and the check 3,
  // so an even body gets the space and an odd one, such as the 17 characters of a 'd' frame, does
  // not. L does not count it.
  if (f.size() % 2) f.push_back(0x20);
  for (uint8_t c : {0x94, 0xAE, 0x94, 0xAE}) f.push_back(c);
  return f;
}

// One codec serves both directions: Encoded runs a tag through it and resets it, then FeedAll
// hands the characters back and keeps what came out in decoded, kind and payload. FeedAll changes
// these three only when a tag arrives, so after a frame that yields none they still hold the
// previous result.
class TagCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, ZelMempool::CreatePrivate("tagcodec", 0x100000, nullptr, &pool));
    codec = new (pool) GXTag();
  }
  void TearDown() override {
    // Both references must go before the leak count and before the pool's destructor: the
    // fixture's members outlive TearDown and would otherwise release their objects into a
    // destroyed pool.
    codec = nullptr;
    decoded = nullptr;
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  Bytes Encoded(GXDataType* tag) {
    EXPECT_EQ(0, codec->Encode(tag));
    GXTagBuffer* chars = codec->Characters();
    Bytes frame(chars->Storage(), chars->Storage() + chars->BytesUsed());
    codec->Reset();  // the same codec decodes next
    return frame;
  }
  // Feeds every character; answers the results that were not 0, in order,
  // and leaves the codec as the last character left it.
  std::vector<int32_t> FeedAll(const Bytes& chars) {
    std::vector<int32_t> results;
    for (uint8_t c : chars) {
      int32_t r = codec->Feed(c);
      if (r) results.push_back(r);
      // The tag has to be picked up inside the loop. The trailer is still to come, and its next
      // character with good parity would make the codec let go of the tag.
      if (r == kGXFeedTag) {
        decoded = codec->CurrentTag();
        kind = codec->Kind();
        payload.assign(540, 0);
        payload.resize(static_cast<size_t>(codec->CopyPayload(payload.data(), 540)));
        codec->Reset();
      }
    }
    return results;
  }
  template <class T>
  T* Decoded() {
    return static_cast<T*>(decoded.get());
  }
  ZelMempool* pool = nullptr;
  ref<GXTag> codec;
  ref<GXDataType> decoded;
  int32_t kind = 0;
  Bytes payload;
};

TEST_F(TagCodecTest, CrcIsTheXmodemForm) {
  EXPECT_EQ(0x31C3, ZelCrc16Xmodem(0, "123456789", 9));
  Bytes text = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(0x31C3, Crc(text));
}

TEST_F(TagCodecTest, SmallestAnchorFrameByteForByte) {
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  // 25 bits: groups 0 and 0b0000000001100 (the last 12 bits padded).
  Bytes expect = Frame(0xA8, 0xC1, {0x20, 0x20, 0x2C, 0x20});
  ASSERT_EQ(20u, expect.size());
  EXPECT_EQ(expect, Encoded(anchor));
  EXPECT_EQ((std::vector<int32_t>{kGXFeedTag}), FeedAll(expect));
  EXPECT_EQ('A', kind);
  EXPECT_EQ(kGXAnchorTag, decoded->TypeCode());
  EXPECT_EQ(4u, payload.size()) << "two 13-bit groups";
  EXPECT_EQ(29, GXTag::EncodedSize(anchor));
}

TEST_F(TagCodecTest, EveryTagKindSurvivesItsFrame) {
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  anchor->SetNumber(70000, 1);
  anchor->SetFlag1();
  anchor->SetOffset(-301);
  FeedAll(Encoded(anchor));
  ASSERT_TRUE(decoded);
  auto* a = Decoded<GXAnchorTag>();
  EXPECT_EQ(70000, a->GetNumber());
  EXPECT_EQ(1, a->TestFlag0());
  EXPECT_EQ(1, a->TestFlag1());
  EXPECT_EQ(-301, a->GetOffset());

  for (int32_t variant = 0; variant < 8; variant++) {
    SCOPED_TRACE(variant);
    ref<GXClipTag> clip = new (pool) GXClipTag(variant);
    // Number 0 means no number: variant 2 sets it with flag 1, and after the trip even the flag is
    // 0.
    clip->SetNumber(variant == 2 ? 0 : 42, 1);
    clip->Names().Add("evening news");
    clip->Names().Add("Weather", 1);
    clip->SetStartOffset(900);
    clip->SetStartAnchor(7);
    clip->SetEndAnchor(9);
    clip->SetDuration(54000);
    // Without this the tag of the variant before would satisfy the ASSERT_TRUE below when the
    // present frame yields none.
    decoded = nullptr;
    EXPECT_EQ((std::vector<int32_t>{kGXFeedTag}), FeedAll(Encoded(clip)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ('C', kind);
    auto* c = Decoded<GXClipTag>();
    EXPECT_EQ(variant == 2 ? 0 : 1, c->HasNumber());
    EXPECT_EQ(variant == 2 ? 0 : 42, c->GetNumber());
    EXPECT_EQ(variant == 2 ? 0 : 1, c->GetNumberFlag());
    ASSERT_EQ(2, c->Names().Count());
    EXPECT_STREQ("Weather", c->Names().Text(1));
    EXPECT_EQ(variant, c->GetVariant());
    // Variants 0 and 1 carry the start as an offset, 2 and 3 as an anchor; 1 and 3 add an end
    // anchor, and all four have the duration. From 4 on none of these is carried. Variant 3 thus
    // gives offset 0, start anchor 7, end anchor 9 and duration 54000, although every setter was
    // called.
    bool ends = variant >= 4;
    EXPECT_EQ(!ends && variant < 2 ? 900 : 0, c->GetStartOffset());
    EXPECT_EQ(!ends && variant >= 2 ? 7 : 0, c->GetStartAnchor());
    EXPECT_EQ(!ends && (variant & 1) ? 9 : 0, c->GetEndAnchor());
    EXPECT_EQ(ends ? 0 : 54000, c->GetDuration());
  }

  ref<GXGlimra3Tag> preview = new (pool) GXGlimra3Tag();
  preview->FirstText().Set("Tonight at nine", 1);
  preview->Key().Set(31337);
  EXPECT_EQ(0, preview->SetProgramIdFromText("EP0123450001"));
  preview->SetPosition(100, -1);
  preview->SetStyle(3);
  preview->SetTimeValue(450);
  FeedAll(Encoded(preview));
  ASSERT_TRUE(decoded);
  EXPECT_EQ('B', kind);
  auto* p = Decoded<GXGlimra3Tag>();
  EXPECT_STREQ("Tonight at nine", p->FirstText().Text());
  EXPECT_EQ(0, p->SecondText().IsPresent());
  EXPECT_EQ(31337, p->Key().Get());
  char id[16];
  p->FormatProgramId(id, sizeof id);
  EXPECT_STREQ("EP0123450001", id);
  EXPECT_EQ(100, p->PositionX());
  EXPECT_EQ(-1, p->PositionY());
  // The test never sets the code; 4095, all twelve bits on, is what an unset one reads as after
  // the trip.
  EXPECT_EQ(4095, p->CodeField().Get());
  EXPECT_EQ(3, p->Style());
  EXPECT_EQ(450, p->TimeValue());
}

TEST_F(TagCodecTest, VersionTwoPreviewFrame) {
  ref<GXGlimra2Tag> tag = new (pool) GXGlimra2Tag();
  tag->SetProgramId('S', 'H', 123456, 7890);
  tag->SetPosition(300, 200);
  tag->SetMode(5);
  tag->SetDuration(30);
  tag->SetCode(0xABC);
  tag->SetReference(5000);
  Bytes frame = Encoded(tag);
  ASSERT_EQ(0xB5, frame[6]) << "L is always 21";
  EXPECT_EQ(0x64, frame[7]);
  EXPECT_EQ(4u + 4 + 17 + 3 + 0 + 4, frame.size());
  // The body from the format: two 7-bit letters, 6-bit characters, then the
  // reference as two 7-bit characters.
  EXPECT_EQ(Par(('S' + 32) % 128), frame[8]);
  // 5000 is 52 * 96 + 8. The quotient goes last, as 52 + 33 = 85, and the remainder just before
  // it, as 8 + 64 = 72.
  EXPECT_EQ(Par(5000 / 96 + 33), frame[8 + 16]);
  EXPECT_EQ(Par((5000 % 96 + 32 + 32) % 128), frame[8 + 15]);
  EXPECT_EQ(32, GXTag::EncodedSize(tag));

  EXPECT_EQ((std::vector<int32_t>{kGXFeedTag}), FeedAll(frame));
  ASSERT_TRUE(decoded);
  EXPECT_EQ('d', kind);
  EXPECT_EQ(kGXGlimra2Tag, decoded->TypeCode());
  auto* d = Decoded<GXGlimra2Tag>();
  char id[16];
  d->FormatProgramId(id, sizeof id);
  EXPECT_STREQ("SH1234567890", id);
  EXPECT_EQ(300u, d->PositionX());
  EXPECT_EQ(200u, d->PositionY());
  EXPECT_EQ(5u, d->Mode());
  EXPECT_EQ(30u, d->Duration());
  EXPECT_EQ(29u, d->StoredDuration());
  EXPECT_EQ(0xABCu, d->Code());
  EXPECT_EQ(1, d->HasReference());
  EXPECT_EQ(5000, d->Reference());
  // Two letters of 7 bits, 13 characters of 6 and two reference characters of 7 make 14 + 78 + 14
  // = 106, which rounds up to 14 bytes.
  EXPECT_EQ(14u, payload.size()) << "106 bits";

  ref<GXGlimra2Tag> fresh = new (pool) GXGlimra2Tag();
  EXPECT_EQ(0, fresh->HasReference());
  fresh->SetReference(8193);
  EXPECT_EQ(0, fresh->HasReference());
  fresh->SetPosition(511, 255);
  EXPECT_EQ(0, fresh->HasPosition());
}

TEST_F(TagCodecTest, LengthsRoundUpAndBodiesArePaddedWithSpaces) {
  // Bodies of 60 and 62 characters: L 64 without spaces, L 68 with two.
  bool saw60 = false, saw62 = false;
  for (int n = 0; n < 80 && !(saw60 && saw62); n++) {
    ref<GXClipTag> clip = new (pool) GXClipTag(5);
    clip->Names().Add(std::string(static_cast<size_t>(n), 'x').c_str(), 1);
    ref<GXTagBuffer> bits = new (pool) GXTagBuffer(540);
    ASSERT_EQ(0, clip->Write(bits));
    // Rounds the bits up to groups of 13 and counts two characters for each: 25 bits give 37 / 13
    // = 2 groups and 4 characters. A body of 60 characters therefore means 378 to 390 bits.
    int body = (bits->WritePosition() + 12) / 13 * 2;
    if (body != 60 && body != 62) continue;
    Bytes frame = Encoded(clip);
    // L is the body plus 4. 64 has a code of its own, 96, or 0xE0 with parity; 66 is rounded on to
    // 68, code 98, which leaves two places to fill.
    int length = body == 60 ? 64 : 68;
    EXPECT_EQ(body == 60 ? 0xE0 : 0x62, frame[6]);
    size_t end = 8 + static_cast<size_t>(length - 4);
    EXPECT_EQ(static_cast<size_t>(length - 4 - body),
              static_cast<size_t>(std::count(frame.begin() + 8 + body, frame.begin() + static_cast<long>(end), 0x20)));
    EXPECT_EQ((std::vector<int32_t>{kGXFeedTag}), FeedAll(frame));
    EXPECT_EQ(std::string(static_cast<size_t>(n), 'x'), Decoded<GXClipTag>()->Names().Text(0));
    (body == 60 ? saw60 : saw62) = true;
  }
  EXPECT_TRUE(saw60 && saw62);

  ref<GXClipTag> huge = new (pool) GXClipTag(5);
  huge->Names().Add(std::string(255, 'y').c_str(), 1);
  huge->Names().Add(std::string(255, 'z').c_str(), 1);
  EXPECT_EQ(1, codec->Encode(huge)) << "a body past 504 characters";
  ref<GXPackedString> notATag = new (pool) GXPackedString("x", 1);
  EXPECT_EQ(1, codec->Encode(notATag));
  // 15 is a frame without a body: preamble 4, marker, length and kind 4, check 3, trailer 4.
  EXPECT_EQ(15, GXTag::EncodedSize(notATag));
}

TEST_F(TagCodecTest, ReceiverFramingRules) {
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  anchor->SetNumber(5, 0);
  Bytes good = Encoded(anchor);
  Bytes rest(good.begin() + 4, good.end());
  auto with = [&](const Bytes& preamble) {
    Bytes f = preamble;
    f.insert(f.end(), rest.begin(), rest.end());
    return f;
  };
  // In the doubled case the second 0x94 fails at position 1 and is dropped, not taken as a new
  // position 0. The search starts again at the third 0x94, and then meets the marker where it
  // wants another 0x94.
  struct Case {
    const char* what;
    Bytes frame;
    std::vector<int32_t> results;
  } cases[] = {
      {"0x1F at position 2", with({0x94, 0x20, 0x1F, 0x20}), {kGXFeedTag}},
      {"0x1F at positions 0 and 2", with({0x1F, 0x20, 0x1F, 0x20}), {kGXFeedTag}},
      {"0x1F at position 1", with({0x94, 0x1F, 0x94, 0x20}), {}},
      {"a doubled 0x94 is not retried", with({0x94, 0x94, 0x20, 0x94, 0x20}), {}},
      {"caption bytes before", with({0x20, 0x41, 0x94, 0x20, 0x94, 0x20}), {kGXFeedTag}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    codec->Reset();
    EXPECT_EQ(c.results, FeedAll(c.frame));
  }

  // Wrong parity inside a frame: result 0, the frame is gone.
  codec->Reset();
  Bytes spoiled = good;
  // Bit 7 of the second body character flips while its seven data bits stay right, so parity alone
  // ends the frame, before any check character is reached.
  spoiled[9] ^= 0x80;
  EXPECT_EQ(std::vector<int32_t>{}, FeedAll(spoiled));
  EXPECT_EQ(GXTag::kSync, codec->State());

  // Length codes below 36 leave no room for marker, length and kind.
  for (uint8_t code = 0; code < 36; code++) {
    codec->Reset();
    Bytes f = {0x94, 0x20, 0x94, 0x20, 0x54, 0xF4, Par(code)};
    EXPECT_EQ(std::vector<int32_t>{kGXFeedBadLength}, FeedAll(f)) << int(code);
  }
  // L = 4: the first check character ends the empty body; the check fails.
  codec->Reset();
  EXPECT_EQ(std::vector<int32_t>{kGXFeedRejected}, FeedAll(Frame(Par(36), Par('A'), {})));

  // A correct frame of kind 'i' passes the check but never yields a tag;
  // an unknown kind is refused at once.
  codec->Reset();
  EXPECT_EQ(std::vector<int32_t>{kGXFeedRejected}, FeedAll(Frame(Par(40), Par('i'), {0x20, 0x20, 0x2C, 0x20})));
  codec->Reset();
  EXPECT_EQ(std::vector<int32_t>{kGXFeedRejected}, FeedAll(Frame(Par(40), Par('Z'), {0x20, 0x20, 0x2C, 0x20})));
  // A wrong check value.
  codec->Reset();
  Bytes bad = good;
  // The altered character gets fresh parity, so the check is what fails. 0x7F is treated apart
  // because 0x7F + 1 would lose its top bit in Par and turn into 0.
  bad[12] = Par((bad[12] & 0x7F) == 0x7F ? 0x20 : (bad[12] & 0x7F) + 1);
  EXPECT_EQ(std::vector<int32_t>{kGXFeedRejected}, FeedAll(bad));
}

TEST_F(TagCodecTest, ACompletedFrameStaysReadableUntilReset) {
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  anchor->SetNumber(9, 1);
  Bytes frame = Encoded(anchor);
  ref<GXTag> rx = new (pool) GXTag();
  int32_t last = 0;
  size_t i = 0;
  // Unlike FeedAll, this loop stops at the tag without a Reset. The index is tested before Feed
  // runs, so a frame that yields no tag ends the loop and fails the ASSERT below.
  while (i < frame.size() && (last = rx->Feed(frame[i++])) != kGXFeedTag) {
  }
  ASSERT_EQ(kGXFeedTag, last);
  EXPECT_EQ(GXTag::kSync, rx->State());
  EXPECT_EQ('A', rx->Kind());
  uint8_t copy[540];
  EXPECT_EQ(4, rx->CopyPayload(copy, sizeof copy));
  ref<GXTagBuffer> bits = new (pool) GXTagBuffer(540);
  bits->PutBytes(32, copy);
  ref<GXDataType> again = CreateTag(pool, 'A', bits);
  ASSERT_TRUE(again);
  EXPECT_EQ(9, static_cast<GXAnchorTag*>(again.get())->GetNumber());
  EXPECT_FALSE(CreateTag(pool, 'd', bits)) << "version-2 previews are not rebuilt from payloads";
  EXPECT_TRUE(rx->CurrentTag());
  // The next character with good parity releases the tag.
  rx->Feed(0x20);
  EXPECT_FALSE(rx->CurrentTag());
  rx->Reset();
  EXPECT_EQ(0, rx->Kind());
  EXPECT_EQ(0, rx->CopyPayload(copy, sizeof copy));
}

}  // namespace

namespace {

TEST_F(TagCodecTest, TypeCodesAsTheFormatNumbersThem) {
  ref<GXAnchorTag> anchor = new (pool) GXAnchorTag();
  ref<GXClipTag> clip = new (pool) GXClipTag();
  ref<GXGlimra2Tag> preview2 = new (pool) GXGlimra2Tag();
  ref<GXGlimra3Tag> preview3 = new (pool) GXGlimra3Tag();
  ref<GXPackedString> string = new (pool) GXPackedString();
  ref<GXOptionalString> optionalString = new (pool) GXOptionalString(0);
  GXDynamicInt dynamic;
  GXMultiString multi(pool);
  GXPackedTMSId id;
  GXPackedTime time;
  GXTagLength length;
  GXInt plain(4);
  GXOptionalDynamicInt optional;
  const std::pair<GXBaseType*, int32_t> codes[] = {
      {string.get(), 1}, {&dynamic, 2},        {&multi, 3},          {&id, 4},      {&time, 5},
      {anchor.get(), 6}, {clip.get(), 7},      {preview2.get(), 9},  {&length, 10}, {&plain, 11},
      {preview3.get(), 12}, {&optional, 14}, {optionalString.get(), 15},
  };
  for (auto [field, code] : codes) EXPECT_EQ(code, field->TypeCode());
  EXPECT_EQ(106, preview2->SizeInBits());
  // A fresh anchor writes 25 bits yet answers 93 here, so SizeInBits is not the number of bits
  // that Write will produce.
  EXPECT_EQ(93, anchor->SizeInBits());
  EXPECT_EQ(multi.SizeInBits() + 121, clip->SizeInBits());
}

}  // namespace
