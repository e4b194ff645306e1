// Keys, names and legacy conversions of preference elements, and the level
// counters they carry.
#include "pvr/suggestions/prefskeys.h"

#include <gtest/gtest.h>

#include "pvr/suggestions/thumbsvector.h"

namespace {

// Pure functions that derive the keys, kinds and levels under which preferences are filed, checked
// against tables, followed by the seven counters of ThumbsVector. The exact text matters: keys
// become path components, so a changed rule would no longer find objects stored under the old one.
TEST(PrefsKeys, NormalizeTitle) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"The Simpsons", "Simpsons, The"}, {"A Team", "Team, A"}, {"THE END", "END, THE"},
      {"a team", "a team"},              {"Theatre", "Theatre"}, {"The", "The"},
      {"", ""},                          {"the x", "x, the"},
  };
  // "The" is moved behind the title in any case, but "A" only as a capital; an article with
  // nothing after it stays.
  for (const auto& c : cases) EXPECT_EQ(NormalizeTitle(c.in), c.out) << c.in;
}

TEST(PrefsKeys, TitleNameAndPersonKeys) {
  // The key is the title's letters followed by the sum of all its bytes, including the comma and
  // space that the letters leave out. Bytes are summed as unsigned, so text beyond ASCII adds and
  // never subtracts.
  int sum = 0;
  for (unsigned char ch : std::string("Simpsons, The")) sum += ch;
  EXPECT_EQ(TitleKey("Simpsons, The"), "SimpsonsThe" + std::to_string(sum));
  EXPECT_EQ(TitleKey(""), "0");
  EXPECT_EQ(NameKey("The Who"), "WHO       ");
  // Ten characters exactly: upper-cased, a space turned into a hyphen, other punctuation dropped,
  // then cut or padded with spaces. Unlike in titles, a lower-case "a" also counts as an article
  // here.
  EXPECT_EQ(NameKey("Mary Ann-Smith"), "MARY-ANNSM");
  EXPECT_EQ(NameKey("a b"), "B         ");
  EXPECT_EQ(PersonKey("Smith|John", 4711), "SMITHJOHN :4711");
}

TEST(PrefsKeys, PointsAndLevels) {
  // A positive limit belongs to the stronger level and a negative one to the milder: 400 is +3,
  // but -400 is still -2.
  const int points[][2] = {{-401, -3}, {-400, -2}, {-201, -2}, {-200, -1}, {-51, -1}, {-50, 0}, {49, 0},
                           {50, 1},    {199, 1},   {200, 2},   {399, 2},   {400, 3}, {250, 2}};
  for (const auto& p : points) EXPECT_EQ(PointsToLevel(p[0]), p[1]) << p[0];
  // Levels beyond the scale are clamped. Each result converts back to its level by the limits
  // above, such as 300 to +2.
  const int levels[][2] = {{-9, -500}, {-3, -500}, {-2, -300}, {-1, -100}, {0, 0},
                           {1, 100},   {2, 300},   {3, 500},   {4, 500}};
  for (const auto& l : levels) EXPECT_EQ(LevelToPoints(l[0]), l[1]) << l[0];
}

TEST(PrefsKeys, KindsRolesAndSeriesForms) {
  EXPECT_STREQ(PrefsKindName(14), "Genre");
  EXPECT_STREQ(PrefsKindName(23), "Host");
  EXPECT_STREQ(PrefsKindName(6), "Advisory");
  for (int k : {0, 7, 13, 24, -1}) EXPECT_STREQ(PrefsKindName(k), "unkown") << k;
  // Roles without a kind of their own, such as 7 and 0, fall back to 17.
  const int roles[][2] = {{8, 17}, {9, 19}, {10, 20}, {11, 21}, {12, 22}, {13, 23}, {7, 17}, {0, 17}};
  for (const auto& r : roles) EXPECT_EQ(PrefsKindForRole(r[0]), r[1]) << r[0];
  for (int k = 7; k <= 13; k++) EXPECT_EQ(PrefsConvertOldKind(k), k + 10);
  EXPECT_EQ(PrefsConvertOldKind(14), 14);
  // Form 1 means no usable integer key, 3 the marker value 1, and 2 a numeric server id.
  EXPECT_EQ(GetSeriesKeyForm(false, 5), 1);
  EXPECT_EQ(GetSeriesKeyForm(true, 0), 1);
  EXPECT_EQ(GetSeriesKeyForm(true, 1), 3);
  EXPECT_EQ(GetSeriesKeyForm(true, 123456), 2);
}

TEST(PrefsKeys, PersonDisplayForms) {
  EXPECT_EQ(PersonDisplayName("Smith|John", PersonNameForm::kFirstLast), "John Smith");
  EXPECT_EQ(PersonDisplayName("Smith|John", PersonNameForm::kLastCommaFirst), "Smith, John");
  EXPECT_EQ(PersonDisplayName("Smith|John", PersonNameForm::kJoined), "SmithJohn");
  EXPECT_EQ(PersonDisplayName("Cher", PersonNameForm::kFirstLast), "Cher");
}

// Server ids arrive with the guide and name a folder under "/Preference".
TEST(PrefsKeys, ServerIdComponentSafety) {
  const struct {
    const char* id;
    bool safe;
  } cases[] = {
      {"SH0123450000", true}, {"", true},         {"a b~", true},     {".", false},     {"..", false},
      {"../x", false},        {"a/b", false},     {"a\\b", false},    {"a\nb", false},  {"\x7f", false},
      {"caf\xc3\xa9", false}, {"...", true},
  };
  // Printable ASCII passes, including spaces, and so does an empty id. Separators, control
  // characters and bytes above 0x7E are refused, as are the two names with a meaning in paths;
  // three dots are an ordinary name.
  for (const auto& c : cases) EXPECT_EQ(FSafeServerIdComponent(c.id), c.safe) << c.id;
}

TEST(ThumbsVectorTest, SaturatesAndFindsLargest) {
  ThumbsVector v;
  EXPECT_TRUE(v.FEmpty());
  // Set to 9 so that the check below proves the count is written even when there is no largest
  // level.
  uint8_t value = 9;
  EXPECT_EQ(v.Largest(&value), -1);
  EXPECT_EQ(value, 0);
  v.Decrement(-3);
  EXPECT_EQ(v.CountAtLevel(-3), 0);
  // SetCount takes an index and Increment a level, so both lines address the same counter, index 6
  // for +3.
  v.SetCount(6, 255);
  v.Increment(3);
  EXPECT_EQ(v.CountAtLevel(3), 255);
  v.Increment(4);  // outside the levels: no counter touched
  v.Increment(-4);
  v.SetCount(0, 255);
  EXPECT_EQ(v.Largest(&value), 0);  // first index on ties
  EXPECT_EQ(value, 255);
  EXPECT_EQ(v.WeightedSum(), 255 * 3 - 255 * 3);
  v.Increment(1);
  EXPECT_EQ(v.WeightedSum(), 1);
  ThumbsVector w = v;
  int diff = -1;
  EXPECT_TRUE(v.FEquals(w));
  w.Decrement(1);
  EXPECT_FALSE(v.FEquals(w, &diff));
  // The difference is reported as an index: 4 is level +1.
  EXPECT_EQ(diff, 4);
}

}  // namespace
