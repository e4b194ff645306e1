// The tag fields bit by bit, read back through an independent bit string.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/tags/gxfields.h"
#include "media/tags/gxpackedstring.h"
#include "media/tags/gxpackedtime.h"
#include "media/tags/gxtagbuffer.h"
#include "runtime/mempool.h"
#include "testing/kelutest.h"

namespace {

// The tests check a field against literal bit strings: Written turns one field into text, and
// FromBits builds a buffer from text one bit at a time. A wrong Read is therefore not hidden by an
// equally wrong Write. No ref is a member, so TearDown has nothing to release before it counts
// leaks.
class TagFieldTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, ZelMempool::CreatePrivate("tagfields", 0x100000, nullptr, &pool)); }
  void TearDown() override {
    EXPECT_EQ(1, pool->ReportLeaks(0)) << "pool leaks";
    pool->~ZelMempool();
  }
  ref<GXTagBuffer> Buffer(uint32_t capacity = GXTagBuffer::kCodecCapacity) {
    return new (pool) GXTagBuffer(capacity);
  }
  // The written bits as '0' and '1'.
  std::string Bits(GXTagBuffer* b) {
    // ToBitString hands out pool memory, which has to go back or the leak count in TearDown fails.
    char* text = b->ToBitString();
    std::string s(text);
    pool->Free(text);
    return s;
  }
  // Bits of a field written alone.
  std::string Written(GXBaseType* field, int32_t expectResult = 0) {
    ref<GXTagBuffer> b = Buffer();
    EXPECT_EQ(expectResult, field->Write(b));
    return Bits(b);
  }
  // A buffer holding a bit string.
  ref<GXTagBuffer> FromBits(const std::string& bits) {
    ref<GXTagBuffer> b = Buffer();
    for (char c : bits) b->PutValue(1, c == '1');
    return b;
  }
  static std::string Binary(uint64_t v, int n) {
    std::string s;
    for (int i = n - 1; i >= 0; i--) s += (v >> i) & 1 ? '1' : '0';
    return s;
  }
  ZelMempool* pool = nullptr;
};

TEST_F(TagFieldTest, BufferPacksMostSignificantBitFirstAcrossBytes) {
  ref<GXTagBuffer> b = Buffer();
  EXPECT_EQ(0, b->PutValue(3, 5));
  EXPECT_EQ(0, b->PutValue(7, 0x41));
  EXPECT_EQ(0xB0, b->Storage()[0]);
  EXPECT_EQ(0x40, b->Storage()[1]);
  EXPECT_EQ(10, b->WritePosition());
  EXPECT_EQ(2, b->BytesUsed());
  EXPECT_EQ("1011000001", Bits(b));

  // Random field widths against a plain bit string, read back whole and in
  // pieces.
  std::mt19937 rng(7);
  ref<GXTagBuffer> r = Buffer();
  std::string expect;
  std::vector<std::pair<int, uint32_t>> fields;
  while (expect.size() < 4000) {
    int n = static_cast<int>(rng() % 33);
    // Width 32 is handled apart because shifting a 32-bit one by 32 is undefined. Width 0 gives v
    // = 0, and since got starts as 0xDEAD below, GetValue must store that 0 although it reads no
    // bits.
    uint32_t v = rng() & (n == 32 ? 0xFFFFFFFFu : (1u << n) - 1);
    ASSERT_EQ(0, r->PutValue(n, v));
    fields.emplace_back(n, v);
    expect += Binary(v, n);
  }
  EXPECT_EQ(expect, Bits(r));
  EXPECT_EQ(static_cast<int>(expect.size()), r->BitsRemaining());
  for (auto [n, v] : fields) {
    uint32_t got = 0xDEAD;
    ASSERT_EQ(n, r->GetValue(n, &got));
    ASSERT_EQ(v, got) << n;
  }
  EXPECT_EQ(0, r->BitsRemaining());

  // GetBits: whole bytes, then the rest right-aligned; Peek and Compare do
  // not move the read position.
  r->RewindToStart();
  r->Skip(3);
  uint8_t out[3] = {};
  EXPECT_EQ(20, r->PeekBits(20, out));
  EXPECT_EQ(3, r->ReadPosition());
  EXPECT_EQ(expect.substr(3, 8), Binary(out[0], 8));
  EXPECT_EQ(expect.substr(11, 8), Binary(out[1], 8));
  EXPECT_EQ(expect.substr(19, 4), Binary(out[2], 4));
  ref<GXTagBuffer> copy = new (pool) GXTagBuffer(*r);
  EXPECT_EQ(3, copy->ReadPosition());
  EXPECT_EQ(0, r->Compare(200, copy));
  copy->Skip(1);
  EXPECT_EQ(expect.substr(3, 40) != expect.substr(4, 40), r->Compare(40, copy) == 1);
  EXPECT_EQ(3, r->ReadPosition());
  EXPECT_EQ(4, copy->ReadPosition());
  r->Rewind(100);
  EXPECT_EQ(0, r->ReadPosition());

  r->Clear();
  EXPECT_EQ(0, r->WritePosition());
  EXPECT_EQ(0, r->Storage()[0] | r->Storage()[100]);
  // Twelve bits take all of 0xA5 and the low four of 0x0F: a partial last byte is right-aligned,
  // just as GetBits delivers it.
  ASSERT_EQ(0, r->PutBytes(12, reinterpret_cast<const uint8_t*>("\xA5\x0F")));
  EXPECT_EQ("101001011111", Bits(r));
  ASSERT_EQ(0, r->PutZeros(9));
  EXPECT_EQ(21, r->WritePosition());
}

TEST_F(TagFieldTest, WritesPastTheCapacityAreDroppedAndReadsStopThere) {
  ref<GXTagBuffer> b = Buffer(3);
  EXPECT_EQ(0, b->PutValue(20, 0xFFFFF));
  // A write that does not fit is refused whole. The position stays at 20 through all four
  // refusals, so the four-bit write after them still finds room.
  EXPECT_EQ(1, b->PutValue(5, 0x1F));  // 25 bits would not fit
  EXPECT_EQ(20, b->WritePosition());
  EXPECT_EQ(1, b->PutByte(0xFF));
  EXPECT_EQ(1, b->PutBytes(9, reinterpret_cast<const uint8_t*>("\xFF\xFF")));
  EXPECT_EQ(1, b->PutZeros(5));
  EXPECT_EQ(0, b->PutValue(4, 0x9));
  EXPECT_EQ(24, b->WritePosition());
  EXPECT_EQ(1, b->PutBits(1, 1));
  EXPECT_EQ(1, b->PutValue(1, 1));
  EXPECT_EQ(3, b->BytesUsed());

  GXDynamicInt big(0x7FFFFFFF);
  EXPECT_EQ(1, big.Write(b));
  EXPECT_EQ(24, b->WritePosition());

  b->Skip(16);
  uint32_t v = 0;
  // The last byte holds 1111 from the 20-bit value and 1001 from the 9, so 0xF9. The eight bits
  // that exist land at the top of the 32 asked for, and the result tells how many are real.
  EXPECT_EQ(8, b->GetValue(32, &v));  // only the last byte is there
  EXPECT_EQ(0xF9000000u, v);
  EXPECT_EQ(24, b->ReadPosition());
  b->Skip(100);
  EXPECT_EQ(24, b->ReadPosition());
  uint8_t out[4] = {1, 1, 1, 1};
  EXPECT_EQ(0, b->GetBits(32, out));
  EXPECT_EQ(0, out[0] | out[3]);
  // A field read at the end sees zeros and stops.
  GXMultiString names(pool);
  EXPECT_EQ(0, names.Read(b));
  EXPECT_EQ(0, names.Count());
}

TEST_F(TagFieldTest, DynamicIntUsesAsFewBytesAsTheMagnitudeNeeds) {
  // Two bits hold the byte count less one, then come the sign and the magnitude. -65536 has the
  // magnitude 0x010000, three bytes, hence 10, 1 and 24 bits. INT_MIN works because its magnitude
  // 0x80000000 fits in four unsigned bytes.
  struct Case {
    int32_t value;
    std::string bits;
  } cases[] = {
      {0, "00" "0" "00000000"},
      {-1, "00" "1" "00000001"},
      {255, "00" "0" "11111111"},
      {256, "01" "0" "0000000100000000"},
      {-65536, "10" "1" "000000010000000000000000"},
      {0x7FFFFFFF, "11" "0" + Binary(0x7FFFFFFF, 32)},
      {INT_MIN, "11" "1" "10000000" + std::string(24, '0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    GXDynamicInt d(c.value);
    EXPECT_EQ(c.bits, Written(&d));
    GXDynamicInt back(12345);
    EXPECT_EQ(0, back.Read(FromBits(c.bits)));
    EXPECT_EQ(c.value, back.Get());
  }

  GXOptionalDynamicInt absent;
  EXPECT_EQ("0", Written(&absent));
  GXOptionalDynamicInt kept(77);
  kept.SetPresent(1);
  EXPECT_EQ(0, kept.Read(FromBits("0")));
  EXPECT_EQ(0, kept.IsPresent());
  EXPECT_EQ(0, kept.Get());
  kept.SetPresent(1);
  EXPECT_EQ(77, kept.Get()) << "an absent read leaves the value";
  GXOptionalDynamicInt present(-1);
  EXPECT_EQ("1" "00100000001", Written(&present));
  absent.SetBit(3);
  EXPECT_EQ(1, absent.IsPresent());
  EXPECT_EQ(8, absent.Get());

  GXInt flags(5, 0);
  // With a width of five, bit 4 is the highest there is; 32 and -1 are ignored. Once the width is
  // cut to 3, that bit falls outside and the value reads 0.
  flags.SetBit(4);
  flags.SetBit(32);
  flags.SetBit(-1);
  EXPECT_EQ(16u, flags.Get());
  EXPECT_EQ(0, flags.TestBit(40));
  flags.SetWidth(3);
  EXPECT_EQ(0u, flags.Get());
}

TEST_F(TagFieldTest, PackedTimeTakesTheShortestEncoding) {
  // Selector 2 sends the remainder by 30 in five bits, then the quotient in eight: 301 is 1 and
  // 10. Selector 4 does the same with 14 quotient bits: 400000 is 10 and 13333. Selectors 1 and 3
  // send the quotient alone and so need a multiple of 30. The largest magnitude is 16383 * 30 + 29
  // = 491519, which is why 491520 is refused.
  struct Case {
    int32_t value;
    int32_t selector;
    std::string bits;  // empty: refused
  } cases[] = {
      {0, 6, "110"},
      {30, 5, "101" "00000"},
      {60, 0, "000" "0" "00111100"},  // ties with selector 1: the first wins
      {300, 5, "101" "00010"},
      {301, 2, "010" "0" "00001" "00001010"},
      {-250, 0, "000" "1" "11111010"},
      {-7650, 1, "001" "1" "11111111"},
      {7680, 3, "011" "0" + Binary(256, 14)},
      {400000, 4, "100" "0" "01010" + Binary(13333, 14)},
      {-491519, 4, "100" "1" "11101" + Binary(16383, 14)},
      {432000, 5, "101" "11110"},
      {491520, -1, ""},
      {-491520, -1, ""},
      {INT_MIN, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.selector, GXPackedTime::Choose(c.value));
    GXPackedTime t(c.value);
    EXPECT_EQ(c.bits, Written(&t, c.bits.empty() ? 1 : 0));
    if (c.bits.empty()) continue;
    GXPackedTime back(99);
    ref<GXTagBuffer> b = FromBits(c.bits);
    EXPECT_EQ(0, back.Read(b));
    EXPECT_EQ(c.value, back.Get());
    EXPECT_EQ(static_cast<int>(c.bits.size()), b->ReadPosition());
  }
  GXPackedTime t(99);
  ref<GXTagBuffer> seven = FromBits("111" "0000");
  EXPECT_EQ(1, t.Read(seven));
  EXPECT_EQ(99, t.Get());
  EXPECT_EQ(0, seven->ReadPosition());
  EXPECT_EQ(1, t.Read(FromBits("101" "11111")));
  EXPECT_EQ(99, t.Get());
}

TEST_F(TagFieldTest, TagLengthCodesAndRounding) {
  GXTagLength l;
  l.Set(64);
  EXPECT_EQ("11100000", Written(&l));  // code 96 with its parity bit
  l.Set(8);
  EXPECT_EQ("10101000", Written(&l));
  // 65 can be set but has no code, so the refusal comes at Write, which leaves the buffer empty.
  l.Set(65);
  EXPECT_EQ("", Written(&l, 1));
  struct Round {
    int32_t required, result, length, code;
  } rounds[] = {
      {0, 1, 0, -1},   {-3, 1, 0, -1},     {1, 0, 1, 0xA1}, {64, 0, 64, 0xE0},
      {65, 0, 66, 0x61}, {66, 0, 68, 0x62}, {476, 0, 508, 0x7F},   {507, 0, 508, 0x7F},
      {508, 1, 0, -1},  {600, 1, 0, -1},
  };
  // Up to 64 a positive length stays as it is. Above that the answer can be larger even when the
  // request has a code itself: 65 gives 66, but 66 gives 68. 508, the longest answer here, is
  // refused as a request.
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.required);
    EXPECT_EQ(r.result, l.SetRounded(r.required));
    EXPECT_EQ(r.length, l.Get());
    if (r.code >= 0) {
      EXPECT_EQ(r.code, l.Code());
    }
  }
  for (int c = 0; c < 256; c++) {
    // Decode ignores parity, so 0x60 and 0xE0 both give 64. Codes 97 to 127 index the table from 0
    // to 30, so it needs 31 entries.
    int v = c & 0x7F;
    int expect = v < 32 ? 0 : v <= 96 ? v - 32 : GXTagLength::kTable[v - 97];
    EXPECT_EQ(v < 32 ? 3 : 0, l.Decode(static_cast<uint8_t>(c))) << c;
    EXPECT_EQ(expect, l.Get()) << c;
  }
  l.Set(40);
  // Read answers 0 for code 31 and just sets the length to 0, where Decode reports 3. A caller of
  // Read has to look at the length.
  EXPECT_EQ(0, l.Read(FromBits("00011111")));
  EXPECT_EQ(0, l.Get());
  EXPECT_EQ(1u, OddParityBit(0));
  EXPECT_EQ(0x94, WithOddParity(0x14));
  EXPECT_EQ(0x1F, WithOddParity(0x1F));
}

TEST_F(TagFieldTest, PackedStringsInTheirAlphabets) {
  ref<GXPackedString> s = new (pool) GXPackedString();
  EXPECT_EQ(0, s->Set("abc", 0));
  // The alphabet takes two bits and the length eight, then each character six in alphabet 0, where
  // 'a' is 38. Three characters make 2 + 8 + 18 = 28.
  EXPECT_EQ("00" "00000011" "100110" "100111" "101000", Written(s));
  EXPECT_EQ(28, s->SizeInBits());
  struct Refusal {
    const char* text;
    int32_t alphabet;
  } refused[] = {{"A", 0}, {"!", 0}, {"@", 0}, {"a", 2}, {"\x80", 1}, {"x", 3}};
  for (const Refusal& r : refused) {
    EXPECT_EQ(1, s->Set(r.text, r.alphabet)) << r.text;
    EXPECT_EQ(nullptr, s->Text());
  }
  std::string longest(255, 'q');
  EXPECT_EQ(0, s->Set(longest.c_str(), 1));
  std::string bits = Written(s);
  EXPECT_EQ("01" "11111111", bits.substr(0, 10));
  EXPECT_EQ(1, s->Set((longest + "q").c_str(), 1));

  struct Trip {
    const char* text;
    int32_t alphabet;
  } trips[] = {{"\"?[z] a", 0}, {"Tab\tMixed~", 1}, {"0123456789ABCDEF", 2}, {"", 0}};
  for (const Trip& t : trips) {
    SCOPED_TRACE(t.text);
    ASSERT_EQ(0, s->Set(t.text, t.alphabet));
    ref<GXPackedString> back = new (pool) GXPackedString();
    ref<GXTagBuffer> b = FromBits(Written(s));
    EXPECT_EQ(0, back->Read(b));
    EXPECT_STREQ(t.text, back->Text());
    EXPECT_EQ(t.alphabet, back->Alphabet());
  }
  // Unlike a GXPackedTime, a string that fails to read loses its former content.
  ref<GXPackedString> bad = new (pool) GXPackedString("kept", 1);
  EXPECT_EQ(1, bad->Read(FromBits("11" "00000001" "0000")));  // alphabet 3
  EXPECT_EQ(nullptr, bad->Text());
  EXPECT_EQ(1, bad->Read(FromBits("00" "00000001" "000000")));  // code 0
  EXPECT_EQ(nullptr, bad->Text());
  ref<GXPackedString> none = new (pool) GXPackedString(nullptr, 1);
  EXPECT_EQ("01" "00000000", Written(none));

  ref<GXOptionalString> opt = new (pool) GXOptionalString(1);
  EXPECT_EQ("0", Written(opt));
  EXPECT_EQ(nullptr, opt->Text());
  // A refused Set still marks the string as present, so IsPresent does not tell whether Set
  // succeeded.
  EXPECT_EQ(1, opt->Set("UPPER", 0));
  EXPECT_EQ(1, opt->IsPresent());
  EXPECT_EQ(0, opt->Set("ok", 0));
  ref<GXOptionalString> optBack = new (pool) GXOptionalString(2);
  EXPECT_EQ(0, optBack->Read(FromBits(Written(opt))));
  EXPECT_STREQ("ok", optBack->Text());
  opt->Clear();
  EXPECT_EQ(0, opt->IsPresent());
  EXPECT_EQ(nullptr, opt->Text());

  GXMultiString names(pool);
  EXPECT_EQ("0", Written(&names));
  names.Add("first");
  names.Add("Second", 1);
  names.Add("BAD");  // alphabet 0 refuses it: kept without text
  EXPECT_EQ(3, names.Count());
  EXPECT_EQ(nullptr, names.Text(2));
  names.Remove(2);
  GXMultiString back(pool);
  back.Add("held", 1);
  // Read adds to the list without emptying it: "held" stays at index 0. To get the read names
  // alone, call Clear first.
  EXPECT_EQ(0, back.Read(FromBits(Written(&names))));
  ASSERT_EQ(3, back.Count());
  EXPECT_STREQ("held", back.Text(0));
  EXPECT_STREQ("first", back.Text(1));
  EXPECT_STREQ("Second", back.Text(2));
  EXPECT_EQ(names.SizeInBits(), static_cast<int>(Written(&names).size()));
  back.Clear();
  EXPECT_EQ(0, back.Count());
}

TEST_F(TagFieldTest, ProgrammeIdentifiers) {
  GXPackedTMSId id;
  EXPECT_EQ(0, id.SetFromText("EP0123450001"));
  EXPECT_EQ(3, id.Kind());
  EXPECT_EQ(12345, id.Number());
  EXPECT_EQ(1, id.Episode());
  // Kind takes 3 bits, number 20 and episode 14. The last part goes with kind 3 only, so the MV
  // identifier below takes 3 + 20 = 23 bits and loses its 0005.
  EXPECT_EQ("011" + Binary(12345, 20) + Binary(1, 14), Written(&id));
  EXPECT_EQ(0, id.SetFromText("MV0012340005"));
  EXPECT_EQ(1, id.Kind());
  EXPECT_EQ(1234, id.Number());
  EXPECT_EQ(0, id.Episode());
  EXPECT_EQ(23u, Written(&id).size());
  char text[16];
  id.Format(text, sizeof text);
  EXPECT_STREQ("MV0012340000", text);
  // Letters it does not know give kind 0: number and episode are kept and the text form starts
  // with XX, but Write refuses it.
  EXPECT_EQ(0, id.SetFromText("ZZ0000070008"));
  EXPECT_EQ(0, id.Kind());
  EXPECT_EQ(7, id.Number());
  EXPECT_EQ(8, id.Episode());
  id.Format(text, sizeof text);
  EXPECT_STREQ("XX0000070008", text);
  EXPECT_EQ("", Written(&id, 1));
  EXPECT_EQ(1, id.SetFromText("SH12"));
  EXPECT_EQ(0, id.Kind());

  // The limits come from the six and four digits of the text form, not from the bit widths:
  // 1000000 would fit in 20 bits and 10000 in 14.
  EXPECT_EQ(1, id.Set(3, 1000000, 0));
  EXPECT_EQ(1, id.Set(3, 1, 10000));
  EXPECT_EQ(1, id.Set(5, 1, 0));
  EXPECT_EQ(0, id.Set(2, 999999, 3));
  EXPECT_EQ("", Written(&id, 1)) << "only episodes carry an episode number";
  EXPECT_EQ(0, id.Set(4, 999999, 0));
  EXPECT_EQ(0, id.Read(FromBits(Written(&id))));
  EXPECT_EQ(4, id.Kind());
  EXPECT_EQ(999999, id.Number());
  for (const char* kind : {"000", "101", "111"}) {
    // A refused Read clears the identifier; on the first pass that replaces kind 4 and number
    // 999999.
    EXPECT_EQ(1, id.Read(FromBits(std::string(kind) + Binary(5, 20))));
    EXPECT_EQ(0, id.Kind());
    EXPECT_EQ(0, id.Number());
  }
}

}  // namespace
