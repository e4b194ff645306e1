// When a suggestion's time comes: refused once its showing began, on a
// pay-per-view station, with suggestions turned off or for a series the
// viewer rated down; allowed otherwise.
#include <gtest/gtest.h>

#include "db/cache/lists/tests/reclistfixture.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/core/dbthumbsrating.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbseries.h"
#include "db/schema/dbstation.h"
#include "pvr/scheduler/fuzzysource.h"
#include "pvr/suggestions/thumbsfunctions.h"

namespace {

using reclisttest::RecordingShape;

struct FuzzyPolicy : reclisttest::RecListVolume {
  static int32_t Today() {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    now.ToDaySeconds(&day, &second);
    return day;
  }
  // allowed * 100 + reason for a suggestion of the fixture's program on day.
  int32_t Ask(int32_t day) {
    DbObjId id = NewRecording(RecordingShape{.state = 6, .second = 3600, .day = day});
    DbRecordingList* list = List();
    ref<DbRecordingListItem> item;
    EXPECT_EQ(Job([&]() { return list->GetRecordingById(id.idFile, &item); }), 0);
    if (!item) return -1;
    ref<TvProgramSourcePolicy> policy = new (pool) TvFuzzyPolicy();
    int32_t allowed = -1, reason = -1;
    EXPECT_EQ(policy->FAllowedToRecord(item.get(), nullptr, &allowed, &reason), 0);
    return allowed * 100 + reason;
  }
};

TEST_F(FuzzyPolicy, RefusalsInOrder) {
  EXPECT_EQ(Ask(Today() - 1), 0);  // the showing began: refused without a reason
  EXPECT_EQ(Ask(Today() + 1), 100);

  ASSERT_EQ(SetFDisableAutoRecord(pool, 1), 0);
  EXPECT_EQ(Ask(Today() + 1), 17);  // FuzziesTurnedOff
  ASSERT_EQ(SetFDisableAutoRecord(pool, 0), 0);

  ref<DbSeries> series;
  ASSERT_EQ(Commit([&]() { return DbSeries::New(Text("Soap").get(), &series); }), 0);
  {
    Vouch vouch;
    ASSERT_EQ(Change<DbProgram>(programM, [&](DbProgram* p) { p->SetSeriesRef(series->GetObjectRef()); }), 0);
  }
  DbThumbsRating down;
  down.SetFromLevel(-1);
  ASSERT_EQ(SetThumbsForSeries(series->GetObjectRef(), "a", down), 0);
  EXPECT_EQ(Ask(Today() + 1), 7);  // GotBetterSuggestion
  DbThumbsRating up;
  up.SetFromLevel(2);
  ASSERT_EQ(SetThumbsForSeries(series->GetObjectRef(), "a", up), 0);
  EXPECT_EQ(Ask(Today() + 1), 100);

  ASSERT_EQ(Change<DbStation>(stationM, [](DbStation* s) { s->SetPayPerView(1); }), 0);
  EXPECT_EQ(Ask(Today() + 1), 26);  // NotAuthorized
}

}  // namespace
