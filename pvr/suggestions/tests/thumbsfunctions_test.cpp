// Series ratings through ThumbData and the viewer's series element.
#include "pvr/suggestions/thumbsfunctions.h"

#include <gtest/gtest.h>

#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/core/tests/dbfixture.h"
#include "pvr/suggestions/prefselement.h"

namespace {

// Follows a series rating between its two homes, the ThumbData attribute on the series object and
// the viewer's preference element, which is keyed by server id. Tests write through
// SetThumbsForSeries or directly to an element, then read both places separately to see which one
// a call reached. Reading can write as well: a rating found only in the element is copied to the
// series.
DbAttrId S(const char* name) { return DbAttrIdByName(4, name); }

DbThumbsRating Rating(int level, int kind) {
  DbThumbsRating r;
  r.SetLevel(level, kind);
  return r;
}

struct SeriesThumbs : dbtest::DbVolume {
  DbObjId MakeSeries(const char* serverId) {
    uint32_t fsid = Make(4, [&](DbObject* o) {
      o->SetStringUtf8(S("Title"), "The Simpsons");
      if (serverId) o->SetStringUtf8(S("ServerId"), serverId);
    });
    EXPECT_NE(fsid, 0u);
    return DbObjId{fsid, -1};
  }
  // Returns the complete list, so comparing it with a one-item vector also catches a value that
  // was appended instead of replaced. A series that cannot be opened gives an empty vector.
  static std::vector<int32_t> ThumbData(DbObjId id) {
    std::vector<int32_t> v;
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &o);
      if (s) return s;
      for (int32_t i = 0; i < o->GetCount(S("ThumbData")); i++) v.push_back(o->GetIntAt(S("ThumbData"), i));
      return kZelOk;
    });
    return v;
  }
};

TEST_F(SeriesThumbs, AViewersRatingReachesThumbDataAndTheElement) {
  DbObjId series = MakeSeries("SH1");
  ASSERT_EQ(SetThumbsForSeries(series, "a", Rating(2, 3)), 0);
  EXPECT_EQ(ThumbData(series), std::vector<int32_t>{static_cast<int32_t>(Rating(2, 3).Word())});
  PrefsElement e;
  e.InitForSeries(series, true, "SH1", "The Simpsons", "a");
  EXPECT_EQ(e.Thumbs().Word(), Rating(2, 3).Word());
  EXPECT_NE(Named("/Preference/a/15/SH1"), 0u);

  // A prediction replaces ThumbData but does not teach the element.
  ASSERT_EQ(SetThumbsForSeries(series, "a", Rating(-1, 1)), 0);
  EXPECT_EQ(ThumbData(series), std::vector<int32_t>{static_cast<int32_t>(Rating(-1, 1).Word())});
  // A second element is loaded because e was filled before the prediction and could not show a
  // change in the store.
  PrefsElement again;
  again.InitForSeries(series, true, "SH1", "The Simpsons", "a");
  EXPECT_EQ(again.Thumbs().Word(), Rating(2, 3).Word());
}

TEST_F(SeriesThumbs, WithoutThumbDataTheElementAnswersAndIsCopied) {
  DbObjId series = MakeSeries("SH2");
  DbThumbsRating r;
  // An unrated series is a success with an empty rating, not an error.
  ASSERT_EQ(GetThumbsForSeries(series, "a", &r), 0);
  EXPECT_EQ(r.Word(), 0x10000000u);  // nothing known yet

  // An element the viewer rated before the series arrived.
  PrefsElement e;
  // There is no series object yet, so the null reference leaves the server id SH3 as the link; the
  // titles differ on purpose of the check.
  e.InitForSeries(DbObjId{0, 0}, true, "SH3", "Other", "a");
  ASSERT_EQ(e.ApplyThumbs(Rating(-3, 3)), 0);
  DbObjId other = MakeSeries("SH3");
  ASSERT_EQ(GetThumbsForSeries(other, "a", &r), 0);
  EXPECT_EQ(r.Word(), Rating(-3, 3).Word());
  EXPECT_EQ(ThumbData(other), std::vector<int32_t>{static_cast<int32_t>(Rating(-3, 3).Word())});
}

TEST_F(SeriesThumbs, AServerIdThatIsNoPathComponentKeepsThumbDataOnly) {
  DbObjId series = MakeSeries("../x");
  // The id holds a slash and cannot name one path step, yet the call still succeeds with the
  // series part alone.
  ASSERT_EQ(SetThumbsForSeries(series, "a", Rating(1, 3)), 0);
  EXPECT_EQ(ThumbData(series), std::vector<int32_t>{static_cast<int32_t>(Rating(1, 3).Word())});
  EXPECT_EQ(Named("/Preference/a/15/../x"), 0u);
}

}  // namespace
