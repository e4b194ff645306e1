// The program object from encoded streams: the title chosen, credits, ids,
// dates, categories, ratings, episode flags and the Series' server id.
#include <gtest/gtest.h>

#include <string>

#include "db/schema/dbapgprogram.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbseries.h"
#include "runtime/hash.h"
#include "satellite/guide/objprogram.h"
#include "satellite/guide/tests/objfixture.h"
#include "testing/guideenc/objects.h"

namespace {

using guideenc::Entry;
using objtest::Structure;
using objtest::Text;

struct Parsed {
  DbProgram* program = nullptr;
  DbSeries* series = nullptr;
  DbApgProgram* apg = nullptr;
};

class Programs : public Structure {
 protected:
  // A failed parse is reported but does not stop the test, so callers assert on the pointers
  // before using them; a record that was not stored comes back as null. The pointers borrow from
  // item, which the next Run replaces. The default id 0x3E01 reappears in the expected server ids.
  Parsed Run(const std::vector<Entry>& titles, const std::vector<guideenc::Bytes>& descriptors, uint32_t id = 0x3E01) {
    Parsed p;
    EXPECT_EQ(Parse(kApgProgram, id, 2, guideenc::ProgramBody(titles, descriptors)), 0);
    auto programs = item->Of<DbProgram>();
    auto series = item->Of<DbSeries>();
    auto apg = item->Of<DbApgProgram>();
    if (!programs.empty()) p.program = programs[0];
    if (!series.empty()) p.series = series[0];
    if (!apg.empty()) p.apg = apg[0];
    return p;
  }
  // Takes the getter as a member pointer so one helper serves every string field; an unset field
  // reads as "(null)".
  static std::string Str(void (DbProgram::*get)(ref<ZelString>*) const, DbProgram* p) {
    ref<ZelString> s;
    (p->*get)(&s);
    return Text(s.get());
  }
  static std::string SeriesId(DbSeries* s) {
    ref<ZelString> t;
    s->GetServerId(&t);
    return Text(t.get());
  }
};

TEST_F(Programs, TheLongestEnglishTitleWins) {
  // An entry's first number is its language. "Hola!" is in language 1 and drops out, then "Nine
  // char" with 9 characters beats "Four" with 4, though it does not come last.
  Parsed p = Run({{1, 0, "Hola!"}, {0, 0, "Nine char"}, {0, 0, "Four"}}, {});
  ASSERT_TRUE(p.program && p.series);
  EXPECT_EQ(Str(&DbProgram::GetTitle, p.program), "Nine char");
  ref<ZelString> t;
  p.series->GetTitle(&t);
  EXPECT_EQ(Text(t.get()), "Nine char");
  // A server id is "A" and the object id in eight lower-case hex digits, so 0x3E01 gives
  // A00003e01.
  EXPECT_EQ(Str(&DbProgram::GetServerId, p.program), "A00003e01");
  EXPECT_EQ(p.program->GetServerVersion(), 2);
  EXPECT_EQ(p.apg, nullptr) << "no satellite data: no ApgProgram";
  // With no TMS id to go by, the series is keyed by its title.
  EXPECT_EQ(SeriesId(p.series), "ASER-Nine char");
  EXPECT_EQ(p.program->GetIsEpisode(), 1);
}

TEST_F(Programs, CreditsIdsAndDates) {
  // The second number of each pair picks the field: with a first number of 1, 1 is an actor, 2 a
  // director, 6 the date and 7 the running time; with 0, 1 is the episode title and 5 the TMS id.
  Parsed p = Run({{0, 0, "Movie"}},
                 {guideenc::CategoryDescriptor({{1}}),
                  guideenc::NameDescriptor({{0, 0, "Doe,  John"}}, {{1, 1}}),
                  guideenc::NameDescriptor({{0, 0, "Smith"}}, {{1, 2}}),
                  guideenc::NameDescriptor({{0, 0, "MV0123456789"}}, {{0, 5}}),
                  guideenc::NameDescriptor({{0, 0, "19990704"}}, {{1, 6}}, true),
                  guideenc::NameDescriptor({{0, 0, "104 min"}}, {{1, 7}}),
                  guideenc::NameDescriptor({{0, 0, "The Pilot"}}, {{0, 1}}),
                  guideenc::NameDescriptor({{1, 0, "Spanish only"}}, {{0, 1}})});
  ASSERT_TRUE(p.program);
  ASSERT_EQ(p.program->GetActorCount(), 1);
  ref<ZelString> s;
  p.program->GetActor(0, &s);
  // The comma and both spaces after it collapse into one bar, while a name without a comma, such
  // as Smith, stays as it is.
  EXPECT_EQ(Text(s.get()), "Doe|John");
  p.program->GetDirector(0, &s);
  EXPECT_EQ(Text(s.get()), "Smith");
  EXPECT_EQ(Str(&DbProgram::GetTmsId, p.program), "MV0123456789");
  // 29 years of 365 days are 10585, the leap days from 1972 to 1996 add 7, and July 4 is 184 days
  // into 1999: 10776.
  EXPECT_EQ(p.program->GetOriginalAirDate(), 10776) << "1999-07-04 in days";
  // The year comes from the same date text, whose first four digits are 1999.
  EXPECT_EQ(p.program->GetMovieYear(), 1999);
  EXPECT_EQ(p.program->GetMovieRunTime(), 104);
  EXPECT_EQ(Str(&DbProgram::GetEpisodeTitle, p.program), "The Pilot") << "only language 0 names count";
  EXPECT_EQ(p.program->GetIsEpisode(), 1) << "a movie without category 122";
  EXPECT_EQ(p.series->GetEpisodic(), 0);
  // This movie's series is keyed by the program's own object id, not by the title, so another
  // program called "Movie" would not share it.
  EXPECT_EQ(SeriesId(p.series), "AR00003e01");
}

// The series id is "SH" and the first six of the ten digits, so EP0123456789 belongs to SH012345.
// EP01234567 has only eight digits and E10123456789 has a digit as its second character, so both
// leave the two ids unset.
TEST_F(Programs, TmsIdsMustBeTwoLettersAndTenDigits) {
  struct Case {
    const char* text;
    const char* program;
    const char* series;
  } cases[] = {{"EP0123456789", "EP0123456789", "SH012345"},
               {"SH0123450000", "SH0123450000", "SH012345"},
               {"EP01234567", "(null)", "(null)"},
               {"E10123456789", "(null)", "(null)"}};
  for (const Case& c : cases) {
    // Names the case in each failure, including those raised inside Run, where the line alone
    // would not tell the cases apart.
    SCOPED_TRACE(c.text);
    Parsed p = Run({{0, 0, "Show"}}, {guideenc::NameDescriptor({{0, 0, c.text}}, {{0, 5}})});
    ASSERT_TRUE(p.program && p.series);
    EXPECT_EQ(Str(&DbProgram::GetTmsId, p.program), c.program);
    ref<ZelString> t;
    p.series->GetTmsId(&t);
    EXPECT_EQ(Text(t.get()), c.series);
  }
  // A show's id with "0000" at 9-12 and no series category is no episode.
  Parsed p = Run({{0, 0, "Show"}}, {guideenc::NameDescriptor({{0, 0, "SH0123450000"}}, {{0, 5}})});
  EXPECT_EQ(p.program->GetIsEpisode(), 0);
  // A known series id takes the place of the title in the key: "AT" and SH012345.
  EXPECT_EQ(SeriesId(p.series), "ATSH012345");
}

TEST_F(Programs, CategoriesAndRatings) {
  Parsed p = Run({{0, 0, "News"}}, {guideenc::CategoryDescriptor({{33}, {150, 1, 0, 5}, {104}, {122}, {1}}),
                                    guideenc::ContentAdvisoryDescriptor(1, {{0, 3}, {2, 1}, {4, 1}}),
                                    guideenc::CwpDescriptor({{0, 0, "cwp"}})});
  ASSERT_TRUE(p.program && p.apg);
  ASSERT_EQ(p.program->GetAdvisoryCount(), 1);
  EXPECT_EQ(p.program->GetAdvisory(0), 8);
  EXPECT_EQ(p.program->GetGenreCount(), 5);
  EXPECT_EQ(Str(&DbProgram::GetNetworkSource, p.program), "NBC Affiliate");
  EXPECT_EQ(p.program->GetColorCode(), 1);
  EXPECT_EQ(p.program->GetShowType(), 6);
  ASSERT_EQ(p.apg->GetCategoryCount(), 5);
  // The descriptor's 5 lands from bit 20 up and 150 in the low bits: 0x500000 | 0xC0000 | 0x20000
  // | 0x96 is 0x5E0096.
  EXPECT_EQ(static_cast<uint32_t>(p.apg->GetCategory(1)), 5u << 20 | 0xC0000u | 1u << 17 | 150u);
  // Entry {0, 3} yields the rating 4, and the entries for 2 and 4 add one bit each to Bits.
  EXPECT_EQ(p.program->GetTvRating(), 4);
  EXPECT_EQ(p.program->GetBits(), 0x40000 | 0x20000);
  EXPECT_EQ(p.program->GetIsEpisode(), 0) << "a movie of category 122";
  // The movie in CreditsIdsAndDates has these two flags the other way round: an episode there,
  // with a series that is not episodic.
  EXPECT_EQ(p.series->GetEpisodic(), 1);

  // Contradicting ratings are dropped.
  p = Run({{0, 0, "Film"}}, {guideenc::ContentAdvisoryDescriptor(1, {{7, 3}, {0, 3}})});
  // The {0, 3} that gave a rating above is dropped here because an entry for 7 stands beside it;
  // neither of the two wins.
  EXPECT_FALSE(p.program->HasMpaaRating());
  EXPECT_FALSE(p.program->HasTvRating());
  p = Run({{0, 0, "Kids"}}, {guideenc::ContentAdvisoryDescriptor(1, {{5, 1}, {1, 1}})});
  EXPECT_FALSE(p.program->HasTvRating()) << "TV-Y7 style 2 with bits is not consistent";
  EXPECT_FALSE(p.program->HasBits());
  // The same {0, 3} counts in region 1 and is ignored in region 2.
  p = Run({{0, 0, "Other"}}, {guideenc::ContentAdvisoryDescriptor(2, {{0, 3}})});
  EXPECT_FALSE(p.program->HasTvRating()) << "another region";
}

TEST_F(Programs, LongTitlesHashIntoTheSeriesKey) {
  std::string title(60, 'x');
  // Index 55 lies past the fifty characters the key keeps, so the slash shows only in the hash,
  // which is taken over the whole title as sent, before any character is replaced.
  title[55] = '/';
  Parsed p = Run({{0, 0, title}}, {guideenc::NameDescriptor({{0, 0, "key"}}, {{0, 2}})});
  uint32_t hash = 0;
  ZelHashBytes(title.data(), static_cast<uint32_t>(title.size()), &hash);
  // A long title's key is its first fifty characters, the hash in decimal and the name sent for
  // the series, joined by bars.
  EXPECT_EQ(SeriesId(p.series), "ASER-" + std::string(50, 'x') + "|" + std::to_string(hash) + "|key");
  // A short title is kept whole without a hash, and both kinds of slash become underscores.
  p = Run({{0, 0, "A/B\\C"}}, {});
  EXPECT_EQ(SeriesId(p.series), "ASER-A_B_C");
}

TEST_F(Programs, DescriptionsAndRootIds) {
  // A longer one (up to 150 bytes) replaces the first.
  Parsed p = Run({{0, 0, "T"}}, {guideenc::AboutDescriptor({{{0, 0, "Short"}},
                                                            {{2, 0, "Une description"}},
                                                            {{0, 0, std::string(151, 'z')}},
                                                            {{0, 0, "Tiny"}}}),
                                 guideenc::RootObjectIdDescriptor(0x77)});
  ref<ZelString> s;
  p.program->GetDescription(&s);
  // "Short" comes first, the 15 bytes of French replace it, 151 bytes are one over the limit, and
  // "Tiny" is shorter than what is held. Unlike titles, descriptions are not limited to language
  // 0.
  EXPECT_EQ(Text(s.get()), "Une description");
  p.program->GetDescLanguage(&s);
  EXPECT_EQ(Text(s.get()), "French");
  // The root id takes the same form as the program's own server id.
  EXPECT_EQ(Str(&DbProgram::GetRootServerId, p.program), "A00000077");
}

}  // namespace
