// Resource texts used as formats: only one whose conversions are exactly
// the caller's reaches the formatter; any other shows the id.
#include "ui/setup/resourceformat.h"

#include <string>

#include "ui/framework/tests/uifixture.h"

namespace {

TEST(ResourceFormatTest, ConversionsAreReadOneLetterEach) {
  struct {
    const char* format;
    const char* kinds;  // null: refused
  } cases[] = {
      {"plain", ""},        {"%s at %s", "ss"},     {"%d%%", "d"},      {"%-5.2s|%03x", "sd"},
      {"%ld %hu", "dd"},    {"%n", nullptr},        {"%*d", nullptr},   {"%f", nullptr},
      {"cut %", nullptr},   {"%p", nullptr},        {"100%% sure", ""},
      // Widths that would only make a huge string.
      {"%255s", "s"},       {"%256s", nullptr},     {"%.9999999999d", nullptr}, {"%990000000s,%s", nullptr},
      // Length modifiers: one, or one doubled.
      {"%hhd %lld", "dd"},  {"%hhhd", nullptr},     {"%hhhhhhdsh%49s", nullptr}, {"%lhd", nullptr},
  };
  for (const auto& c : cases) {
    char out[32];
    const char* kinds = FormatConversions(c.format, out, sizeof out);
    if (!c.kinds) {
      EXPECT_EQ(kinds, nullptr) << c.format;
    } else {
      ASSERT_NE(kinds, nullptr) << c.format;
      EXPECT_STREQ(kinds, c.kinds) << c.format;
    }
  }
}

struct ResourceFormatVolume : uitest::UiVolume {};

TEST_F(ResourceFormatVolume, AFormatWithOtherConversionsShowsItsId) {
  ref<ZelString> out;
  RmFormatChecked(&out, pool, 0x220072, "s", "Try later.");
  EXPECT_EQ(Str(out), "The program guide could not be loaded from the satellite. Try later.");
  RmFormatChecked(&out, pool, 0x220072, "d", 5);
  EXPECT_EQ(Str(out), "0x00220072");
  RmFormatChecked(&out, pool, 0x220072, "ss", "a", "b");
  EXPECT_EQ(Str(out), "0x00220072");
}

}  // namespace
