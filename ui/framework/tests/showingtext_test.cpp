/*
 * Checks the texts the screens show for programs, showings, ratings, credits, channel numbers,
 * showcase items and program sources. The first tests build detached programs and showings in
 * memory and compare whole strings, so spacing and order count as well. The showcase tests store
 * their objects first and then read them back by id, because titles and descriptions are followed
 * through links to other objects. Where the wording belongs to a resource, the expected text is
 * fetched with Res instead of being written out. The genre mapper is global, so the test that sets
 * it also clears it.
 */
#include "ui/framework/showingtext.h"

#include <gtest/gtest.h>

#include <map>

#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "ui/framework/ratingslimits.h"
#include "ui/framework/tests/uifixture.h"

namespace {

struct ShowingText : uitest::UiVolume {
  ref<DbProgram> Program(const char* title) {
    ref<DbProgram> p;
    DbProgram::NewDetached(&p, pool, Text(title));
    return p;
  }
  ref<DbShowing> Showing() {
    ref<DbShowing> s;
    DbShowing::NewDetached(&s, pool, 11386, 1800, 3600);
    return s;
  }
  // Everything optional is off by default, so each test switches on only the part it is about. The
  // status is expected to be 0, so calls that should fail have to go to
  // GetFullProgramDescriptionNoRetry directly.
  std::string Description(DbProgram* p, DbShowing* s = nullptr, bool advisories = false, bool bits = false,
                          bool genres = false, bool compact = false, int32_t kinds = 0) {
    ref<ZelString> out;
    EXPECT_EQ(GetFullProgramDescriptionNoRetry(&out, pool, p, s, advisories, bits, genres, compact, kinds, nullptr), 0);
    return Str(out);
  }
  std::string Star() { return "*"; }
  // The one-half sign in UTF-8, two bytes long.
  std::string Half() { return "\xC2\xBD"; }
};

// A genre table with three outcomes: the status in fail if one is set, errDbNotFound for a code
// not in names, or the name with shown set to 1.
struct Genres : UiGenreMapper {
  std::map<int32_t, const char*> names;
  ZelStatus fail = 0;
  ZelStatus Lookup(int32_t code, ref<ZelString>* name, int32_t* shown) override {
    if (fail) return fail;
    auto it = names.find(code);
    if (it == names.end()) return errDbNotFound;
    *name = schematest::SchemaVolume::Text(it->second);
    *shown = 1;
    return 0;
  }
};

TEST_F(ShowingText, MovieDescriptionInItsOrder) {
  ref<DbProgram> p = Program("Heat");
  p->SetMovieYear(1999);
  // The rating counts half stars and starts at one star: the number shown is (rating + 1) / 2, so
  // 4 gives two and a half.
  p->SetStarRating(4);
  // Credits are stored with the last name first and a bar between the parts; the description turns
  // them round to "John Doe".
  p->AddActor(Text("Doe|John"));
  p->AddActor(Text("Roe|Jane"));
  p->SetDescription(Text("A film."));
  EXPECT_EQ(Description(p.get()), "(1999) " + Star() + Star() + Half() + " John Doe, Jane Roe. A film. ");
  // Compact: no stars, at most three names.
  p->AddActor(Text("A|B"));
  // The fourth name. The compact form stops after three in the order they were added, so "D C" is
  // not in the result.
  p->AddActor(Text("C|D"));
  EXPECT_EQ(Description(p.get(), nullptr, false, false, false, true), "(1999) John Doe, Jane Roe, B A. A film. ");
}

TEST_F(ShowingText, EpisodeWithGenresAndNoYear) {
  Genres mapper;
  mapper.names = {{5, "Drama"}, {6, "Comedy"}, {0x201, "Hidden"}, {9, ""}};
  SetUiGenreMapper(&mapper);
  ref<DbProgram> p = Program("Show");
  p->SetEpisodeTitle(Text("Pilot"));
  // Of these six, only 5 and 6 show up. 7 and 8 are unknown to the mapper and are skipped without
  // an error, and 9 has an empty name and leaves no stray comma. 0x201 has a name and is reported
  // as shown, so it is the description code that drops it.
  for (int32_t code : {0x201, 7, 5, 9, 6, 8}) p->AddGenre(code);
  EXPECT_EQ(Description(p.get(), nullptr, false, false, true), "\"Pilot\" Drama, Comedy. ");
  // The air date gives the year of an episode; out of range it gives none.
  p->SetIsEpisode(1);
  // Dates are days since 1 January 1970: 11386 falls in March 2001, and -365 below is 1 January
  // 1969. Day 30000 is in 2052 and counts as out of range. When a year follows the genres it takes
  // the place of their full stop.
  p->SetOriginalAirDate(11386);
  EXPECT_EQ(Description(p.get(), nullptr, false, false, true), "\"Pilot\" Drama, Comedy (2001) ");
  p->SetOriginalAirDate(-365);
  EXPECT_EQ(Description(p.get(), nullptr, false, false, true), "\"Pilot\" Drama, Comedy (1969) ");
  p->SetOriginalAirDate(30000);
  EXPECT_EQ(Description(p.get(), nullptr, false, false, true), "\"Pilot\" Drama, Comedy. ");
  mapper.fail = 0x21001;  // a transient lookup status goes back so the job repeats
  ref<ZelString> out;
  EXPECT_EQ(GetFullProgramDescriptionNoRetry(&out, pool, p.get(), nullptr, false, false, true, false, 0, nullptr),
            0x21001);
  // The mapper lives on this test's stack, so the global pointer must not outlast it.
  SetUiGenreMapper(nullptr);
}

TEST_F(ShowingText, StarRatingsAndBogusValues) {
  struct Case {
    int32_t rating;  // -1: unset
    std::string stars;
    bool logged;
  } cases[] = {
      {-1, "", false}, {1, "* ", false}, {2, "*\xC2\xBD ", false}, {7, "**** ", false},
      {0, "", true},   {9, "", true},
  };
  for (const Case& c : cases) {
    ref<DbProgram> p = Program("Film");
    if (c.rating >= 0) p->SetStarRating(c.rating);
    p->SetMovieYear(0);  // set but not a year: nothing shown
    // Empties the log first, so that a line from the previous case cannot count for this one.
    Logged();
    // When neither stars nor anything else is left to show, the description is the placeholder
    // text, not an empty string.
    std::string want = c.stars.empty() ? Res(0x20012) : c.stars;
    EXPECT_EQ(Description(p.get()), want) << c.rating;
    bool logged = false;
    for (const std::string& r : Logged())
      if (r.find("Bogus StarRating " + std::to_string(c.rating) + " (object") != std::string::npos) logged = true;
    EXPECT_EQ(logged, c.logged) << c.rating;
  }
}

TEST_F(ShowingText, PlaceholdersForKindsAndUnusablePrograms) {
  ref<DbProgram> p = Program("News");
  p->SetDescription(Text("Daily news."));
  EXPECT_EQ(Description(p.get()), "Daily news. ");
  // This kind overrides the program's own description, and a null program gives the same
  // placeholder.
  EXPECT_EQ(Description(p.get(), nullptr, false, false, false, false, kUiKindNoProgram), Res(0x20012));
  EXPECT_EQ(Description(nullptr), Res(0x20012));
  EXPECT_EQ(Description(p.get(), nullptr, false, false, false, false, kUiKindPaid), "Daily news. ");

  ref<ZelString> title;
  ASSERT_EQ(GetProgramTitleTextNoRetry(&title, pool, p.get(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(Str(title), "News");
  // Both paid kinds put the prefix in front of the title, but the paid kind left the description
  // above unchanged.
  ASSERT_EQ(GetProgramTitleTextNoRetry(&title, pool, p.get(), nullptr, kUiKindPaidToo, nullptr), 0);
  EXPECT_EQ(Str(title), "Paid program: News");
  ASSERT_EQ(GetProgramTitleTextNoRetry(&title, pool, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(Str(title), Res(0x20076));

  // From here on the stored title and description count for nothing, and placeholders replace
  // them. The paid prefix is still added, in front of the placeholder title.
  p->SetBitsFlag0();  // rubbish
  EXPECT_EQ(Description(p.get()), Res(0x20012));
  EXPECT_EQ(Description(p.get(), nullptr, false, false, false, false, kUiKindPaid), Res(0x20012));
  ASSERT_EQ(GetProgramTitleTextNoRetry(&title, pool, p.get(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(Str(title), Res(0x20014));
  ASSERT_EQ(GetProgramTitleTextNoRetry(&title, pool, p.get(), nullptr, kUiKindPaid, nullptr), 0);
  EXPECT_EQ(Str(title), "Paid program: " + Res(0x20014));
  // For the same program this function answers with 0x20076, the text a null program's title gets,
  // while GetProgramTitleTextNoRetry gave 0x20014.
  ShowingTitleToString(&title, pool, p.get(), true, false, false);
  EXPECT_EQ(Str(title), Res(0x20076));
}

TEST_F(ShowingText, AdvisoriesRatingsAndContentBits) {
  ref<DbProgram> p = Program("Show");
  // Added as 9, 4, 0 but printed as 0, 4, 9, so the output does not follow the order of adding.
  p->AddAdvisory(9);  // "Violence"
  p->AddAdvisory(4);  // "Language"
  p->AddAdvisory(0);  // "Adult situations"
  ref<DbShowing> s = Showing();
  s->SetBits(0x80000 | 0x20000 | 1 | (1 << 2));  // D and V letters; CC and Repeat
  ref<ZelString> text = Text("x");
  // The return value is the number of entries appended: the three advisories of the program in the
  // long form here, the two letters of the showing in the short form below.
  EXPECT_EQ(AppendAdvisoriesOntoString(pool, text.get(), p.get(), s.get(), false, false), 3);
  EXPECT_EQ(Str(text), "x (Adult situations, Language, Violence)");
  text = Text("");
  EXPECT_EQ(AppendAdvisoriesOntoString(pool, text.get(), p.get(), s.get(), true, false), 2);
  EXPECT_EQ(Str(text), "-DV");

  ref<ZelString> rating;
  s->SetTvRating(4);
  GetRatingText(&rating, pool, p.get(), s.get(), false, false, false);
  EXPECT_EQ(Str(rating), "PG-DV.");
  // An unknown rating is treated as none, and the letters D and V that followed "PG" go with it
  // although the showing's bits are still set.
  s->SetTvRating(9);  // counts as 0: no letters either
  GetRatingText(&rating, pool, p.get(), s.get(), true, false, false);
  EXPECT_EQ(Str(rating), Res(0xD0018));
  GetRatingText(&rating, pool, p.get(), s.get(), false, true, true);
  EXPECT_EQ(Str(rating), Res(0xD001F) + ". (adult situations, language, violence)");
  // The program's film rating now wins over the showing's rating, which is still the unknown 9.
  p->SetMpaaRating(4);
  GetRatingText(&rating, pool, p.get(), s.get(), true, false, false);
  EXPECT_EQ(Str(rating), "Rated R ");

  p->SetDescription(Text("Plot."));
  // The two spaces are intended: the description ends with one of its own and the advisory list
  // begins with one.
  EXPECT_EQ(Description(p.get(), s.get(), true, true),
            "Plot.  (adult situations, language, violence) (closed captioned, repeat)");
}

// The actions screen's letters, the details page and the lock screens name
// each advisory bit alike (0x10000 is S, not the first letter D).
TEST_F(ShowingText, AdvisoryLettersNameTheirBits) {
  const struct {
    int32_t bit;
    const char* letter;
  } cases[] = {{0x10000, "S"}, {0x20000, "V"}, {0x40000, "L"}, {0x80000, "D"}, {0x100000, "FV"}};
  ref<DbProgram> p = Program("Show");
  ref<DbShowing> s = Showing();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    s->SetBits(c.bit);
    // Both values of the last argument must give the same letter, since the short form does not
    // depend on it.
    for (bool second : {false, true}) {
      ref<ZelString> text = Text("");
      EXPECT_EQ(AppendAdvisoriesOntoString(pool, text.get(), p.get(), s.get(), true, second), 1);
      EXPECT_EQ(Str(text), std::string("-") + c.letter);
    }
    // The same bit is looked up through its resource as well, so the appended letter and the
    // resource text cannot drift apart unnoticed.
    EXPECT_EQ(Res(AdvisoryNameId(c.bit, false)), c.letter);
  }
  // The letters come out as D, L, S, from the highest bit to the lowest: 0x80000, 0x40000,
  // 0x10000.
  s->SetBits(0x80000 | 0x40000 | 0x10000);
  s->SetTvRating(5);
  ref<ZelString> rating;
  GetRatingText(&rating, pool, p.get(), s.get(), false, false, false);
  EXPECT_EQ(Str(rating), "14-DLS.");
}

// A leading article moves behind the title only when a space and another word follow, so "Theater"
// and "THE" stay as they are. "The" is matched in any case and keeps its spelling, but "A" only as
// a capital: "a team" is left alone.
TEST_F(ShowingText, TitlesAndSortForms) {
  struct Case {
    const char* title;
    const char* sorted;
  } cases[] = {
      {"The Wire", "Wire, The"}, {"tHe wire", "wire, tHe"}, {"A Team", "Team, A"},
      {"a team", "a team"},      {"Theater", "Theater"},    {"THE", "THE"},
      {"", ""},
  };
  for (const Case& c : cases) {
    ref<ZelString> out;
    MakeSortTitle(&out, pool, Text(c.title).get());
    EXPECT_EQ(Str(out), c.sorted);
  }
  ref<DbProgram> p = Program("The Wire");
  p->SetEpisodeTitle(Text("Pilot"));
  ref<ZelString> out;
  ShowingTitleToString(&out, pool, p.get(), true, true, false);
  EXPECT_EQ(Str(out), "Wire, The: \"Pilot\"");
  // An empty title is replaced by the same text that stands in for the title of a program with
  // flag 0 set.
  ShowingTitleToString(&out, pool, Program("").get(), true, false, false);
  EXPECT_EQ(Str(out), Res(0x20014));
}

TEST(ShowingTextPlain, CreditNamesAreCutToTheirBuffers) {
  EXPECT_STREQ(GetCreditName("Doe|John"), "John Doe");
  EXPECT_STREQ(GetCreditName("Cher|"), "Cher");
  EXPECT_STREQ(GetCreditName("|Prince"), "Prince");
  EXPECT_STREQ(GetCreditName("Plain"), "Plain");
  std::string longName(80, 'x');
  EXPECT_EQ(std::string(GetCreditName(longName.c_str())), std::string(63, 'x'));
  // The result holds at most 63 characters. The last name keeps its 40 and the space takes one,
  // which leaves 22 for the first name.
  std::string split = std::string(40, 'l') + "|" + std::string(40, 'f');
  EXPECT_EQ(std::string(GetCreditName(split.c_str())), std::string(22, 'f') + " " + std::string(40, 'l'));
}

TEST_F(ShowingText, ChannelNumbers) {
  struct Case {
    int32_t number;
    const char* text;
  } cases[] = {
      {-1, "???"},
      {7, "7"},
      {0x10007, "7"},
      {static_cast<int32_t>(0x80010002u), "2-1"},
      {static_cast<int32_t>(0xFFFF0005u), "5-32767"},
  };
  for (const Case& c : cases) EXPECT_STREQ(ChannelNumberToString(c.number), c.text);
  ref<ZelString> out;
  GetChannelNumberAndCallSign(&out, pool, nullptr);
  EXPECT_EQ(Str(out), Res(0x2003D));
}

}  // namespace

#include "db/core/dbdatabase.h"
#include "db/schema/dbclipplaylist.h"
#include "db/schema/dbshowcaseitem.h"

namespace {

struct ShowcaseText : uitest::UiVolume {
  // A stored ShowcaseItem with the name (null: none) and a ClipPlayList
  // with the clip name (null: no list).
  DbObjId Item(const char* name, const char* clip, const char* description = nullptr) {
    uint32_t fsid = Make(DbShowcaseItemBaseData::kTypeCode, [&](DbObject* o) {
      if (name) o->SetStringUtf8(DbShowcaseItemBaseData::kAttrName, name);
      if (description) o->SetStringUtf8(DbShowcaseItemBaseData::kAttrDescription, description);
      if (clip) {
        // The list is a subobject stored inside the item. It always gets a description, so a test
        // can see when the item falls back to it.
        ref<DbObject> list;
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, DbClipPlayListBaseData::kTypeCode, o, &list), 0);
        list->SetStringUtf8(DbClipPlayListBaseData::kAttrName, clip);
        list->SetStringUtf8(DbClipPlayListBaseData::kAttrDescription, "Clip notes");
        o->SetObject(DbShowcaseItemBaseData::kAttrClipPlayList, list);
      }
    });
    EXPECT_NE(fsid, 0u);
    return DbObjId{fsid, -1};
  }
  // Fetches the item and builds its title inside one job. If the fetch fails, text stays null; out
  // is written either way, so the caller can check it along with the status.
  ZelStatus Title(DbObjId id, bool withClip, std::string* out) {
    return Job([&]() -> ZelStatus {
      ref<DbShowcaseItem> item;
      ZelStatus s = DbShowcaseItem::Fetch(id, &item);
      ref<ZelString> text;
      if (s == kZelOk) s = GetShowcaseItemTitleNoRetry(pool, item.get(), &text, withClip);
      *out = Str(text);
      return s;
    });
  }
  ZelStatus Description(DbObjId id, std::string* out) {
    return Job([&]() -> ZelStatus {
      ref<DbShowcaseItem> item;
      ZelStatus s = DbShowcaseItem::Fetch(id, &item);
      ref<ZelString> text;
      if (s == kZelOk) s = GetShowcaseItemDescriptionNoRetry(pool, item.get(), &text);
      *out = Str(text);
      return s;
    });
  }
};

// The item's own name comes first, and the clip list's name is joined to it with a colon only when
// withClip is set. Without a name of its own the item takes the list's name even if withClip is
// false. With neither, the status is 0x30020.
TEST_F(ShowcaseText, TitlesWithAndWithoutTheClipList) {
  struct Case {
    const char* name;
    const char* clip;
    bool withClip;
    ZelStatus status;
    const char* title;
  } cases[] = {
      {nullptr, nullptr, true, 0x30020, "<null>"},
      {"Promo", "Trailer", true, 0, "Promo:Trailer"},
      {"Promo", "Trailer", false, 0, "Promo"},
      {"Promo", nullptr, true, 0, "Promo"},
      {nullptr, "Trailer", false, 0, "Trailer"},
  };
  for (const Case& c : cases) {
    std::string title;
    EXPECT_EQ(Title(Item(c.name, c.clip), c.withClip, &title), c.status);
    EXPECT_EQ(title, c.title);
  }
  std::string text;
  EXPECT_EQ(Description(Item("Promo", "Trailer", "Own notes"), &text), 0);
  EXPECT_EQ(text, "Own notes");
  // No description of its own, so the list's is used; in the last call there is no list either,
  // and the status says so.
  EXPECT_EQ(Description(Item("Promo", "Trailer"), &text), 0);
  EXPECT_EQ(text, "Clip notes");
  EXPECT_EQ(Description(Item("Promo", nullptr), &text), 0x30020);
}

}  // namespace

#include "db/schema/dbpackage.h"
#include "db/schema/dbpackageitem.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbstation.h"
#include "pvr/scheduler/seriespass.h"

namespace {

// Far past every clock the tests run under; day 0 has long expired.
constexpr int32_t kLater = 24000;

struct ShowcaseSummary : uitest::UiVolume {
  DbObjId Stored(uint16_t type, const std::function<void(DbObject*)>& fill) {
    uint32_t fsid = Make(type, [&](DbObject* o) { fill(o); });
    EXPECT_NE(fsid, 0u);
    return DbObjId{fsid, -1};
  }
  // Opens the target to link it, so the target must have been stored before the object that points
  // at it. It returns void because ASSERT_EQ can only be used in such a function.
  static void Link(DbObject* o, DbAttrId attr, DbObjId target) {
    ref<DbObject> t;
    ASSERT_EQ(DbDatabase::OpenObjectByObjId(pool, target, &t), 0);
    o->SetObject(attr, t.get());
  }
  DbObjId Program(const char* title) {
    return Stored(DbProgramBaseData::kTypeCode,
                  [&](DbObject* o) { o->SetStringUtf8(DbProgramBaseData::kAttrTitle, title); });
  }
  // A package whose items point at program, each expiring on its day.
  DbObjId Package(const char* name, DbObjId program, std::vector<int32_t> expiries) {
    return Stored(DbPackageBaseData::kTypeCode, [&](DbObject* o) {
      o->SetStringUtf8(DbPackageBaseData::kAttrName, name);
      // One package item for each day given, all pointing at the same program, so only the expiry
      // decides how many of them count.
      for (int32_t day : expiries) {
        ref<DbObject> item;
        ASSERT_EQ(DbDatabase::CreateSubobject(pool, DbPackageItemBaseData::kTypeCode, o, &item), 0);
        Link(item.get(), DbPackageItemBaseData::kAttrProgram, program);
        item->SetInt(DbPackageItemBaseData::kAttrExpirationDate, day);
        o->AddObject(DbPackageBaseData::kAttrItem, item);
      }
    });
  }
  // The order of the fields matters, since the table of cases fills them by position: status,
  // available, items, title.
  struct Summary {
    ZelStatus status;
    int32_t available;
    int32_t items;
    std::string title;
  };
  Summary Of(DbObjId item, bool withClip = false) {
    // Starts with all numbers at 0, so an output the call does not write reads as "not available,
    // no items".
    Summary r{};
    ref<ZelString> title;
    r.status = GetShowcaseItemSummary(pool, item, withClip, &r.available, &r.items, &title);
    r.title = Str(title);
    return r;
  }
};

TEST_F(ShowcaseSummary, AvailabilityPackageCountAndTitle) {
  DbObjId program = Program("Nova");
  // Two of the three items expire far in the future and one on day 0, so the package counts 2.
  DbObjId package = Package("Science week", program, {kLater, 0, kLater});
  auto item = [&](const char* name, int32_t expiry, DbObjId target, DbAttrId attr) {
    return Stored(DbShowcaseItemBaseData::kTypeCode, [&](DbObject* o) {
      if (name) o->SetStringUtf8(DbShowcaseItemBaseData::kAttrName, name);
      o->SetInt(DbShowcaseItemBaseData::kAttrExpirationDate, expiry);
      // An attribute of 0 means the item is linked to nothing, which is the case that ends in
      // status 0x30020.
      if (attr) Link(o, attr, target);
    });
  };
  struct Case {
    const char* what;
    DbObjId item;
    Summary want;
  } cases[] = {
      {"package item: two of its three items live", item(nullptr, kLater, package, DbShowcaseItemBaseData::kAttrPackage),
       {0, 1, 2, "Science week"}},
      {"program item", item("Tonight", kLater, program, DbShowcaseItemBaseData::kAttrProgram), {0, 1, 0, "Tonight"}},
      {"expired program item", item(nullptr, 0, program, DbShowcaseItemBaseData::kAttrProgram), {0, 0, 0, "Nova"}},
      {"nothing behind it", item(nullptr, kLater, DbNullObjId, 0), {0x30020, 0, 0, "<null>"}},
  };
  for (const Case& c : cases) {
    Summary got = Of(c.item);
    EXPECT_EQ(got.status, c.want.status) << c.what;
    EXPECT_EQ(got.available, c.want.available) << c.what;
    EXPECT_EQ(got.items, c.want.items) << c.what;
    // The title is the item's own name if it has one ("Tonight"), otherwise that of the package or
    // program it points at. An expired item still gets its title.
    EXPECT_EQ(got.title, c.want.title) << c.what;
  }
  // Something that is no item at all.
  Summary got = Of(program);
  // A program's id is a valid object but not a showcase item, so the call must fail and not read
  // it as one.
  EXPECT_NE(got.status, 0);
  EXPECT_EQ(got.available, 0);
}

TEST_F(ShowcaseSummary, ProgramSourceTitleWithItsStation) {
  DbObjId series = Stored(DbSeriesBaseData::kTypeCode,
                          [&](DbObject* o) { o->SetStringUtf8(DbSeriesBaseData::kAttrTitle, "The Wire"); });
  DbObjId station = Stored(DbStationBaseData::kTypeCode,
                           [&](DbObject* o) { o->SetStringUtf8(DbStationBaseData::kAttrName, "HBO East"); });
  std::string onStation = Res(0x20056);
  // The resource is a pattern with one %s for the station. Filling it in here keeps the test
  // independent of the wording around the name.
  onStation.replace(onStation.find("%s"), 2, "HBO East");
  struct Case {
    DbObjId series, station;
    bool sortForm;
    bool ok;
    std::string title;
  } cases[] = {
      {series, station, false, true, "The Wire" + onStation},
      {series, station, true, true, "Wire, The" + onStation},
      {series, DbNullObjId, true, true, "Wire, The"},
      {DbNullObjId, station, false, false, ""},
  };
  // The sort form turns only the series title round; the station part is added after that and
  // stays as it is. A station without a series is not enough for a title and fails.
  for (const Case& c : cases) {
    ref<TvEpisodia> pass;
    TvEpisodia::Create(pool, 100, 5000, 0, 0, c.series, c.station, &pass);
    ref<ZelString> out;
    ZelStatus s = GetProgramSourceTitle(pool, pass.get(), c.sortForm, &out);
    EXPECT_EQ(s == kZelOk, c.ok) << c.title;
    EXPECT_EQ(Str(out), c.title);
  }
  ref<ZelString> out;
  EXPECT_NE(GetProgramSourceTitle(pool, nullptr, false, &out), 0);
  // A failure gives an empty string here, where a failed showcase title reads as "<null>".
  EXPECT_EQ(Str(out), "");
}

}  // namespace
