// Program walks and time browses over Program and Showing index files
// built with the index writer, channel and genre tables written in their
// big-endian layouts, a real channel lineup and real StationDays.
#include "db/query/dbshowingindex.h"

#include <gtest/gtest.h>

#include "db/query/tests/guideindexfixture.h"

namespace {

using namespace guidetest;

// Index entries are only hints here: the walk looks up what the station really airs at an entry's
// time and keeps it if the program, or its series, still matches. Results read station:hour.
TEST_F(ShowingIndexTest, ProgramWalkKeepsInGuideStationsBackedShowingsAndSeries) {
  ref<DbSeries> series;
  ASSERT_EQ(Commit([&]() { return DbSeries::New(Text("Saga"), &series); }), 0);
  DbObjId other = NewProgram(DbNullObjId);
  // Only this program belongs to the series, so a series walk can accept the showing at hour 3 of
  // station 0 and nothing else.
  DbObjId episode = NewProgram(series->GetObjectRef());
  MakeDay(0, {programM, other, programM, episode});
  MakeDay(1, {other, programM});
  MakeDay(2, {programM});
  // The entry at 30 seconds falls inside the showing that began at 0, so it leads to 0:0 a second
  // time and must not be listed twice.
  Build("Program", 8, DbCompareKey8,
        {ProgramEntry(programM, 0, 0),
         ProgramEntry(programM, 30, 0),        // the same showing again
         ProgramEntry(programM, kHour, 0),     // the schedule changed since
         ProgramEntry(programM, kHour, 1),
         ProgramEntry(programM, 0, 2),         // station not in the guide
         ProgramEntry(programM, 2 * kHour, 0),
         ProgramEntry(series->GetObjectRef(), 3 * kHour, 0),
         ProgramEntry(series->GetObjectRef(), 2 * kHour, 0)});
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ZelCoreArray out(pool, 3);
              EXPECT_EQ(DbGetShowingsOfProgram(programM, DbNullObjId, At(0), 1, -1, &out), 0);
              EXPECT_EQ(Of(out, false), (List{"0:0", "1:1", "0:2"}));  // index order
              EXPECT_EQ(DbGetShowingsOfProgram(programM, DbNullObjId, At(kHour), 0, -1, &out), 0);
              EXPECT_EQ(Of(out, false), (List{"0:2"}));  // by start: 1:1 starts at the time
              // Naming a station lifts the guide check: 2:0, left out of the first walk, is
              // returned here.
              EXPECT_EQ(DbGetShowingsOfProgram(programM, stations[2], At(0), 1, -1, &out), 0);
              EXPECT_EQ(Of(out, false), (List{"2:0"}));
              EXPECT_EQ(DbGetShowingsOfProgram(series->GetObjectRef(), DbNullObjId, At(0), 1, -1, &out), 0);
              EXPECT_EQ(Of(out, false), (List{"0:3"}));  // the 2h showing is of another program
              ref<DbShowing> first;
              EXPECT_EQ(DbFindFirstShowingOfProgram(programM, At(kHour), 1, &first), 0);
              EXPECT_EQ(first->GetTime(), kHour);
              // This program airs on stations 0 and 1 but has no index entry, and the search does
              // not fall back to the StationDays.
              EXPECT_EQ(DbFindFirstShowingOfProgram(other, At(0), 1, &first), errDbNotFound);
              return kZelOk;
            }),
            0);
}

// The airings are identical on the three stations, so differences in the results come from the
// index entries, the channel choice and the bounds.
TEST_F(ShowingIndexTest, BrowseByTimeAcrossChannelsWithGenresAndBounds) {
  MakeDay(0, {programM, programM, programM, programM});
  MakeDay(1, {programM, programM, programM, programM});
  MakeDay(2, {programM, programM, programM, programM});
  Build("Showing", 16, DbCompareKey12,
        {ShowingEntry(0, 0, 0, {2}), ShowingEntry(0, 1, 0, {1, 0}), ShowingEntry(0, 2, 0, {0}),
         ShowingEntry(kHour, 0, 0x8000, {0}),  // to skip
         ShowingEntry(kHour, 1, 0, {0, 1}), ShowingEntry(kHour, 1, 0, {9, 2}),  // two entries, one group
         ShowingEntry(2 * kHour, 0, 0, {1}), ShowingEntry(3 * kHour, 1, 0, {2})});
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ZelCoreArray out(pool, 3);
              // Starting five hours before the first entry must simply begin at the first entry.
              ZelTime before = At(0) - ZelTime(int64_t{5} * kHour * ZelTime::kNsPerSec);
              EXPECT_EQ(DbBrowseByTime(DbNullObjId, 1, nullptr, before, DbNullObjId, 0, 1, -1, &out), 0);
              EXPECT_EQ(Of(out, true), (List{"0:0", "1:0", "1:1", "0:2", "1:3"}));
              EXPECT_EQ(DbBrowseByTime(DbNullObjId, 0, nullptr, At(0), DbNullObjId, 0, 1, -1, &out), 0);
              EXPECT_EQ(Of(out, true), (List{"0:0", "0:2"}));  // favourites
              // The station fixes the place within the start hour: 0:0 shares the time but sorts
              // before station 1, so it is passed over. The limit of 2 then cuts off 0:2 and 1:3.
              EXPECT_EQ(DbBrowseByTime(DbNullObjId, 1, nullptr, At(0), stations[1], 11, 1, 2, &out), 0);
              EXPECT_EQ(Of(out, true), (List{"1:0", "1:1"}));
              // Going back, the limit keeps the three nearest, 1:3, 0:2 and 1:1, with the starting
              // one included, yet the list still comes out in ascending order.
              EXPECT_EQ(DbBrowseByTime(DbNullObjId, 1, nullptr, At(3 * kHour), stations[1], 11, 0, 3, &out), 0);
              EXPECT_EQ(Of(out, true), (List{"1:1", "0:2", "1:3"}));
              EXPECT_EQ(DbBrowseByTime(stations[2], 1, nullptr, At(0), DbNullObjId, 0, 1, -1, &out), 0);
              EXPECT_EQ(Of(out, true), List{});  // its channel is not evaluated
              EXPECT_EQ(DbBrowseByTime(stations[2], 2, nullptr, At(0), DbNullObjId, 0, 1, -1, &out), 0);
              EXPECT_EQ(Of(out, true), List{"2:0"});
              // A group has to carry both genres. 0:0 and 1:3 hold only index 2 and stay out,
              // while 1:1 qualifies by joining its two entries.
              ZelArray genres(pool, 3);
              genres.Append(100);
              genres.Append(300);
              EXPECT_EQ(DbBrowseByTime(DbNullObjId, 1, &genres, At(0), DbNullObjId, 0, 1, -1, &out), 0);
              EXPECT_EQ(Of(out, true), (List{"1:1"}));  // genres of both entries, unknown 9 skipped
              EXPECT_EQ(DbBrowseShowingsByGenre(1, 200, At(0), nullptr, 1, -1, &out), 0);
              EXPECT_EQ(Of(out, false), (List{"1:1", "0:2"}));  // 1, 0 names no genre
              // 0x1fffff + 1 is 2097152 seconds, a little over 24 days past the base. A backward
              // browse from there gives an empty list with status 0, not the earlier entries.
              ZelTime late = At(0) + ZelTime(int64_t{0x1fffff + 1} * ZelTime::kNsPerSec);
              EXPECT_EQ(DbBrowseByTime(DbNullObjId, 1, nullptr, late, DbNullObjId, 0, 0, -1, &out), 0);
              EXPECT_EQ(out.Count(), 0);
              return kZelOk;
            }),
            0);
}

}  // namespace
