// Theme searches over word-index files written here and real Program
// objects: tokenising, set logic of all-of and any-of terms, common words
// checked against the text, title-only themes, and the theme's time window.
#include "db/query/keywordquery.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/cache/dbglobals.h"
#include "db/query/tvdbcomplexqueryshowings.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbtheme.h"
#include "db/schema/tests/schemafixture.h"
#include "mfs/fsfile.h"
#include "mfs/nmpath.h"

namespace {

using Index = std::map<std::string, std::vector<uint32_t>>;

// Programs and index files are written independently of each other, so a test can list an id under
// a word its text lacks and see whether the index or the text decided.
struct KeywordQueryTest : schematest::SchemaVolume {
  // A Program with title, description and "Last|First" actors.
  static uint32_t Program(const char* title, const char* description, std::vector<const char*> actors = {},
                          std::vector<int32_t> genres = {}) {
    return Make(DbProgramBaseData::kTypeCode, [&](DbObject* o) {
      o->AddStringUtf8(DbProgramBaseData::kAttrTitle, title);
      o->AddStringUtf8(DbProgramBaseData::kAttrDescription, description);
      for (const char* a : actors) o->AddStringUtf8(DbProgramBaseData::kAttrActor, a);
      for (int32_t g : genres) o->AddInt(DbProgramBaseData::kAttrGenre, g);
    });
  }
  // "/GuideIndexV2/<name>": one "KEY\tids" line per key, in key order.
  static void WriteIndex(const char* name, const Index& index) {
    // The leading newline puts one before the first key as well as the others. RED with ids 0x1a
    // and 0x2b gives "\nRED\t1a 2b\n". The map supplies the key order, while ids keep the order
    // the caller gave.
    std::string text = "\n";
    for (const auto& [key, ids] : index) {
      text += key + "\t";
      for (size_t i = 0; i < ids.size(); i++) {
        char hex[16];
        snprintf(hex, sizeof hex, i ? " %x" : "%x", ids[i]);
        text += hex;
      }
      text += "\n";
    }
    std::string path = std::string("/GuideIndexV2/") + name;
    ASSERT_EQ(Tx([&]() -> ZelStatus {
                uint32_t fsid = 0;
                ZelStatus s = FsFile::Put(TmTransaction::Current(), text.data(), static_cast<uint32_t>(text.size()),
                                          &fsid);
                if (s) return s;
                return NmPath::LinkMakingDirectories(pool, path.c_str(), fsid);
              }),
              0);
  }
  // n keys "<prefix>0000".. each listing ids: a prefix lookup of it is too common.
  static void AddCommon(Index* index, const std::string& prefix, int n, std::vector<uint32_t> ids) {
    // With n = kMaxKeys + 1 the prefix matches one key more than the limit, which is what makes a
    // term such as "wa*" too common.
    for (int i = 0; i < n; i++) {
      char key[32];
      snprintf(key, sizeof key, "%s%04d", prefix.c_str(), i);
      (*index)[key] = ids;
    }
  }
  static std::set<uint32_t> Run(KeywordQuery* q, ZelStatus* status = nullptr) {
    DbIdList out(pool);
    ZelStatus s = q->SearchRetried(&out);
    if (status) *status = s;
    // A caller that passes status judges the result itself; otherwise an error fails the test
    // here.
    EXPECT_TRUE(status || s == 0) << std::hex << s;
    std::set<uint32_t> ids;
    for (int32_t i = 0; i < out.Count(); i++) {
      // Checked on the list before the insert, since the set would hide both duplicates and a
      // wrong order.
      EXPECT_TRUE(i == 0 || out.GetAt(i - 1).idFile < out.GetAt(i).idFile) << "ascending, unique";
      ids.insert(out.GetAt(i).idFile);
    }
    return ids;
  }
  static ref<KeywordQuery> Query() { return new (pool) KeywordQuery(pool); }
  // A null list and an empty one both come out as an empty vector, so a test that cares about the
  // difference must check the pointer itself.
  static std::vector<std::string> Strings(const ref<ZelStringList>& list) {
    std::vector<std::string> v;
    for (int32_t i = 0; list && i < list->Count(); i++) {
      ref<ZelString> s;
      list->Index(&s, i);
      v.push_back(s->Utf8());
    }
    return v;
  }
};

// Words from inside quotes appear twice, singly in the word list with flag 1 and joined in the
// phrase list. Loose words carry flag 0. The flags run parallel to the words, so the two counts
// must agree.
TEST_F(KeywordQueryTest, KeywordPhrasesSplitIntoWordsAndQuotedPhrases) {
  struct Case {
    const char* text;
    std::vector<std::string> words;
    std::vector<uint32_t> flags;
    std::vector<std::string> phrases;
  } cases[] = {
      {"big red", {"big", "red"}, {0, 0}, {}},
      {"\"big red\"", {"big", "red"}, {1, 1}, {"big red"}},
      {"x\"big red\" dog", {"big", "red", "dog"}, {1, 1, 0}, {"big red"}},  // x dropped
      {"\"big red", {"big", "red"}, {1, 1}, {"big red"}},                   // unterminated
      {"st**r ***", {"st*r"}, {0}, {}},                                   // runs squeezed, "*" dropped
      {"** \"\"", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ref<KeywordQuery> q = Query();
    q->AddKeywordPhrase(Text(c.text).get(), kKeywordAllOf);
    EXPECT_EQ(Strings(q->pWordsM), c.words);
    std::vector<uint32_t> flags;
    for (int32_t i = 0; i < q->wordFlagsM.Count(); i++) flags.push_back(q->wordFlagsM.Get(i));
    EXPECT_EQ(flags, c.flags);
    EXPECT_EQ(Strings(q->pPhrasesM), c.phrases);
    if (c.words.empty()) {
      // Input that yields no word must leave the list uncreated, which the comparison through
      // Strings above cannot show.
      EXPECT_FALSE(q->pWordsM);
    }
  }
}

TEST_F(KeywordQueryTest, ThemeTermsFollowTheirOperators) {
  ref<DbTheme> theme;
  DbTheme::NewDetached(&theme, pool);
  const char* actors[] = {"Wayne, John", "Ford, Harrison", "Kept, Only", "Bad, Op"};
  // Each operator belongs to the actor at the same position. 1 lands in pActorsM, 2 in
  // pAnyActorsM, 3 in pStoredActorsM, and 7 in none of them.
  int32_t ops[] = {1, 2, 3, 7};
  for (int i = 0; i < 4; i++) {
    theme->AddActor(Text(actors[i]).get());
    theme->AddActorOp(ops[i]);
  }
  theme->AddDirector(Text("Lean, David").get());  // no operator value: dropped
  theme->AddKeywordPhrase(Text("horse \"open range\"").get());
  theme->AddKeywordPhraseOp(1);
  for (int32_t g : {7, 0, 12, 0}) theme->AddGenreFilterPath(g);
  ref<KeywordQuery> made = new (pool) KeywordQuery(pool, theme.get());
  KeywordQuery& q = *made;
  EXPECT_EQ(Strings(q.pActorsM), std::vector<std::string>{"Wayne, John"});
  EXPECT_EQ(Strings(q.pAnyActorsM), std::vector<std::string>{"Ford, Harrison"});
  EXPECT_EQ(Strings(q.pStoredActorsM), std::vector<std::string>{"Kept, Only"});
  EXPECT_FALSE(q.pDirectorsM);
  EXPECT_EQ(Strings(q.pWordsM), (std::vector<std::string>{"horse", "open", "range"}));
  ASSERT_EQ(q.genresM.Count(), 2);  // the final 0 and the inner 0 are dropped
  EXPECT_EQ(q.genresM.Get(1), 12u);
  // Argument 0 clears the all-of terms, and the flags must go with their words to stay parallel.
  // Any-of actors and genres survive it; the genres go when the argument is 1.
  q.ClearTerms(0);
  EXPECT_FALSE(q.pActorsM);
  EXPECT_FALSE(q.pWordsM);
  EXPECT_EQ(q.wordFlagsM.Count(), 0);
  EXPECT_EQ(Strings(q.pAnyActorsM).size(), 1u);
  EXPECT_EQ(q.genresM.Count(), 2);
  q.ClearTerms(1);
  EXPECT_EQ(q.genresM.Count(), 0);
}

// Three programs chosen so that text and fields tell them apart: red has "big red" side by side in
// its description, while top has "Big" in the title and "red" in the description. Red and blue
// share genre 5.
struct GuideSearch : KeywordQueryTest {
  void SetUp() override {
    KeywordQueryTest::SetUp();
    red = Program("Red Planet", "a wanderer on a big red world", {"Wayne|John"}, {5});
    top = Program("Big Top", "red circus tents", {}, {6});
    blue = Program("Blue", "a wide sea", {"Ford|Harrison"}, {5});
  }
  // Writes all four index files even when a test fills just one. An omitted index becomes a lone
  // newline, so its lookup finds no key instead of failing on a missing name.
  void WriteAll(Index keyword, Index title = {}, Index actor = {}, Index director = {}) {
    WriteIndex("Actor", actor);
    WriteIndex("Director", director);
    WriteIndex("TitleKeyword", title);
    WriteIndex("Keyword", keyword);
  }
  uint32_t red = 0, top = 0, blue = 0;
};

TEST_F(GuideSearch, WordsPhrasesAndGenres) {
  // BIG and RED list the same two programs, so a difference between the first three cases comes
  // from the phrase or genre check on the program. "red sea" intersects {red, top} with {blue} and
  // ends empty.
  WriteAll({{"BIG", {red, top}}, {"RED", {red, top}}, {"SEA", {blue}}, {"WORLD", {red}}});
  struct Case {
    const char* phrase;
    std::vector<int32_t> genres;
    std::set<uint32_t> want;
  } cases[] = {
      {"big red", {}, {red, top}},
      {"\"big red\"", {}, {red}},      // the phrase holds in red's description only
      {"big red", {6}, {top}},         // genres checked on the program
      {"red sea", {}, {}},
      {"wor*", {}, {red}},             // prefix lookup
      {"big ghost", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    ref<KeywordQuery> q = Query();
    q->AddKeywordPhrase(Text(c.phrase).get(), kKeywordAllOf);
    for (int32_t g : c.genres) q->AddGenre(g);
    EXPECT_EQ(Run(q.get()), c.want);
  }
  // A query without terms succeeds with an empty result; it does not return the whole guide.
  EXPECT_EQ(Run(Query().get()), std::set<uint32_t>{}) << "nothing to search";
}

TEST_F(GuideSearch, DirectorWithoutHitsEmptiesTheResult) {
  WriteAll({{"RED", {red, top}}}, {}, {}, {{"LEAN, DAVID", {blue}}});
  ref<KeywordQuery> q = Query();
  // The director finds nothing while "red" finds two programs. Treating the empty set as no
  // condition would return both.
  q->AddDirector(Text("Nobody").get(), kKeywordAllOf);
  q->AddKeywordPhrase(Text("red").get(), kKeywordAllOf);
  EXPECT_EQ(Run(q.get()), std::set<uint32_t>{});
  // Here the director does have a hit, {blue}, but it shares nothing with {red, top}.
  ref<KeywordQuery> lean = Query();
  lean->AddDirector(Text("Lean, David").get(), kKeywordAllOf);
  lean->AddKeywordPhrase(Text("red").get(), kKeywordAllOf);
  EXPECT_EQ(Run(lean.get()), std::set<uint32_t>{}) << "disjoint director and words";
}

TEST_F(GuideSearch, ActorsMatchTheIndexOrTheirNameInText) {
  // Created before the index is written, because the index needs its id. The program has no actor
  // attribute, so it can be found just through its text.
  uint32_t talk = Program("Talk", "tonight: john wayne remembered");
  WriteAll({{"JOHN", {talk}}, {"WAYNE", {talk}}}, {}, {{"WAYNE, JOHN", {red}}});
  ref<KeywordQuery> q = Query();
  q->AddActor(Text("Wayne, John").get(), kKeywordAllOf);
  // The actor index gives red. JOHN and WAYNE in the keyword index give talk, whose text has the
  // name as "john wayne", and the two results are united.
  EXPECT_EQ(Run(q.get()), (std::set<uint32_t>{red, talk}));
}

TEST_F(GuideSearch, AnyOfTermsUniteTheirSeparateResults) {
  WriteAll({{"RED", {red, top}}, {"SEA", {blue}}, {"CIRCUS", {top}}}, {}, {{"FORD, HARRISON", {blue}}});
  ref<KeywordQuery> q = Query();
  q->AddKeywordPhrase(Text("sea").get(), kKeywordAnyOf);
  q->AddKeywordPhrase(Text("circus").get(), kKeywordAnyOf);
  q->AddKeywordPhrase(Text("ghost").get(), kKeywordAnyOf);  // adds nothing
  EXPECT_EQ(Run(q.get()), (std::set<uint32_t>{blue, top}));
  // The same query object runs twice, so a search that used up or rewrote its any-of terms would
  // show here.
  EXPECT_EQ(Run(q.get()), (std::set<uint32_t>{blue, top})) << "terms unchanged by a search";
  EXPECT_EQ(q->pWordsM, nullptr);

  // With an all-of word the any-of results are narrowed to its hits.
  q->AddKeywordPhrase(Text("red").get(), kKeywordAllOf);
  // The any-of union {blue, top} meets {red, top} from the all-of word, which leaves top.
  EXPECT_EQ(Run(q.get()), std::set<uint32_t>{top});
  // A term that matches nothing must not stand for the base set.
  ref<KeywordQuery> none = Query();
  none->AddKeywordPhrase(Text("red").get(), kKeywordAllOf);
  // The all-of word alone would give {red, top}. The any-of side is empty but was asked for, so
  // the intersection is empty too.
  none->AddActor(Text("Nobody").get(), kKeywordAnyOf);
  EXPECT_EQ(Run(none.get()), std::set<uint32_t>{});
}

TEST_F(GuideSearch, CommonWordsAreCheckedInTheText) {
  Index keyword{{"RED", {red, top}}};
  AddCommon(&keyword, "WA", KeywordQuery::kMaxKeys + 1, {red, top});  // "wa*": too common
  AddCommon(&keyword, "TE", KeywordQuery::kMaxKeys + 1, {top, blue});
  WriteAll(keyword);
  // The second word decides; the first is looked for in the programs.
  ref<KeywordQuery> q = Query();
  q->AddKeywordPhrase(Text("wa* red").get(), kKeywordAllOf);
  // RED supplies {red, top}, then "wa*" is looked for in their text. "wanderer" and "wide world"
  // belong to different programs, and top has no word starting with "wa", so it drops out although
  // the index lists it there.
  EXPECT_EQ(Run(q.get()), std::set<uint32_t>{red});
  EXPECT_EQ(Strings(q->pDeferredM), std::vector<std::string>{"wa*"});
  // Every word common: the partial hits intersect, nothing is deferred.
  ref<KeywordQuery> both = Query();
  both->AddKeywordPhrase(Text("wa* te*").get(), kKeywordAllOf);
  // {red, top} and {top, blue} meet in top. Its text has no "wa" word, which shows that the index
  // hits decide when no rarer word is present.
  EXPECT_EQ(Run(both.get()), std::set<uint32_t>{top});
  EXPECT_TRUE(Strings(both->pDeferredM).empty());
}

TEST_F(GuideSearch, DisjointCommonWordsAreNotRefilledByALaterOne) {
  Index keyword;
  AddCommon(&keyword, "WA", KeywordQuery::kMaxKeys + 1, {red});
  AddCommon(&keyword, "BL", KeywordQuery::kMaxKeys + 1, {blue});
  AddCommon(&keyword, "TE", KeywordQuery::kMaxKeys + 1, {top});
  WriteAll(keyword);
  ref<KeywordQuery> q = Query();
  // The first two words leave {red} and {blue}, which is already empty. An empty set must stay
  // distinct from "no candidates yet", or the third word would start afresh and return top.
  q->AddKeywordPhrase(Text("wa* bl* te*").get(), kKeywordAllOf);
  EXPECT_EQ(Run(q.get()), std::set<uint32_t>{});
}

TEST_F(GuideSearch, TitleOnlyNeverReadsTheKeywordIndexOrTheDescription) {
  WriteAll({{"CIRCUS", {top}}, {"RED", {red, top}}}, {{"RED", {red}}, {"BIG", {top}}});
  // CIRCUS is in the keyword index but not in the title index, so a hit here would mean the wrong
  // index was read. The unrestricted query below proves the word can be found.
  ref<KeywordQuery> q = Query();
  q->SetTitleOnly(1);
  q->AddKeywordPhrase(Text("circus").get(), kKeywordAllOf);
  EXPECT_EQ(Run(q.get()), std::set<uint32_t>{});
  ref<KeywordQuery> all = Query();
  all->AddKeywordPhrase(Text("circus").get(), kKeywordAllOf);
  EXPECT_EQ(Run(all.get()), std::set<uint32_t>{top});
  // "big red" as a phrase: red's title holds only "red", its description both.
  ref<KeywordQuery> phrase = Query();
  phrase->SetTitleOnly(1);
  phrase->AddKeywordPhrase(Text("\"big red\"").get(), kKeywordAllOf);
  // The title index lists BIG for top and RED for red, so no program has both words in its title.
  EXPECT_EQ(Run(phrase.get()), std::set<uint32_t>{});
}

TEST_F(GuideSearch, DeletedProgramsAreDropped) {
  // No program is made with id 0x7fff0, so it plays the part of one deleted after the index was
  // written.
  WriteAll({{"RED", {red, 0x7fff0}}});
  ref<KeywordQuery> q = Query();
  q->AddKeywordPhrase(Text("red").get(), kKeywordAllOf);
  q->AddGenre(5);  // makes the candidates be opened
  // Red has genre 5 and stays. Run was given no status pointer, so the unopenable id must be
  // skipped without the search returning an error.
  EXPECT_EQ(Run(q.get()), std::set<uint32_t>{red});
}

TEST_F(KeywordQueryTest, WithoutTheKeywordIndexTheSearchFails) {
  ref<KeywordQuery> q = Query();
  q->AddKeywordPhrase(Text("red").get(), kKeywordAllOf);
  // No index file exists in this test. Passing status keeps Run from failing on the error that is
  // expected.
  ZelStatus status = 0;
  Run(q.get(), &status);
  EXPECT_EQ(status, errNmNameNotFound);
}

TEST_F(KeywordQueryTest, WindowDaysAndTimeOfDay) {
  // Showings carry UTC and the theme local time, so the offset moves a showing by hours and can
  // move it to the previous weekday.
  DbSetCachedTimeZoneOffset(-18000);  // five hours behind
  DbSetCachedDaylightSaving(0);
  ref<DbTheme> theme;
  DbTheme::NewDetached(&theme, pool);
  theme->SetStartTimeLocal(20 * 3600);
  theme->SetDuration(2 * 3600);
  // Each day sets the bit of its number, so 1, 3 and 5 make the mask 2 + 8 + 32 = 42. Monday is 1.
  for (int32_t d : {1, 3, 64 + 5}) theme->AddDayOfWeekLocal(d);  // 69 & 0x3f is 5
  theme->AddDayOfWeekLocal(40);                                   // sets nothing
  ref<TvDbComplexQueryShowings> made = new (pool) TvDbComplexQueryShowings(pool, theme.get());
  TvDbComplexQueryShowings& q = *made;
  ASSERT_EQ(q.windowM, 1);
  EXPECT_EQ(q.dayMaskM, (1u << 1) | (1u << 3) | (1u << 5));
  // Day 0 is Thursday 1 January 1970; day 4 a Monday.
  struct Case {
    int32_t date, time, duration;
    // The first case traced: day 5 at 3600 is 435600 seconds, less 18000 is 417600, which is day 4
    // at 72000, Monday 20:00. The window runs from 20:00 to 22:00 local.
    int32_t in;
  } cases[] = {
      {5, 1 * 3600, 3600, 1},    // Tuesday 01:00 UTC: Monday 20:00 local
      {5, 4 * 3600, 3600, 0},    // Monday 23:00 local, after the window
      {5, 0, 3600, 1},           // Monday 19:00 to 20:00: ending at the start still counts
      {4, 22 * 3600, 3600, 0},   // Monday 17:00 local
      {6, 2 * 3600, 1800, 0},    // Tuesday 21:00 local: Tuesday not in the mask
      {7, 2 * 3600, 1800, 1},    // Wednesday 21:00 local
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date << " " << c.time);
    ref<DbShowing> showing;
    DbShowing::NewDetached(&showing, pool, c.date, c.duration, c.time);
    // Both the weekday and the hours are judged after the shift to local time. Day 6 at 02:00 UTC
    // falls inside the hours but on a Tuesday, so it is out.
    EXPECT_EQ(q.FInWindow(showing.get()), c.in);
  }
  // The offset is held outside the query, so it is put back to 0 before going on.
  DbSetCachedTimeZoneOffset(0);
  ref<DbTheme> open;
  DbTheme::NewDetached(&open, pool);
  open->SetStartTimeLocal(0);
  open->SetDuration(60);  // no day: no window
  ref<TvDbComplexQueryShowings> none = new (pool) TvDbComplexQueryShowings(pool, open.get());
  // A start and a duration are not enough: without a day the query applies no window at all.
  EXPECT_EQ(none->windowM, 0);
}

}  // namespace
