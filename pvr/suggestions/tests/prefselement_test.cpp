// Preference elements on a mounted volume: created on the first store,
// found again by path, older forms converted on load.
#include "pvr/suggestions/prefselement.h"

#include <gtest/gtest.h>

#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/core/tests/dbfixture.h"
#include "pvr/suggestions/prefskeys.h"

namespace {

// A PrefsElement is bound to a viewer and a subject by one of its Init calls, which builds the
// path and loads any stored object, converting old forms and writing them back. ApplyThumbs and
// UpdateVector then change both the element in memory and the object behind it, creating that
// object on the first store. The tests check persistence by starting a second element on the same
// subject or by reading attributes through the path. An element without a path can still be
// called, but stores nothing.
DbAttrId A(const char* name) { return DbAttrIdByName(51, name); }

DbThumbsRating Rating(int level, int kind) {
  DbThumbsRating r;
  r.SetLevel(level, kind);  // kinds 3 and 2 force their value
  return r;
}

struct PrefsElementDb : dbtest::DbVolume {
  // The transaction's status is not reported: a path that does not open gives the same empty list
  // as an attribute without values. A test that expects an empty list should therefore also read
  // something from the same path that is present.
  static std::vector<int32_t> Ints(const char* path, const char* attr) {
    std::vector<int32_t> v;
    Tx([&]() -> ZelStatus {
      ref<DbObject> o;
      ZelStatus s = DbDatabase::OpenObject(pool, path, &o);
      if (s) return s;
      for (int32_t i = 0; i < o->GetCount(A(attr)); i++) v.push_back(o->GetIntAt(A(attr), i));
      return kZelOk;
    });
    return v;
  }
};

TEST_F(PrefsElementDb, AGenreRatingIsStoredAndFoundAgain) {
  PrefsElement e;
  e.InitForGenre(7, "a");
  EXPECT_EQ(e.Path(), "/Preference/a/14/7");
  ASSERT_EQ(e.ApplyThumbs(Rating(2, 3)), 0);
  // An old level of 4 means no earlier rating, so nothing is lowered and just the counter of +2,
  // index 5, goes up.
  ASSERT_EQ(e.UpdateVector(4, 2), 0);
  EXPECT_NE(Named("/Preference/a/14/7"), 0u);
  EXPECT_EQ(Ints("/Preference/a/14/7", "Vector"), (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 0}));

  PrefsElement again;
  again.InitForGenre(7, "a");
  EXPECT_EQ(again.Thumbs().Word(), Rating(2, 3).Word());
  EXPECT_EQ(again.Counters().CountAtLevel(2), 1);

  // An explicit level 0 marks the object gone: the database drops its name.
  ASSERT_EQ(again.ApplyThumbs(Rating(0, 3)), 0);
  EXPECT_EQ(Named("/Preference/a/14/7"), 0u);
  // The object is gone, but the element in memory still reports the rating that removed it.
  EXPECT_EQ(again.Thumbs().Word(), Rating(0, 3).Word());
}

TEST_F(PrefsElementDb, NothingIsStoredWithoutCauseOrPath) {
  PrefsElement e;
  e.InitForGenre(1000, "a");  // memory only
  EXPECT_EQ(e.ApplyThumbs(Rating(1, 3)), 0);
  EXPECT_EQ(e.Thumbs().Word(), Rating(1, 3).Word());
  EXPECT_EQ(Named("/Preference/a/14/1000"), 0u);

  PrefsElement g;
  g.InitForGenre(3, "a");
  EXPECT_EQ(g.ApplyThumbs(DbThumbsRating()), 0);  // kind 0
  EXPECT_EQ(Named("/Preference/a/14/3"), 0u);

  // Server ids that are no path component give no element.
  for (const char* id : {"..", "a/b", "x\\y", "\x01"}) {
    PrefsElement s;
    // The id would become a folder name in the path. A separator, a parent reference or a control
    // character leaves the path empty, and the rating below then returns 0 without touching the
    // database.
    s.InitForSeries(DbObjId{0, 0}, true, id, "Title", "a");
    EXPECT_TRUE(s.Path().empty()) << id;
    EXPECT_EQ(s.ApplyThumbs(Rating(1, 3)), 0);
  }
}

TEST_F(PrefsElementDb, LoadingConvertsPointsAndPlainLevels) {
  // A person element with legacy Points and a plain level.
  const std::string key = PersonKey("Smith|Ann", 42);
  uint32_t fsid = Make(51, [&](DbObject* o) {
    o->SetStringUtf8(A("Viewer"), "a");
    o->SetInt(A("Type"), 17);
    o->SetStringUtf8(A("StringKeyValue"), key.c_str());
    o->SetInt(A("Points"), 250);
    o->SetInt(A("Thumbsness"), 2);
  });
  ASSERT_NE(fsid, 0u);
  PrefsElement e;
  // Role 8 gives kind 17, and the name with id 42 gives the key stored above, so this finds the
  // object. Loading alone converts it; no rating is applied in this test.
  e.InitForPerson("Smith|Ann", 42, "a", 8);
  EXPECT_EQ(e.Counters().CountAtLevel(2), 1);  // 250 points: level +2
  // A person element drops a plain level, so the rating is the unrated word, unlike the series
  // below, which keeps it.
  EXPECT_EQ(e.Thumbs().Word(), 0x10000000u);
  std::string path = e.Path();
  EXPECT_EQ(Ints(path.c_str(), "Points"), std::vector<int32_t>{});
  EXPECT_EQ(Ints(path.c_str(), "Thumbsness"), std::vector<int32_t>{});
  // Read from the same path as the two empty lists, so those mean removed attributes and not a
  // path that failed to open.
  EXPECT_EQ(Ints(path.c_str(), "Vector"), (std::vector<int32_t>{0, 0, 0, 0, 0, 1, 0}));
}

TEST_F(PrefsElementDb, ASeriesFiledByTitleIsRefiledUnderItsServerId) {
  uint32_t fsid = Make(51, [&](DbObject* o) {
    o->SetStringUtf8(A("Viewer"), "a");
    o->SetInt(A("Type"), 15);
    o->SetStringUtf8(A("StringKeyValue"), "Simpsons, The");
    o->SetInt(A("Thumbsness"), 3);  // plain: kept as explicit +3
  });
  ASSERT_NE(fsid, 0u);
  PrefsElement e;
  // No object exists under SH123, so the title is tried in its filed form, "Simpsons, The".
  e.InitForSeries(DbObjId{0, 0}, true, "SH123", "The Simpsons", "a");
  EXPECT_EQ(e.Path(), "/Preference/a/15/SH123");
  EXPECT_EQ(e.Thumbs().Word(), Rating(3, 3).Word());
  // The same object id shows that the object got a new key; a copy would have left the old one
  // behind.
  EXPECT_EQ(Named("/Preference/a/15/SH123"), fsid);

  PrefsElement again;
  // This time the server id finds the object directly, with the rating already in packed form.
  again.InitForSeries(DbObjId{0, 0}, true, "SH123", "The Simpsons", "a");
  EXPECT_EQ(again.Thumbs().Word(), Rating(3, 3).Word());
}

TEST_F(PrefsElementDb, APersonIsFoundByExactNameOrMade) {
  uint32_t ann = 0, again = 0, other = 0, director = 0;
  ASSERT_EQ(FindOrCreatePerson("Smith|Ann", 8, &ann), 0);
  ASSERT_NE(ann, 0u);
  ASSERT_EQ(FindOrCreatePerson("Smith|Ann", 8, &again), 0);
  EXPECT_EQ(again, ann);
  // Same name key, other spelling: another person.
  ASSERT_EQ(FindOrCreatePerson("smith|ann", 8, &other), 0);
  EXPECT_NE(other, ann);
  // Filed per role.
  ASSERT_EQ(FindOrCreatePerson("Smith|Ann", 9, &director), 0);
  EXPECT_NE(director, ann);

  PrefsElement e;
  e.InitForPersonName("Smith|Ann", "a", 9);
  EXPECT_EQ(e.Kind(), 19);
  // The key holds the director's object id, so the lookup by name used the person already filed
  // under role 9 and made no new one.
  EXPECT_EQ(e.Path(), "/Preference/a/19/" + PersonKey("Smith|Ann", static_cast<int32_t>(director)));
}

}  // namespace
