// Guide text: the code books against the standard's worked example and the
// encoder's round trips, the dictionary, string choice by language, the
// temporary buffer, and both markup stages.
#include "satellite/guide/apgtext.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/zelstring.h"
#include "satellite/guide/apgsorter.h"
#include "satellite/guide/apgstatus.h"
#include "satellite/guide/apgutil.h"
#include "satellite/guide/tests/guidefixture.h"

namespace {

using guideenc::Bytes;
using guidetest::GuideFixture;

// Runs small inputs through the guide's text decoders and markup stages and compares the exact
// text, length and status that come back. The code book tests share this helper: it gives the
// decoder one byte less than it allocates, so the 0xEE at the end shows a write past the limit,
// and it reads the result up to its NUL. The string tests run a short instruction program over a
// built object and read the text back from the channel it filled. The markup tests call the
// expander and the time formatter directly, with fixed English phrases.
std::string Huffman(const Bytes& data, const uint8_t* book, uint32_t size = 1024, int32_t* fitted = nullptr) {
  std::vector<uint8_t> buffer(size + 1, 0xEE);
  uint32_t length = 0;
  int32_t ok = DecodeHuffman(data.data(), static_cast<uint32_t>(data.size()), buffer.data(), size, &length, book);
  if (fitted) *fitted = ok;
  EXPECT_EQ(0xEE, buffer[size]) << "nothing past the buffer";
  return std::string(reinterpret_cast<char*>(buffer.data()));
}

// The code is 39 bits long: four whole bytes and seven bits of the fifth. Decoding takes the
// published bytes as they are, while the encoder's fifth byte is compared without its lowest bit,
// which carries no text.
TEST(GuideTextTest, TheStandardsWorkedExample) {
  EXPECT_EQ("The next", Huffman({0x43, 0x28, 0xdc, 0x84, 0xd4}, ApgTitleCodeBook()));
  Bytes ours = guideenc::Compress(guideenc::kTitle, "The next");
  ASSERT_GE(ours.size(), 5u);
  EXPECT_EQ(Bytes({0x43, 0x28, 0xdc, 0x84}), Bytes(ours.begin(), ours.begin() + 4));
  EXPECT_EQ(0xd4, ours[4] & 0xFE) << "the 39 bits, whatever pads the last byte";
}

TEST(GuideTextTest, RoundTripsThroughBothBooks) {
  // The texts cover the empty string, characters that markup uses, and bytes from 0x80 up, in the
  // middle of a text as well as at its start, where no plain character comes before them.
  const char* texts[] = {"", "Law & Order: Special Victims Unit", "qpa{#}[x]~", "Caf\xe9 na\xefve \xff\xfe end",
                         "ALL CAPS 1234567890 !?", "\x80\x81 high first"};
  // The book number is also the compression value handed to the encoder, so 1 must pair with the
  // title book and 2 with the description book.
  for (int book = 1; book <= 2; book++) {
    for (const char* t : texts) {
      SCOPED_TRACE(std::string(t) + " in book " + std::to_string(book));
      Bytes data = guideenc::Compress(static_cast<uint8_t>(book), t);
      EXPECT_EQ(t, Huffman(data, book == 1 ? ApgTitleCodeBook() : ApgDescriptionCodeBook()));
    }
  }
}

// With room for 5 bytes the decoder stores four characters and the NUL and returns 0, but it goes
// on counting: the length is 10, the whole text without its NUL.
TEST(GuideTextTest, HuffmanTextLongerThanTheBufferReportsItsLength) {
  Bytes data = guideenc::Compress(guideenc::kDescription, "abcdefghij");
  // Starts at 1, so the 0 expected below has to come from the decoder.
  int32_t fitted = 1;
  EXPECT_EQ("abcd", Huffman(data, ApgDescriptionCodeBook(), 5, &fitted));
  EXPECT_EQ(0, fitted);
  uint8_t buffer[16];
  uint32_t length = 0;
  // Decoded a second time without the helper, which keeps the length to itself.
  DecodeHuffman(data.data(), static_cast<uint32_t>(data.size()), buffer, 5, &length, ApgDescriptionCodeBook());
  EXPECT_EQ(10u, length);
}

// Codes 0 to 2 choose a page of words and take the next byte as the index, 3 takes the next byte
// as a literal character, and codes from 4 up stand for a fragment by themselves. So 0,1 4 1,2 7
// reads "Academy", " ", "Area", "'s".
TEST(GuideTextTest, TheDictionarysRowsAndDecoding) {
  EXPECT_STREQ(" ", ApgDictionaryFragment(4));
  EXPECT_STREQ("! ", ApgDictionaryFragment(5));
  EXPECT_STREQ("& ", ApgDictionaryFragment(6));
  EXPECT_STREQ("'s", ApgDictionaryFragment(7));
  EXPECT_STREQ(", ", ApgDictionaryFragment(8));
  EXPECT_STREQ("0", ApgDictionaryFragment(13));
  EXPECT_STREQ("A", ApgDictionaryFragment(25));
  EXPECT_STREQ("'90s", ApgDictionaryWord(0, 0));
  EXPECT_STREQ("Academy", ApgDictionaryWord(0, 1));
  EXPECT_STREQ("Action", ApgDictionaryWord(0, 2));
  EXPECT_STREQ("Area", ApgDictionaryWord(1, 2));
  EXPECT_STREQ("Land", ApgDictionaryWord(1, 3));
  EXPECT_STREQ("300", ApgDictionaryWord(2, 0));
  EXPECT_STREQ("400", ApgDictionaryWord(2, 1));
  // Walks every index of the three pages, so each must give a string that strlen can read, of at
  // most 15 characters.
  for (uint32_t page = 0; page < 3; page++)
    for (uint32_t i = 0; i < 256; i++) EXPECT_LE(strlen(ApgDictionaryWord(page, i)), 15u);
  // Starts at 4 because the lower codes introduce another byte and have no fragment of their own.
  for (uint32_t c = 4; c < 256; c++) EXPECT_LE(strlen(ApgDictionaryFragment(c)), 4u);

  struct Case {
    Bytes data;
    std::string text;
  } cases[] = {
      {{0, 1, 4, 1, 2, 7}, "Academy Area's"},
      {{3, 'x', 25}, "xA"},
      {{25, 0}, "A"},  // a word code without its byte ends the text
      {{}, ""},
  };
  for (const Case& c : cases) {
    uint8_t buffer[64];
    // A value no case expects, so the empty input must write its 0.
    uint32_t length = 99;
    EXPECT_EQ(1, DecodeDictionary(c.data.data(), static_cast<uint32_t>(c.data.size()), buffer, sizeof buffer, &length));
    EXPECT_EQ(c.text, std::string(reinterpret_cast<char*>(buffer)));
    EXPECT_EQ(c.text.size(), length);
  }
  uint32_t length = 0;
  EXPECT_EQ(0, DecodeDictionary(nullptr, 0, nullptr, 0, &length)) << "no room even for the NUL";
  std::string t = "The Academy of 2000: Action & Drama, Live from Land's End!";
  Bytes data = guideenc::Compress(guideenc::kDictionary, t);
  // Shorter than the text only if the encoder really found dictionary entries; a literal costs two
  // bytes for one character.
  EXPECT_LT(data.size(), t.size());
  uint8_t buffer[128];
  EXPECT_EQ(1, DecodeDictionary(data.data(), static_cast<uint32_t>(data.size()), buffer, sizeof buffer, &length));
  EXPECT_EQ(t, std::string(reinterpret_cast<char*>(buffer)));
}

// Strings read by a program into a channel's ShortName and AboutText.
ref<DbCached> gTarget;
// Language and text of each string handed to Deliver, in order of arrival. Step functions are
// plain functions without access to the test, which is why their results go into globals.
std::vector<std::pair<uint32_t, std::string>> gDelivered;

// Makes a new channel for each run and puts it on the frame's target stack. The reference in
// gTarget lets Parse read the channel after the program has ended.
ZelStatus PushChannel(ApgObject*, ApgParseFrame* frame, const ApgInstruction*) {
  gTarget = guidetest::NewChannel(frame->Pool());
  frame->PushTarget(gTarget.get());
  return kZelOk;
}

// Takes the string from the frame itself. A decode that gives no string is recorded as "?", and
// the decoder's status is passed back to the program.
ZelStatus Deliver(ApgObject*, ApgParseFrame* frame, const ApgInstruction*, uint32_t, uint32_t language) {
  ref<ZelString> text;
  ZelStatus s = DecodeString(frame, &text);
  gDelivered.push_back({language, text ? text->Utf8() : "?"});
  return s;
}

class GuideStringTest : public GuideFixture {
 protected:
  // The globals outlive a test, so they are emptied here, and the channel is released before the
  // fixture beneath it is torn down.
  void TearDown() override {
    gTarget = nullptr;
    gDelivered.clear();
    GuideFixture::TearDown();
  }
  // Runs one string instruction over the encoded strings and returns the program's status, with
  // the channel's AboutText in stored. The instruction carries both a field key and a function, so
  // the same program serves the storing opcodes and eFunctionString.
  ZelStatus Parse(const Bytes& strings, uint32_t opcode, std::string* stored) {
    uint32_t key = ApgTargetKey(kApgLastTarget, 0, 0) | guidetest::ChannelField("AboutText");
    ApgInstruction fn = {opcode, 0, key, ApgStepFunction(&Deliver)};
    // The order matters: the leading byte goes to register 0, the channel becomes the last target,
    // the string instruction fills it, and only then is the next byte loaded into register 1.
    guidetest::CurrentPrograms().body = {{eLoadRegister, 8, 0, {}}, {eFunction, 0, 0, ApgStepFunction(&PushChannel)},
                                         fn, {eLoadRegister, 8, 1, {}}, {eEOP, 0, 0, {}}};
    Bytes body = {1};
    guideenc::Append(&body, strings);
    // A sentinel behind the strings. It reaches register 1 only if the string instruction consumed
    // exactly its own bytes; after a failure the second load is not run and the register stays 0.
    body.push_back(0x5A);
    ref<ApgFileFrameIter> source = Source(Object(5, body));
    ref<ApgNonSorter> sorter = new (pool) ApgNonSorter(source.get());
    sorter->Start();
    ref<ApgObjectIter> iter = new (pool) ApgObjectIter(sorter.get());
    EXPECT_EQ(1, iter->First());
    ref<ApgState> state = new (pool) ApgState(iter.get(), nullptr, nullptr, nullptr, nullptr);
    ref<guidetest::TestObject> object = new (pool) guidetest::TestObject(5, 1, guidetest::kTestType);
    ApgParseFrame frame(state.get(), object.get(), pool);
    ZelStatus s = frame.Run(guidetest::CurrentPrograms().body.data(),
                            static_cast<int32_t>(guidetest::CurrentPrograms().body.size()));
    EXPECT_EQ(s == kZelOk ? 0x5Au : 0u, frame.GetRegister(1)) << "the byte after the strings";
    // An empty result stands both for a channel without the text and for one whose text is empty.
    stored->clear();
    if (gTarget) {
      ref<ZelString> text;
      static_cast<DbApgChannel*>(gTarget.get())->GetAboutText(&text);
      if (text) *stored = text->Utf8();
    }
    return s;
  }
};

// Of the three strings two are used: "deux" because it comes first, whatever its language, and
// "zero" as the first in language 0. "again" is passed over. When storing, the second replaces the
// first, so "zero" remains.
TEST_F(GuideStringTest, TheFirstStringThenTheFirstInLanguageZero) {
  std::string stored;
  Bytes strings = guideenc::MultipleStrings({{2, 0, "deux"}, {0, 1, "zero"}, {0, 2, "again"}});
  ASSERT_EQ(kZelOk, Parse(strings, eFunctionString, &stored));
  ASSERT_EQ(2u, gDelivered.size());
  EXPECT_EQ(std::make_pair(2u, std::string("deux")), gDelivered[0]);
  EXPECT_EQ(std::make_pair(0u, std::string("zero")), gDelivered[1]);
  gDelivered.clear();
  ASSERT_EQ(kZelOk, Parse(strings, eStoreHtmlString, &stored));
  EXPECT_EQ("zero", stored);
}

TEST_F(GuideStringTest, StoredTextByCompression) {
  std::string longText;
  // 1600 characters cut to 1500, which ends the text in the middle of a word, after "Epis".
  for (int i = 0; i < 200; i++) longText += "Episode ";
  longText.resize(1500);
  // Uncompressed bytes are taken as Latin-1 and stored as UTF-8, so 0xE9 becomes C3 A9.
  // Compression 5 is not known: it leaves an empty text, yet the parse succeeds. The last two rows
  // use eStoreString, which runs the first markup stage: double spaces shrink, an image becomes
  // its alt text and bold tags go, while entities, times and breaks stay for display.
  struct Case {
    uint8_t compression;
    std::string text;
    uint32_t opcode;
    std::string stored;
  } cases[] = {
      {0, "Plain \xe9t\xe9", eStoreHtmlString, "Plain \xc3\xa9t\xc3\xa9"},
      {1, "Title", eStoreHtmlString, "Title"},
      {2, longText, eStoreHtmlString, longText},
      {3, "Action Academy", eStoreHtmlString, "Action Academy"},
      {5, "ignored", eStoreHtmlString, ""},
      {0, "two  words <img alt=\"three\">  &#65;", eStoreString, "two words three &#65;"},
      {0, "kept <time t=\"1\" f=\"t\"> <b>bold</b><br>", eStoreString, "kept <time t=\"1\" f=\"t\"> bold<br>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::string stored;
    EXPECT_EQ(kZelOk, Parse(guideenc::MultipleStrings({{0, c.compression, c.text}}), c.opcode, &stored));
    EXPECT_EQ(c.stored, stored);
  }
}

TEST_F(GuideStringTest, AStringCutShortIsRefused) {
  Bytes strings = guideenc::MultipleStrings({{0, 0, "truncated"}});
  // Four bytes go and Parse appends its one sentinel, so the object ends three bytes before the
  // string does.
  strings.erase(strings.end() - 4, strings.end());
  std::string stored;
  EXPECT_EQ(errApgLexerExhausted, Parse(strings, eStoreHtmlString, &stored));
}

// Fixed phrases, so the expected texts depend on no resource file. The formats are printf
// patterns, and their placeholders must agree in number and type with what the formatter passes.
class Phrases : public ApgHtmlResources {
 public:
  const char* DateWeekdayName(int32_t d) override { return kDays[d]; }
  const char* WeekdayName(int32_t d) override { return kLong[d]; }
  // Months count from 0. January is the only one spelled out, because the one date format that
  // names a month is tried on a January day.
  const char* MonthName(int32_t m) override { return m == 0 ? "January" : "Month"; }
  const char* AmPm(int32_t am) override { return am ? "am" : "pm"; }
  const char* Noon() override { return "Noon"; }
  const char* DateAtFormat() override { return "%s at %s"; }
  const char* WeekdayAtFormat() override { return "%s at %s"; }
  const char* TodayAtFormat() override { return "Today at %s"; }
  const char* TonightAtFormat() override { return "Tonight at %s"; }
  const char* TomorrowAtFormat() override { return "Tomorrow at %s"; }
  const char* ShortDateFormat() override { return "%s %d/%d"; }
  const char* TimeDateFormat() override { return "%s %d/%d"; }
  const char* LongDateFormat() override { return "%s %s %d, %d"; }
  const char* LongTimeFormat() override { return "%d:%02d:%02d%s"; }
  const char* TimeFormat() override { return "%d:%02d%s"; }
  const char* HourFormat() override { return "%d%s"; }
  // Indexed from Sunday as 0, so the Thursday in the time table is entry 4.
  static constexpr const char* kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kLong[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                                           "Saturday"};
};

class MarkupTest : public GuideFixture {
 protected:
  // A limit of -1 means none. The text is returned even when the status is an error, because
  // expansion still produces a string then.
  std::string Expand(const std::string& text, int32_t limit = -1, int32_t* truncated = nullptr,
                     ZelStatus* status = nullptr) {
    ref<ZelString> out;
    int32_t t = 0;
    ZelStatus s = ApgExpandMarkup(pool, text.c_str(), &phrases, 0, 0, limit, &t, &out);
    if (truncated) *truncated = t;
    if (status) *status = s;
    return out->Utf8();
  }
  // A time tag at today's hh:mm (UTC, no zone).
  static std::string TimeTag(int hour, int minute, const char* format) {
    ZelTime now;
    now.SetNow();
    // The integer division drops the time of day, leaving midnight UTC. An hour of 24 or more
    // therefore lands on the following day.
    int64_t day = now.Value() / ZelTime::kNsPerSec / 86400 * 86400;
    ZelTime t(int64_t{day + hour * 3600 + minute * 60} * ZelTime::kNsPerSec);
    // The tag carries GPS seconds, converted with the offset currently in force.
    std::string tag = "<time t=\"" + std::to_string(ApgUtil::TimeToGps(t, ApgUtil::GpsUtcOffset())) + "\"";
    // With no format the attribute is left out altogether, which the expander treats like "r".
    if (format) tag += std::string(" f=\"") + format + "\"";
    return tag + ">";
  }
  Phrases phrases;
};

// The relative form picks its phrase by day and hour: 19:30 is "Tonight", 9:00 "Today", and hour
// 32 is 8:00 "Tomorrow". A whole hour drops its minutes, and 12:00 is written as "Noon".
TEST_F(MarkupTest, DisplayExpandsEntitiesImagesBreaksAndTimes) {
  EXPECT_EQ("A\nB", Expand("&#65;<br>B"));
  EXPECT_EQ("x &#; & y", Expand("x &#; & y")) << "malformed references stay";
  EXPECT_EQ("see here", Expand("see <img src=\"a.png\" alt=\"here\">"));
  EXPECT_EQ("Tonight at 7:30pm", Expand(TimeTag(19, 30, "r")));
  EXPECT_EQ("Tonight at 7:30pm", Expand(TimeTag(19, 30, nullptr)));
  EXPECT_EQ("Noon", Expand(TimeTag(12, 0, "t")));
  EXPECT_EQ("9am", Expand(TimeTag(9, 0, "t")));
  ZelStatus s = kZelOk;
  EXPECT_EQ("Today at 9am", Expand(TimeTag(9, 0, "zz"), -1, nullptr, &s));
  EXPECT_EQ(errApgMarkupExpand, s) << "the unknown format fell back to the relative form";
  EXPECT_EQ("Tomorrow at 8am", Expand(TimeTag(24 + 8, 0, "r")));
}

TEST_F(MarkupTest, FormatsOfTheTimeTable) {
  ZelTime t(int64_t{1767225600 + 13 * 3600 + 5 * 60 + 9} * ZelTime::kNsPerSec);  // Thu 2026-01-01 13:05:09
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {{"d", "Thu 1/1"},        {"dow", "Thursday"}, {"dt", "1:05pm 1/1"},
               {"ld", "Thu January 1, 2026"}, {"lt", "1:05:09pm"}, {"t", "1:05pm"}, {"x", ""}};
  for (const Case& c : cases) {
    ref<ZelString> out;
    // Neither 0 nor 1, so the formatter has to set it. The unknown format "x" gives an empty text
    // and 0; the fallback to the relative form belongs to the expander.
    int32_t ok = -1;
    FormatGuideTime(pool, &phrases, t, c.format, &out, &ok);
    EXPECT_EQ(c.text, std::string(out->Utf8())) << c.format;
    EXPECT_EQ(*c.text ? 1 : 0, ok) << c.format;
  }
}

// The first ten characters are "abc def gh", and cutting back to the last space leaves "abc def".
// Twelve letters without a space leave nothing, still reported as truncated, and a text within the
// limit is untouched.
TEST_F(MarkupTest, ALimitCutsAtTheLastSpace) {
  int32_t truncated = 0;
  EXPECT_EQ("abc def", Expand("abc def ghijk", 10, &truncated));
  EXPECT_EQ(1, truncated);
  EXPECT_EQ("abc def", Expand("abc def", 10, &truncated));
  EXPECT_EQ(0, truncated);
  EXPECT_EQ("", Expand("abcdefghijkl", 10, &truncated));
  EXPECT_EQ(1, truncated);
}

TEST_F(MarkupTest, SyntaxErrorsKeepTheText) {
  // Each error has its own status, but the text is usable in all four cases. A tag that is never
  // closed still yields its alt text; a bad attribute drops the tag and keeps what stood before
  // it, with its trailing space.
  struct Case {
    const char* text;
    const char* stored;
    ZelStatus status;
  } cases[] = {
      {"open <img alt=\"x\"", "open x", errApgMarkupTag},
      {"a <img alt>", "a ", errApgMarkupNoValue},
      {"a <img al!t=\"x\">", "a ", errApgMarkupName},
      {"a <img alt=x>", "a ", errApgMarkupQuote},
  };
  for (const Case& c : cases) {
    ref<ZelString> out;
    EXPECT_EQ(c.status, MarkupToStoredText(pool, c.text, &out, 0)) << c.text;
    EXPECT_EQ(c.stored, std::string(out->Utf8())) << c.text;
  }
}

}  // namespace
