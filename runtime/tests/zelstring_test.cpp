/*
 * Checks the conversions between UTF-8, UTF-16 and Latin-1, the null-tolerant string helpers, the
 * loose matching and the reference-counted string classes built on them. Free functions are mostly
 * tested by tables of inputs and expected results, while the classes run on a fixture that makes a
 * private pool the thread's current one. A string can hold a UTF-8 form, a UTF-16 form or both,
 * and many tests watch when a form is made, kept or replaced. Others count references and pool
 * leaks to pin down ownership. The last test runs misuse in child processes, since a failed
 * assertion ends the process.
 */
#include "runtime/zelstring.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mempool.h"
#include "runtime/zelthread.h"

namespace {

using Units = std::vector<uint16_t>;

// Copies up to the first zero and then adds one, so expected values carry their terminator and a
// comparison also checks where the text ends.
Units U(const char16_t* s) {
  Units u;
  for (; *s; ++s) u.push_back(static_cast<uint16_t>(*s));
  u.push_back(0);
  return u;
}

// The same for a buffer that a function under test has filled. It needs a terminated, non-null
// input.
Units UnitsOf(const uint16_t* s) {
  Units u;
  for (; *s; ++s) u.push_back(*s);
  u.push_back(0);
  return u;
}

// Makes sure EXPECT_EQ compares contents and not pointers.
std::string Bytes(const char* s) { return std::string(s); }

class ZelStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZelMempool::CreatePrivate("strings", 1 << 20, nullptr, &pool), 0);
    ZelThread::SetCurrentPool(pool);
  }
  // The pool stops being the current one before its destructor runs. It is null if SetUp failed.
  void TearDown() override {
    ZelThread::SetCurrentPool(nullptr);
    if (pool) pool->~ZelMempool();
  }
  // Create hands its result over through the pointer, so the caller ends up with the only
  // reference. A null text is allowed.
  ref<ZelString> Make(const char* utf8) {
    ref<ZelString> s;
    ZelString::Create(&s, pool, utf8);
    return s;
  }
  ZelMempool* pool = nullptr;
};

// --- conversions -----------------------------------------------------------

struct DecodeCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* name;
  std::string utf8;
  Units utf16;
  // 1 only if the whole text decodes. For a bad text, utf16 holds what came before the bad
  // sequence.
  int valid;
};

TEST(ZelUtf8ToUtf16Test, DecodesAndStopsAtTheFirstBadSequence) {
  // In "caf\xC3\xA9" the lead byte gives 3 and the second byte 0x29, so the unit is 3 * 64 + 0x29
  // = 0xE9. The overlong pair 0xC1 0x81 is accepted in the same way: 1 * 64 + 1 = 0x41, the letter
  // A. Four-byte sequences are refused, as their characters do not fit in one unit.
  const DecodeCase cases[] = {
      {"empty", "", U(u""), 1},
      {"ascii", "abc", U(u"abc"), 1},
      {"two-byte", "caf\xC3\xA9", U(u"caf\u00E9"), 1},
      {"three-byte", "\xE2\x82\xAC!", U(u"\u20AC!"), 1},
      {"highest unit", "\xEF\xBF\xBF", U(u"\uFFFF"), 1},
      {"lead 0xFF", "ab\xFF" "cd", U(u"ab"), 0},
      {"stray continuation", "a\x80z", U(u"a"), 0},
      {"four-byte lead", "x\xF0\x9F\x98\x80y", U(u"x"), 0},
      {"missing continuation", "a\xC3z", U(u"a"), 0},
      {"truncated at end", "a\xE2\x82", U(u"a"), 0},
      {"second continuation missing", "a\xE2\x82z", U(u"a"), 0},
      {"overlong kept", "\xC1\x81", U(u"A"), 1},
      {"encoded surrogate", "\xED\xA0\x80", Units{0xD800, 0}, 1},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A sequence gives at most one unit for each byte, so the byte count plus one for the zero is
    // enough room. The non-zero filler makes a missing terminator show.
    Units out(c.utf8.size() + 1, 0xAAAA);
    ZelUtf8ToUtf16(out.data(), c.utf8.c_str());
    EXPECT_EQ(UnitsOf(out.data()), c.utf16);
    EXPECT_EQ(ZelUtf8IsValid(c.utf8.c_str()), c.valid);
  }
}

TEST(ZelUtf16ToUtf8Test, EncodesEveryUnitOnItsOwn) {
  // A unit from 0x80 to 0x7FF takes two bytes and one from 0x800 up takes three: 0xD83D becomes
  // 0xED 0xA0 0xBD.
  struct Case {
    Units utf16;
    std::string utf8;
  } cases[] = {
      {U(u""), ""},
      {U(u"caf\u00E9"), "caf\xC3\xA9"},
      {Units{0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0}, "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF"},
      // A surrogate pair is not combined: each half is three bytes.
      {Units{0xD800, 0}, "\xED\xA0\x80"},
      {Units{0xD83D, 0xDE00, 0}, "\xED\xA0\xBD\xED\xB8\x80"},
  };
  for (const Case& c : cases) {
    // Three bytes for a unit is the worst case, with one more to spare.
    std::vector<char> out(3 * c.utf16.size() + 1, 'x');
    ZelUtf16ToUtf8(out.data(), c.utf16.data());
    EXPECT_EQ(Bytes(out.data()), c.utf8);
    // And back: every encoded unit decodes to itself.
    Units back(c.utf8.size() + 1);
    ZelUtf8ToUtf16(back.data(), out.data());
    EXPECT_EQ(back.size() >= c.utf16.size() ? Units(back.begin(), back.begin() + c.utf16.size())
                                            : back,
              c.utf16);
  }
}

TEST(ZelConversionTest, NullArguments) {
  // Non-zero fillers, so that a zero afterwards must have been written by the call.
  uint16_t units[2] = {7, 7};
  char bytes[2] = {'x', 'x'};
  ZelUtf8ToUtf16(units, nullptr);
  EXPECT_EQ(units[0], 0);
  ZelUtf16ToUtf8(bytes, nullptr);
  EXPECT_EQ(bytes[0], 0);
  bytes[0] = 'x';
  ZelLatin1ToUtf8(bytes, nullptr);
  EXPECT_EQ(bytes[0], 0);
  // A null destination is ignored; getting past these two calls is the check.
  ZelUtf8ToUtf16(nullptr, "a");
  ZelUtf16ToUtf8(nullptr, units);
  EXPECT_EQ(ZelUtf8IsValid(nullptr), 0);
}

TEST(ZelConversionTest, Latin1BecomesTwoByteSequences) {
  char out[16];
  // Bytes from 0x80 up become two: 0xE9 gives 0xC3 0xA9 and 0x80 gives 0xC2 0x80. The four bytes
  // here become seven, plus the zero.
  ZelLatin1ToUtf8(out, "A\xE9\xFF\x80");
  EXPECT_EQ(Bytes(out), "A\xC3\xA9\xC3\xBF\xC2\x80");
}

// --- plain helpers ---------------------------------------------------------

TEST(ZelStrTest, NullSafeByteHelpers) {
  EXPECT_EQ(ZelStrLen(nullptr), 0);
  EXPECT_EQ(ZelStrLen("abc"), 3);

  EXPECT_EQ(ZelStrCmp(nullptr, nullptr), 0);
  // A null pointer sorts before the empty string and is not equal to it.
  EXPECT_EQ(ZelStrCmp(nullptr, ""), -1);
  EXPECT_EQ(ZelStrCmp("", nullptr), 1);
  EXPECT_LT(ZelStrCmp("a", "b"), 0);
  // As signed chars 0xE9 would be -23 and sort before 'z', which is 122.
  EXPECT_GT(ZelStrCmp("\xE9", "z"), 0);  // bytes compare unsigned

  char buffer[16] = "xyz";
  ZelStrCpy(nullptr, "a");
  ZelStrCpy(buffer, nullptr);
  EXPECT_STREQ(buffer, "");
  ZelStrCpy(buffer, "ab");
  // The destination is the return value, so a null one comes back as null, and a null source
  // leaves the text unchanged.
  EXPECT_EQ(ZelStrCat(nullptr, "c"), nullptr);
  EXPECT_EQ(ZelStrCat(buffer, nullptr), buffer);
  EXPECT_STREQ(ZelStrCat(buffer, "cd"), "abcd");

  char bounded[6];
  // The filler shows exactly which bytes get written. With a limit of 5, "ab" is padded with three
  // zeros and the sixth byte stays 'x'.
  memset(bounded, 'x', sizeof bounded);
  ZelStrCopy(bounded, "ab", 5);
  EXPECT_EQ(std::string(bounded, 6), std::string("ab\0\0\0x", 6));
  memset(bounded, 'x', sizeof bounded);
  ZelStrCopy(bounded, "abcdefgh", 4);  // no terminator, as strncpy
  EXPECT_EQ(std::string(bounded, 6), "abcdxx");
  ZelStrCopy(bounded, nullptr, 4);
  EXPECT_EQ(bounded[0], 0);

  // Null gives an empty string on the heap, not null, so the caller frees the result in both
  // cases.
  char* dup = ZelStrDup(nullptr);
  EXPECT_STREQ(dup, "");
  free(dup);
  dup = ZelStrDup("copy");
  EXPECT_STREQ(dup, "copy");
  free(dup);

  EXPECT_EQ(ZelStrToInt(nullptr), 0);
  // Leading blanks are skipped and the number ends at the first character that is not a digit.
  EXPECT_EQ(ZelStrToInt("  -42abc"), -42);
  EXPECT_EQ(ZelStrToInt("x1"), 0);
}

TEST(ZelUtf16Test, NullSafeUnitHelpers) {
  Units abc = U(u"abc");
  EXPECT_EQ(ZelUtf16Length(nullptr), 0);
  EXPECT_EQ(ZelUtf16Length(abc.data()), 3);

  EXPECT_EQ(ZelUtf16Compare(nullptr, nullptr), 0);
  EXPECT_EQ(ZelUtf16Compare(nullptr, abc.data()), -1);
  EXPECT_EQ(ZelUtf16Compare(abc.data(), nullptr), 1);
  Units high{0xFFFF, 0};
  // As a signed 16-bit value 0xFFFF would be -1 and sort before 'a'.
  EXPECT_EQ(ZelUtf16Compare(abc.data(), high.data()), -1);  // unsigned units
  Units ab = U(u"ab");
  EXPECT_EQ(ZelUtf16Compare(abc.data(), ab.data()), 1);
  EXPECT_EQ(ZelUtf16Compare(abc.data(), U(u"abc").data()), 0);

  uint16_t buffer[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  ZelUtf16Copy(buffer, nullptr);
  EXPECT_EQ(buffer[0], 0);
  ZelUtf16Copy(buffer, ab.data());
  // "ab" and "abc" make five units, six with the zero, which fits in the eight.
  EXPECT_EQ(UnitsOf(ZelUtf16Cat(buffer, abc.data())), U(u"ababc"));
  EXPECT_EQ(ZelUtf16Cat(nullptr, abc.data()), nullptr);

  uint16_t bounded[6] = {9, 9, 9, 9, 9, 9};
  ZelUtf16CopyN(bounded, ab.data(), 5);
  // Two units, three zeros up to the limit of 5, and the sixth unit untouched.
  EXPECT_EQ(Units(bounded, bounded + 6), (Units{'a', 'b', 0, 0, 0, 9}));
  ZelUtf16CopyN(bounded, abc.data(), 2);  // no terminator
  EXPECT_EQ(bounded[2], 0);               // left from before
  EXPECT_EQ(bounded[1], 'b');

  EXPECT_EQ(ZelUtf16Find(abc.data(), 'b'), abc.data() + 1);
  EXPECT_EQ(ZelUtf16Find(abc.data(), 'z'), nullptr);
  // Unlike strchr, a search for zero does not find the terminator.
  EXPECT_EQ(ZelUtf16Find(abc.data(), 0), nullptr);
  EXPECT_EQ(ZelUtf16Find(nullptr, 'a'), nullptr);

  EXPECT_EQ(ZelUtf16IsAlnum('a'), 1);
  EXPECT_EQ(ZelUtf16IsAlnum('Z'), 1);
  EXPECT_EQ(ZelUtf16IsAlnum('7'), 1);
  EXPECT_EQ(ZelUtf16IsAlnum('_'), 0);
  // Only ASCII letters and digits count, so the letter U+00E9 does not.
  EXPECT_EQ(ZelUtf16IsAlnum(0xE9), 0);
}

// --- folding and matching ----------------------------------------------------

TEST(ZelFoldAccentTest, Table) {
  struct Case {
    // Wider than a UTF-16 unit, so that a value such as 0x100E9 can be passed: its low 16 bits are
    // 0xE9, which folds to 'e'. Folding keeps the case, so 0xC0 gives 'A' and 0xE9 gives 'e'.
    int32_t unit;
    uint16_t folded;
  } cases[] = {
      {0xE9, 'e'},   {0xC0, 'A'},   {0xC5, 'A'},   {0xFF, 'y'},   {0xD8, 'O'},
      {0x141, 'L'},  {0x142, 'l'},  {0x17E, 'z'},  {0x192, 'f'},  {0x2A0, 'q'},
      {0x1F0, 'j'},  {0x226, 'A'},  {0xC7, 'C'},   {0xF1, 'n'},
      // Unchanged: ligatures, eth, thorn, sharp s, signs, unlisted, outside.
      {0xC6, 0xC6},  {0xD0, 0xD0},  {0xD7, 0xD7},  {0xDE, 0xDE},  {0xDF, 0xDF},
      {0xE6, 0xE6},  {0xF0, 0xF0},  {0xF7, 0xF7},  {0xFE, 0xFE},  {0x131, 0x131},
      {0x2A1, 0x2A1}, {0xBF, 0xBF}, {'a', 'a'},    {0x1E00, 0x1E00},
      // Only the low 16 bits count.
      {0x100E9, 'e'},
  };
  for (const Case& c : cases) EXPECT_EQ(ZelFoldAccent(c.unit), c.folded) << std::hex << c.unit;
}

TEST(ZelLooseMatchTest, StrCmpLoose) {
  // An apostrophe and signs such as '!' or '#' are skipped on either side, while '-', '_' and '.'
  // match a space or one another. In "r!o?c@k" the limit must be 7, four letters and three skipped
  // signs, to cover the whole pattern.
  struct Case {
    const char* pattern;
    const char* text;
    int32_t n;
    bool equal;
  } cases[] = {
      {"dont", "don't", 4, true},
      {"a-b", "a b", 3, true},
      {"a_b", "A.B", 3, true},
      {"ROCK", "rock", 4, true},
      {"rock", "rocks", 4, true},    // n bounds the pattern
      {"rock", "roc", 4, false},
      {"r!o?c@k", "rock", 7, true},  // ignorables count towards n
      {"rock", "r\"o#c&k", 4, true},
      {"abc", "abd", 2, true},
      {"abc", "abd", 3, false},
      {"abc", "abc", 10, true},      // both end before n
      {"ab", "abc", 10, false},
      {"\xE9", "\xC9", 1, false},    // no case mapping above 0x7F
      {"", "", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    EXPECT_EQ(ZelStrCmpLoose(c.pattern, c.text, c.n) == 0, c.equal);
  }
  // The result is the difference of the mapped bytes.
  EXPECT_EQ(ZelStrCmpLoose("b", "a", 1), 'B' - 'A');
  // '-' is mapped to a space, which gives 65 - 32 = 33.
  EXPECT_EQ(ZelStrCmpLoose("a", "-", 1), 'A' - ' ');
}

TEST(ZelLooseMatchTest, WordMatchNeedsAWordEnd) {
  EXPECT_EQ(ZelWordMatch("roll", "Roll Show", 4), 0);
  EXPECT_EQ(ZelWordMatch("roll", "Roll", 4), 0);
  // The three letters match, but the text goes on with another 'l', so the word has not ended. As
  // with strcmp, 0 means a match.
  EXPECT_EQ(ZelWordMatch("rol", "Roll Show", 3), 1);
  EXPECT_EQ(ZelWordMatch("rock", "Rock-n-Roll", 4), 0);
  EXPECT_EQ(ZelWordMatch("rock", "Rock\xE9", 4), 0);  // non-ASCII ends a word
  EXPECT_NE(ZelWordMatch("rack", "Rock", 4), 0);
}

TEST(ZelLooseMatchTest, FindWord) {
  const char* show = "The Rock-n-Roll Show";
  // A trailing '*' lifts the need for a word end: "rol" is not found in "Roll", but "rol*" is. The
  // start is still bound to the start of a word, and a pattern may span several words.
  struct Case {
    const char* text;
    const char* pattern;
    int32_t found;
  } cases[] = {
      {show, "roll", 1},
      {show, "rol", 0},
      {show, "rol*", 1},
      {show, "the", 1},
      {show, "show", 1},
      {show, "n", 1},
      {show, "rock n roll", 1},
      {show, "he", 0},          // words start at a word start only
      {show, "sho*", 1},
      {show, "The Rock-n-Roll Show and more", 0},  // longer than the text
      {"Caf\xC3\xA9 Society", "society", 1},
      {"Caf\xC3\xA9 Society", "caf", 1},           // non-ASCII separates words
      {"  ", "a", 0},
      {"don't stop", "dont", 1},
      {"", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(ZelFindWord(c.text, c.pattern), c.found);
  }
}

// --- ZelString -------------------------------------------------------------

TEST_F(ZelStringTest, EmptyText) {
  ref<ZelString> s = Make("");
  EXPECT_EQ(s->Utf8Length(), 0);
  EXPECT_EQ(s->Length(), 0);
  EXPECT_EQ(s->String()[0], 0);
  // A null text makes an empty string, and its UTF-8 form is "" and not null.
  ref<ZelString> n = Make(nullptr);
  EXPECT_STREQ(n->Utf8(), "");
}

TEST_F(ZelStringTest, FormsAreMadeOnDemandInTheOwnPool) {
  Units cafe = U(u"caf\u00E9");
  // Starts with the UTF-16 form alone; the call to Utf8 below makes the other. The four units
  // become five bytes, since U+00E9 takes two.
  ref<ZelString> wide = new (pool) ZelString(cafe.data());
  EXPECT_EQ(wide->Length(), 4);
  EXPECT_EQ(Bytes(wide->Utf8()), "caf\xC3\xA9");
  EXPECT_EQ(wide->Utf8Length(), 5);
  EXPECT_EQ(pool->OwnerOf(wide->Utf8()), kOwnerZel);
  EXPECT_EQ(pool->OwnerOf(wide->String()), kOwnerZel);

  ref<ZelString> narrow = Make("caf\xC3\xA9");
  // Remembered to show that making the UTF-16 form neither frees nor moves the UTF-8 text that
  // callers may still hold.
  const char* before = narrow->Utf8();
  EXPECT_EQ(UnitsOf(narrow->String()), cafe);
  EXPECT_EQ(narrow->Length(), 4);
  // The conversion keeps the other form.
  EXPECT_EQ(narrow->Utf8(), before);
  const uint16_t* units = narrow->String();
  // The second call returns the same buffer, so the form is converted once and then kept.
  EXPECT_EQ(narrow->String(), units);
}

TEST_F(ZelStringTest, Constructors) {
  ref<ZelString> bytes = new (pool) ZelString("abcdef", 3);
  EXPECT_STREQ(bytes->Utf8(), "abc");

  Units abc = U(u"abc");
  ref<ZelString> units = new (pool) ZelString(abc.data(), 2);
  EXPECT_EQ(UnitsOf(units->String()), U(u"ab"));
  // The array has three units and a zero, so a length of 6 reaches past its end. Stopping at the
  // zero keeps the read inside.
  ref<ZelString> shortUnits = new (pool) ZelString(abc.data(), 6);  // stops at the zero
  EXPECT_EQ(shortUnits->Length(), 3);

  ref<ZelString> copy = new (pool) ZelString(units.get());
  EXPECT_STREQ(copy->Utf8(), "ab");

  // Four bytes hold "own" and its zero. The string takes the buffer over and does not copy it, as
  // the equal pointers show, so it comes from the string's own pool with the owner kOwnerZel.
  char* buffer = static_cast<char*>(pool->Alloc(4, kOwnerZel));
  strcpy(buffer, "own");
  ref<ZelString> adopted = new (pool) ZelString(buffer, kZelAdopt);
  EXPECT_EQ(adopted->Utf8(), buffer);

  ref<ZelString> latin;
  ZelString::FromLatin1(&latin, pool, "Caf\xE9", 4);
  EXPECT_EQ(Bytes(latin->Utf8()), "Caf\xC3\xA9");
  // The length bounds the conversion even without a zero there.
  ZelString::FromLatin1(&latin, pool, "\xE9\xE9\xE9\xE9", 2);
  EXPECT_EQ(Bytes(latin->Utf8()), "\xC3\xA9\xC3\xA9");
  // The second call replaced the string that the first had put here, and the new one arrives with
  // exactly one reference.
  EXPECT_EQ(latin->RefCount(), 1);
}

TEST_F(ZelStringTest, MalformedUtf8EndsTheWideForm) {
  // The literal is split because 'c' and 'd' are hex digits and would otherwise be read as part of
  // the \xFF escape.
  ref<ZelString> s = Make("ab\xFF" "cd");
  EXPECT_EQ(s->Length(), 2);
  EXPECT_EQ(s->Utf8Length(), 5);  // the UTF-8 form is kept as given
}

TEST_F(ZelStringTest, Comparisons) {
  // Two objects with equal text, so that equality cannot rest on the pointers. The others differ
  // in case, in length or in the form they hold.
  ref<ZelString> a = Make("Hello");
  ref<ZelString> b = Make("Hello");
  ref<ZelString> c = Make("hELLO");
  ref<ZelString> d = Make("Hell");
  Units hello = U(u"Hello");
  ref<ZelString> wide = new (pool) ZelString(hello.data());

  EXPECT_EQ(ZelString::Equals(a, b), 1);
  EXPECT_EQ(ZelString::Equals(a, wide), 1);
  EXPECT_EQ(ZelString::Equals(a, c), 0);
  EXPECT_EQ(ZelString::Equals(a, d), 0);
  EXPECT_EQ(ZelString::Equals(nullptr, nullptr), 1);
  EXPECT_EQ(ZelString::Equals(a, nullptr), 0);
  EXPECT_EQ(ZelString::EqualsUtf8(a, "Hello"), 1);
  EXPECT_EQ(ZelString::EqualsUtf8(a, "Hello!"), 0);
  EXPECT_EQ(ZelString::EqualsUtf16(a, hello.data()), 1);
  EXPECT_EQ(ZelString::EqualsUtf16(a, U(u"Hellp").data()), 0);
  EXPECT_EQ(ZelString::EqualsIgnoreCase(a, c), 1);
  EXPECT_EQ(ZelString::EqualsIgnoreCase(a, d), 0);
  EXPECT_EQ(ZelString::EqualsIgnoreCase(nullptr, nullptr), 1);
  EXPECT_EQ(ZelString::EqualsIgnoreCase(a, nullptr), 0);
  // Only ASCII letters fold.
  ref<ZelString> e1 = Make("\xC3\xA9");
  ref<ZelString> e2 = Make("\xC3\x89");
  EXPECT_EQ(ZelString::EqualsIgnoreCase(e1, e2), 0);

  // A null string sorts last here, the opposite of ZelStrCmp, where null comes first.
  EXPECT_EQ(ZelStringRefCompare(a, a), 0);
  EXPECT_EQ(ZelStringRefCompare(a, b), 0);
  EXPECT_EQ(ZelStringRefCompare(nullptr, a), 1);
  EXPECT_EQ(ZelStringRefCompare(a, nullptr), -1);
  EXPECT_LT(ZelStringRefCompare(d, a), 0);
  // Case counts in this order: 'h' is 0x68 and 'H' is 0x48.
  EXPECT_GT(ZelStringRefCompare(c, a), 0);
  EXPECT_GT(ZelStringRefCompare(e1, a), 0);  // bytes above 0x7F sort after ASCII

  // A raw pointer, so the reference that ZelStringRefCopy takes has to be given back by hand with
  // Unref.
  ZelString* copied = nullptr;
  int32_t before = a->RefCount();
  ZelStringRefCopy(&copied, a);
  EXPECT_EQ(copied, a.get());
  EXPECT_EQ(a->RefCount(), before + 1);
  ZelCore::Unref(copied);
}

TEST_F(ZelStringTest, AppendKeepsTheObjectAndOneForm) {
  ref<ZelString> s = Make("ab");
  ZelString* identity = s.get();
  // If Append left this UTF-16 form in place, Length below would still give 2 instead of 4.
  s->String();  // both forms present
  s->Append("cd");
  EXPECT_EQ(s.get(), identity);
  EXPECT_STREQ(s->Utf8(), "abcd");
  EXPECT_EQ(s->Length(), 4);  // the new UTF-16 form matches

  ref<ZelString> other = Make("\xC3\xA9");
  s->Append(other.get());
  EXPECT_EQ(Bytes(s->Utf8()), "abcd\xC3\xA9");

  Units tail = U(u"\u20AC");
  s->Append(tail.data());
  EXPECT_EQ(UnitsOf(s->String()), U(u"abcd\u00E9\u20AC"));
  EXPECT_EQ(Bytes(s->Utf8()), "abcd\xC3\xA9\xE2\x82\xAC");

  // The source is the very text being replaced, so it must stay readable until the new text is
  // built. The 9 bytes become 18.
  s->Append(s.get());  // itself
  EXPECT_EQ(Bytes(s->Utf8()), "abcd\xC3\xA9\xE2\x82\xAC" "abcd\xC3\xA9\xE2\x82\xAC");
  // The cast picks the UTF-8 overload, as a bare nullptr would fit several. Null adds nothing, so
  // the length stays 18.
  s->Append(static_cast<const char*>(nullptr));
  EXPECT_EQ(s->Utf8Length(), 18);
}

TEST_F(ZelStringTest, AppendThroughTheVirtualSlots) {
  ref<ZelString> s = Make("x");
  // Appending through a plain pointer changes the object in place, so the reference sees the new
  // text.
  ZelString* base = s.get();
  base->Append("y");
  EXPECT_STREQ(s->Utf8(), "xy");
}

TEST_F(ZelStringTest, StringsGiveBackTheirMemory) {
  // Warm the pool so that its own bookkeeping is done before the baseline.
  { ref<ZelString> warm = Make("warm"); }
  // The report must give the same result before and after the block below, which shows that its
  // strings left nothing behind.
  ASSERT_EQ(pool->ReportLeaks(0), 1);
  {
    // The inner scope releases these references before the second report. The strings are made in
    // different ways, and most have their second form made too, so that both buffers have to be
    // given back.
    ref<ZelString> s = Make("abc");
    s->String();
    s->Append("def");
    s->String();
    Units u = U(u"xyz");
    ref<ZelString> w = new (pool) ZelString(u.data());
    w->Utf8();
    ref<ZelString> f;
    ZelString::Format(&f, pool, "%d", 5);
    ref<ZelString> c = new (pool) ZelStringConstUtf8("constant");
    c->String();
  }
  EXPECT_EQ(pool->ReportLeaks(0), 1);
}

TEST_F(ZelStringTest, ConstUtf8RefusesAppends) {
  // The string keeps this pointer and makes no copy, as the next check shows, so the text must
  // outlive it; static storage sees to that.
  static const char kText[] = "Resource text";
  ref<ZelString> s = new (pool) ZelStringConstUtf8(kText);
  EXPECT_EQ(s->Utf8(), kText);
  EXPECT_EQ(s->Length(), 13);

  ::testing::internal::CaptureStdout();
  // Append returns nothing that could tell of the refusal. The text stays as it was and the
  // attempt is reported in the log, which goes to standard output.
  s->Append(" more");
  std::string log = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(s->Utf8(), kText);
  EXPECT_NE(log.find("ZelStringConstUtf8"), std::string::npos) << log;
  EXPECT_NE(log.find("Illegal attempt to append \" more\" to ZelStringConstUtf8 \"Resource text\": "),
            std::string::npos)
      << log;
  // One record with eight addresses.
  size_t from = log.find("\": ", log.find("Resource text")) + 3;
  std::string trace = log.substr(from, log.find('\n', from) - from);
  int spaces = 0;
  for (char ch : trace) spaces += ch == ' ';
  // A space goes with each address, the last included; eight addresses with spaces only between
  // them would give 7.
  EXPECT_EQ(spaces, 8) << trace;

  ::testing::internal::CaptureStdout();
  // The log line is UTF-8, so this unit appears there as 0xC3 0xA9.
  Units tail = U(u"\u00E9");
  s->Append(tail.data());
  ref<ZelString> other = Make("x");
  s->Append(other.get());
  log = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(log.find("append \"\xC3\xA9\""), std::string::npos) << log;
  EXPECT_NE(log.find("append \"x\""), std::string::npos) << log;
  EXPECT_EQ(s->Utf8(), kText);
  EXPECT_EQ(s->Length(), 13);
}

// --- Format ------------------------------------------------------------------

TEST_F(ZelStringTest, FormatGrowsAndCutsAt4095Bytes) {
  // The lengths sit on both sides of 256 and of the 4095-byte limit. 4095 passes whole and without
  // a notice; 4096 loses one byte and is logged.
  struct Case {
    size_t length;
    size_t expected;
    bool logged;
  } cases[] = {
      {0, 0, false},     {255, 255, false},   {256, 256, false},   {1000, 1000, false},
      {4095, 4095, false}, {4096, 4095, true}, {5000, 4095, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::string text(c.length, 'q');
    // The last byte differs from the rest, so a result that is cut too early or filled wrongly
    // cannot pass. The check keeps a length of 0 from indexing before the start.
    if (c.length) text[c.length - 1] = 'z';
    ref<ZelString> s;
    ::testing::internal::CaptureStdout();
    ZelString::Format(&s, pool, "%s", text.c_str());
    std::string log = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(s);
    EXPECT_EQ(static_cast<size_t>(s->Utf8Length()), c.expected);
    EXPECT_EQ(std::string(s->Utf8()), text.substr(0, c.expected));
    EXPECT_EQ(s->RefCount(), 1);
    // The notice names the format, "%s", and not the text that was cut.
    size_t hit = log.find("Truncating oversized string (format %s)");
    EXPECT_EQ(hit != std::string::npos, c.logged) << log;
    if (c.logged) {
      EXPECT_NE(log.find("zel_zelstring"), std::string::npos);
      EXPECT_EQ(log.find("Truncating", hit + 1), std::string::npos);  // one notice
    }
  }
}

TEST_F(ZelStringTest, FormatConversions) {
  ref<ZelString> s;
  // %05u pads 42 with zeros to five places, %.3s takes three characters of "abcdef" and %-4s fills
  // "ab" with two blanks on the right.
  ZelString::Format(&s, pool, "%d|%ld|%05u|%x|%c|%.3s|%-4s|", -1, static_cast<long>(int32_t{-1}),
                    42u, 0xBEEFu, 'k', "abcdef", "ab");
  EXPECT_STREQ(s->Utf8(), "-1|-1|00042|beef|k|abc|ab  |");
  // A text from outside goes in as an argument, never as the format.
  ZelString::Format(&s, pool, "%s", "%s%n");
  EXPECT_STREQ(s->Utf8(), "%s%n");
  ZelString::Format(&s, pool, "%s", "");
  EXPECT_STREQ(s->Utf8(), "");
}

TEST_F(ZelStringTest, DumpTextOnlyForPlainStrings) {
  ref<ZelString> s = Make("dumped");
  EXPECT_STREQ(ZelDumpStringText(s.get()), "dumped");
  ref<ZelString> c = new (pool) ZelStringConstUtf8("const");
  // Only a plain ZelString yields its text. A derived string, a list, a pointer to a zero word and
  // a null pointer all give null, so the call can be made on a pointer of unknown kind.
  EXPECT_EQ(ZelDumpStringText(c.get()), nullptr);
  ref<ZelStringList> list = new (pool) ZelStringList;
  EXPECT_EQ(ZelDumpStringText(list.get()), nullptr);
  uint64_t word = 0;
  EXPECT_EQ(ZelDumpStringText(&word), nullptr);
  EXPECT_EQ(ZelDumpStringText(nullptr), nullptr);
  // A wide-only string has no UTF-8 text yet; the dump does not convert.
  Units u = U(u"w");
  ref<ZelString> wide = new (pool) ZelString(u.data());
  EXPECT_EQ(ZelDumpStringText(wide.get()), nullptr);
}

// --- ZelStringList and ZelByteString -----------------------------------------

TEST_F(ZelStringTest, ListGrowsAndKeepsReferences) {
  ref<ZelStringList> list = new (pool) ZelStringList;
  ref<ZelString> item = Make("one");
  // The same string may be added repeatedly, and every entry holds its own reference: 10 entries
  // and the variable make 11.
  for (int i = 0; i < 10; ++i) list->Add(item);
  EXPECT_EQ(item->RefCount(), 11);
  list->Add(item);  // the 11th: 10 slots become 20
  EXPECT_EQ(list->Count(), 11);
  for (int i = 0; i < 10; ++i) list->Add(item);  // 21st: 40
  EXPECT_EQ(list->Count(), 21);
  // 21 entries and the variable itself.
  EXPECT_EQ(item->RefCount(), 22);
  ref<ZelString> got;
  // Indexes start at 0, so 20 is the last of the 21 entries.
  list->Index(&got, 20);
  EXPECT_EQ(got.get(), item.get());
  got = nullptr;
  // The list gives back its 21 references as it goes, which leaves only the variable's.
  list = nullptr;
  EXPECT_EQ(item->RefCount(), 1);
}

TEST_F(ZelStringTest, ListContainsRemoveSortCursor) {
  ref<ZelStringList> list = new (pool) ZelStringList;
  // "apple" is in twice, to show that Remove takes out every match. The literal with \xA9 is split
  // because the 'c' after it would be read as a hex digit.
  for (const char* t : {"pear", "apple", "fig", "apple", "\xC3\xA9" "clair", "Zoo"}) list->Add(Make(t));
  // A new object, not one of those in the list, so Contains and Remove have to match by text.
  ref<ZelString> apple = Make("apple");
  EXPECT_EQ(list->Contains(apple), 1);
  EXPECT_EQ(list->Contains(Make("kiwi")), 0);

  list->Remove(apple);
  // Both apples are gone: 6 - 2 = 4. The others keep their order, as the walk below shows.
  EXPECT_EQ(list->Count(), 4);
  EXPECT_EQ(list->Contains(apple), 0);
  std::vector<std::string> order;
  // The cursor lives in the list itself, so First has to come before the walk and only one walk
  // can run at a time.
  for (list->First(); list->IsValid(); list->Next()) {
    ref<ZelString> s;
    list->Current(&s);
    order.push_back(s->Utf8());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"pear", "fig", "\xC3\xA9" "clair", "Zoo"}));

  // Removing an item by itself keeps it alive while comparing.
  ref<ZelString> fig;
  list->Index(&fig, 1);
  // A raw pointer holds no reference, so after the next line the list's entry is the only thing
  // that keeps the string alive.
  ZelString* raw = fig.get();
  fig = nullptr;
  list->Remove(raw);
  EXPECT_EQ(list->Count(), 3);

  // The first units decide: 'Z' is 0x5A, 'p' is 0x70 and U+00E9 is 0xE9.
  list->Sort();
  order.clear();
  for (int32_t i = 0; i < list->Count(); ++i) {
    ref<ZelString> s;
    list->Index(&s, i);
    order.push_back(s->Utf8());
  }
  // By UTF-16 units: upper case first, U+00E9 last.
  EXPECT_EQ(order, (std::vector<std::string>{"Zoo", "pear", "\xC3\xA9" "clair"}));
}

TEST_F(ZelStringTest, ByteString) {
  ref<ZelByteString> b = new (pool) ZelByteString;
  EXPECT_EQ(b->Size(), 0);
  EXPECT_EQ(b->Data(), nullptr);
  b->SetSize(4);
  for (int i = 0; i < 4; ++i) b->SetByte(i, 0xF0 + i);
  EXPECT_EQ(b->GetByte(3), 0xF3);
  EXPECT_EQ(pool->OwnerOf(b->Data()), kOwnerZel);
  // Growing from 4 to 300 bytes carries the first four over, which the read below confirms.
  b->SetSize(300);  // keeps the contents
  EXPECT_EQ(b->Size(), 300);
  uint8_t out[4];
  b->GetBytes(0, out, 4);
  EXPECT_EQ(out[0], 0xF0);
  EXPECT_EQ(out[3], 0xF3);
  // A size of 0 drops the buffer, so Data is null again, as in a new object.
  b->SetSize(0);
  EXPECT_EQ(b->Data(), nullptr);
  EXPECT_EQ(b->Size(), 0);
}

// --- assertions ----------------------------------------------------------------
// Each one goes down the fatal path, which waits five seconds: keep them few.

using ZelStringDeathTest = ZelStringTest;

// The box "reboots": the process ends with status 0 after the report.
bool AnyEnd(int) { return true; }
// Runs the statement in a child process and searches its standard error for the message. The text
// is a regular expression, where " +" stands for one or more blanks. AnyEnd accepts any exit
// status, so the message alone decides. The name must be a string literal, as it is joined to its
// neighbours.
#define EXPECT_ZEL_ASSERT(statement, name) \
  EXPECT_EXIT(statement, AnyEnd, "Zel Assertion Failure: \n +" name ", line")

TEST_F(ZelStringDeathTest, MisuseEndsTheProcess) {
  // The cast gives the null pointer a type, so that the overload taking a string is called.
  EXPECT_ZEL_ASSERT(ZelString::Utf8(static_cast<const ZelString*>(nullptr)), "Utf8");
  EXPECT_ZEL_ASSERT(
      { new (pool) ZelString(static_cast<char*>(pool->Alloc(1, kOwnerZel)), kZelNoAdopt); },
      "ZelString");
  // Made once in the parent; the children work on their own copies, so it is still empty for the
  // Index check. With five seconds for each of the four assertions, the test takes at least 20
  // seconds.
  ref<ZelStringList> list = new (pool) ZelStringList;
  EXPECT_ZEL_ASSERT(list->Add(nullptr), "Add");
  EXPECT_ZEL_ASSERT({ ref<ZelString> s; list->Index(&s, 0); }, "Index");
}

}  // namespace
