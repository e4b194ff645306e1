// Series-station pages over a Title index and a Program index written
// here, with the channel lineup of the guide-index fixture; and the genre
// pairs of title lines.
#include "db/query/dbseriesstation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cache/dbjob.h"
#include "db/query/queryword.h"
#include "db/query/tests/guideindexfixture.h"
#include "runtime/zelstring.h"

namespace {

using namespace guidetest;

// The three series give the tests one with several stations, one whose only showing starts at time
// 0, and one on a single station. The Title index supplies order and genres, the Program index
// supplies the airings, and both must name the same series ids for a row to come out.
struct SeriesStationTest : ShowingIndexTest {
  // Alpha airs on stations 1, 0 and 2 (not in the guide), latest first in
  // the index; Beta on station 0 at hour 0 only; Gamma on station 1.
  void SetUp() override {
    ShowingIndexTest::SetUp();
    alpha = NewSeries("Alpha");
    beta = NewSeries("Beta");
    gamma = NewSeries("Gamma");
    // Beta gets a program of its own in the day's showings because the next-showing test fetches a
    // real showing, which an index entry alone does not supply.
    DbObjId episode = NewProgram(beta);
    MakeDay(0, {episode, programM});
    Build("Program", 8, DbCompareKey8,
          {ProgramEntry(alpha, kHour, 2), ProgramEntry(alpha, 2 * kHour, 0), ProgramEntry(alpha, 3 * kHour, 1),
           ProgramEntry(beta, 0, 0), ProgramEntry(gamma, 5 * kHour, 1)});
    // The text opens with a newline so that the first title line, like the later ones, has one
    // before it. The genre pairs are positions in the genre table: Beta's "0001" is positions 0
    // and 1, genres 100 and 200.
    std::string text = "\n" + Line("Alpha", alpha, "00") + Line("Beta", beta, "0001") + Line("Gamma", gamma, "01");
    Write("Title", Bytes(text.begin(), text.end()));
  }
  DbObjId NewSeries(const char* title) {
    ref<DbSeries> series;
    EXPECT_EQ(Commit([&]() { return DbSeries::New(Text(title), &series); }), 0);
    return series->GetObjectRef();
  }
  static std::string Key(const char* title) {
    ref<ZelString> key;
    DbMakeTitleKey(&key, pool, Text(title).get());
    return key->Utf8();
  }
  // One title line: key, TAB, the series' file id in hex, TAB, two hex digits per genre, newline.
  // The genre string is written as given, so an odd digit count would give a malformed field.
  static std::string Line(const char* title, DbObjId series, const char* genres) {
    char id[16];
    snprintf(id, sizeof id, "%x", series.idFile);
    return Key(title) + "\t" + id + "\t" + genres + "\n";
  }
  // "series@station" of each row, a '+' for the several-stations flag.
  std::vector<std::string> Rows(const ZelCoreArray& rows) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < rows.Count(); i++) {
      auto* r = static_cast<DbSeriesStation*>(rows.Get(i).get());
      // An unexpected series shows as "?" and a station outside the list gets no "@" part, so a
      // wrong row fails the comparison visibly instead of being dropped.
      std::string name = r->seriesM == alpha ? "A" : r->seriesM == beta ? "B" : r->seriesM == gamma ? "G" : "?";
      for (size_t k = 0; k < stations.size(); k++)
        if (stations[k] == r->stationM) name += "@" + std::to_string(k);
      out.push_back(name + (r->severalStationsM ? "+" : ""));
    }
    return out;
  }
  DbObjId alpha, beta, gamma;
};

// Station 2 is in no expected row although Alpha airs there. Rows are listed in ascending order
// even when paging up.
TEST_F(SeriesStationTest, PagesEitherWayFromAKeyOrAnAnchorRow) {
  ZelArray none(pool, 3), g200(pool, 3), unknown(pool, 3);
  g200.Append(200);
  unknown.Append(999);
  ref<DbSeriesStation> alphaOn1 = new (pool) DbSeriesStation(alpha, stations[1], 1);
  ref<DbSeriesStation> gammaOn1 = new (pool) DbSeriesStation(gamma, stations[1], 0);
  struct Case {
    const char* what;
    const ZelArray* genres;
    std::string key;
    // With an anchor the page includes the anchor's own row. Going up from Gamma's key without one
    // leaves Gamma out.
    DbSeriesStation* anchor;
    // With onAir at 1, a showing that began before the given time still counts. With limit 2 going
    // up, the two rows nearest the anchor are kept, B@0 and G@1, and Alpha's are cut.
    int32_t onAir, limit, forward;
    List want;
  } cases[] = {
      {"lineup order, started showings left out", &none, "", nullptr, 0, 10, 1, {"A@0+", "A@1+", "G@1"}},
      {"on the air at the time", &none, "", nullptr, 1, 10, 1, {"A@0+", "A@1+", "B@0", "G@1"}},
      {"limit", &none, "", nullptr, 0, 1, 1, {"A@0+"}},
      {"down from the anchor row", &none, Key("Alpha"), alphaOn1.get(), 0, 10, 1, {"A@1+", "G@1"}},
      {"up to the anchor row", &none, Key("Gamma"), gammaOn1.get(), 1, 2, 0, {"B@0", "G@1"}},
      {"up from a key", &none, Key("Gamma"), nullptr, 0, 10, 0, {"A@0+", "A@1+"}},
      {"genre filter", &g200, "", nullptr, 1, 10, 1, {"B@0", "G@1"}},
      {"genre not in the table", &unknown, "", nullptr, 1, 10, 1, {}},
      {"key past the end", &none, "ZZZ", nullptr, 1, 10, 1, {}},
  };
  // Beta's showing at 0 has begun by now while the others start an hour or more after 0, so onAir
  // alone decides whether B@0 appears.
  ZelTime at = At(600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZelCoreArray rows(pool, 3);
    ASSERT_EQ(Job([&] {
                return DbQuerySeriesStations(pool, c.genres, c.key.c_str(), c.anchor, at, c.onAir, c.limit,
                                             c.forward, &rows);
              }),
              0);
    EXPECT_EQ(Rows(rows), c.want);
  }
  // No key is passed here, so the anchor alone must lead to the same page as the "down from the
  // anchor row" case.
  ZelCoreArray rows(pool, 3);
  ASSERT_EQ(Job([&] { return DbQuerySeriesStationsFromAnchor(pool, &none, alphaOn1.get(), at, 0, 10, 1, &rows); }),
            0);
  EXPECT_EQ(Rows(rows), (List{"A@1+", "G@1"}));
}

// The row for station 1 names a pair that does not air. The lookup must report not found and leave
// the result empty rather than answer with Beta's showing on station 0.
TEST_F(SeriesStationTest, NextShowingOfARowOnlyOnItsStation) {
  ref<DbSeriesStation> on0 = new (pool) DbSeriesStation(beta, stations[0], 0);
  ref<DbSeriesStation> on1 = new (pool) DbSeriesStation(beta, stations[1], 0);
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<DbShowing> showing;
              EXPECT_EQ(DbGetNextSeriesShowing(on0.get(), At(0), 1, &showing), 0);
              EXPECT_TRUE(showing && showing->GetTime() == 0);
              EXPECT_EQ(DbGetNextSeriesShowing(on1.get(), At(0), 1, &showing), errDbNotFound);
              EXPECT_FALSE(showing);
              return kZelOk;
            }),
            0);
}

TEST_F(SeriesStationTest, TitleLineGenres) {
  // The filter takes table positions, not genre numbers, and a line must carry each of them in
  // whatever order: "0100" passes, while "00ff02" fails for want of 01.
  ZelArray positions(pool, 3);
  for (uint32_t p : {0u, 1u}) positions.Append(p);
  ref<DbSeriesStationQueryFilter> both = new (pool) DbSeriesStationQueryFilter(&positions);
  struct Case {
    const char* line;
    int32_t accepted;
    std::vector<uint32_t> genres;  // of ParseGenres; {} with 0 for a missing field
    int32_t parsed;
  } cases[] = {
      {"K\t1f\t0001", 1, {100, 200}, 1},
      {"K\t1f\t0100\n", 1, {200, 100}, 1},
      {"K\t1f\t00ff02", 0, {100, 300}, 1},  // ff is not in the table
      {"K\t1f\t", 0, {}, 1},
      {"K\t1f", 0, {}, 0},
      {"K\t1f\n\t0001", 0, {}, 0},  // the TAB after the newline is another line's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(both->Accept(c.line), c.accepted);
    // A fresh array for each line, so genres of an earlier case cannot show up in this one.
    ZelArray out(pool, 3);
    int32_t parsed = -1;
    ASSERT_EQ(Job([&]() -> ZelStatus {
                DbReadOnlyTxnGuard guard;  // the genre table is read in one
                parsed = QueryWord::ParseGenres(c.line, &out);
                return kZelOk;
              }),
              0);
    // A present but empty field parses as 1 with no genres, and a missing field as 0. The empty
    // list alone could not tell them apart.
    EXPECT_EQ(parsed, c.parsed);
    std::vector<uint32_t> genres;
    for (int32_t i = 0; i < out.Count(); i++) genres.push_back(out.Get(i));
    EXPECT_EQ(genres, c.genres);
  }
  // The sixth entry is 300, more than two hex digits can express, so no line could match it.
  // Accepting a line with just 00 to 04 shows that it was dropped.
  ZelArray six(pool, 3);
  for (uint32_t p = 0; p < 6; p++) six.Append(p == 5 ? 300 : p);
  ref<DbSeriesStationQueryFilter> five = new (pool) DbSeriesStationQueryFilter(&six);
  EXPECT_EQ(five->countM, 5);
  EXPECT_EQ(five->Accept("K\t1\t0001020304"), 1) << "the sixth is not asked for";
}

}  // namespace
