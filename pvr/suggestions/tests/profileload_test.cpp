// A profile filled from the viewer's stored elements.
#include "pvr/suggestions/profileload.h"

#include <gtest/gtest.h>

#include "db/core/dbobject.h"
#include "db/core/dbschema.h"
#include "db/core/tests/dbfixture.h"
#include "pvr/suggestions/prefselement.h"
#include "pvr/suggestions/prefskeys.h"

namespace {

DbAttrId A(const char* name) { return DbAttrIdByName(51, name); }

// Stores one genre element per call, with either Points or Thumbsness set. A failed ASSERT inside
// the helper returns only from the helper, so the calling test carries on.
struct ProfileLoadDb : dbtest::DbVolume {
  static void Genre(int32_t code, const char* viewer, bool points, int32_t value) {
    ASSERT_NE(Make(51, [&](DbObject* o) {
                o->SetStringUtf8(A("Viewer"), viewer);
                o->SetInt(A("Type"), 14);
                o->SetInt(A("IntKeyValue"), code);
                if (points) {
                  o->SetInt(A("Points"), value);
                } else {
                  o->SetInt(A("Thumbsness"), value);
                }
              }),
              0u);
  }
};

// Each element differs in one respect that decides its fate: how its value is stored, its genre
// code or its viewer. Genres 8 and 9 carry points that would leave a count if they were loaded, so
// their empty counters show that they were skipped.
TEST_F(ProfileLoadDb, GenresLoadWithinRangeAndAsTheMapperAllows) {
  DbThumbsRating up;
  up.SetLevel(3, 3);
  Genre(5, "a", true, -450);                               // points: one count at -3
  Genre(6, "a", false, static_cast<int32_t>(up.Word()));  // explicit +3
  Genre(7, "a", false, 2);                                 // plain level: no rating
  Genre(9, "a", true, 450);                                // refused by the mapper
  Genre(8, "b", true, 450);                                // another viewer
  Profile p("a");
  LoadProfile(&p, [](int32_t code) { return code != 9; });
  EXPECT_EQ(p.Genre(5)->counts.CountAtLevel(-3), 1);
  EXPECT_EQ(p.Genre(6)->rating.Word(), up.Word());
  // A bare 2 is not a full rating word, so the genre keeps the word of an unset rating.
  EXPECT_EQ(p.Genre(7)->rating.Word(), 0x10000000u);
  EXPECT_TRUE(p.Genre(9)->counts.FEmpty());
  EXPECT_TRUE(p.Genre(8)->counts.FEmpty());
  // Index 0 is level -3, so this one count is genre 5's.
  EXPECT_EQ(p.Model().priorCountsM[0], 1);  // the model is built from what loaded
}

// Ann's element refers to a person that was just stored, while the other names an id for which the
// test makes no person. Only the first may reach the profile.
TEST_F(ProfileLoadDb, PersonsLoadOnlyWhenTheirPersonOpens) {
  uint32_t ann = Make(DbTypeCodeByName("Person"), [](DbObject* o) {
    o->SetStringUtf8(DbAttrIdByName(o->GetType(), "Name"), "Smith|Ann");
    o->AddInt(DbAttrIdByName(o->GetType(), "Role"), 8);
  });
  ASSERT_NE(ann, 0u);
  PrefsElement known, gone;
  known.InitForPerson("Smith|Ann", static_cast<int32_t>(ann), "a", 8);
  // Going from 4, meaning unrated, to 2 raises a single count at +2 and lowers nothing.
  ASSERT_EQ(known.UpdateVector(4, 2), 0);
  gone.InitForPerson("Nobody|No", 999999, "a", 8);
  ASSERT_EQ(gone.UpdateVector(4, 1), 0);

  Profile p("a");
  LoadProfile(&p, nullptr);
  EXPECT_EQ(p.Actors().GetEntryCount(), 1);
  EXPECT_EQ(p.Model().priorCountsM[5], 1);
  // The dropped element held its count at +1, which is index 4. Zero here shows that it was kept
  // out of the model's totals as well as the table.
  EXPECT_EQ(p.Model().priorCountsM[4], 0);
}

}  // namespace
