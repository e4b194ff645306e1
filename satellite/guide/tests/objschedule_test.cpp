// The schedule object from encoded streams: start rounding, the four event
// forms, gaps, showings and their day table, codes, and PIP events.
#include <gtest/gtest.h>

#include "db/schema/dbapgscheduleevent.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstationday.h"
#include "satellite/guide/apgutil.h"
#include "satellite/guide/objschedule.h"
#include "satellite/guide/tests/objfixture.h"
#include "testing/guideenc/objects.h"

namespace {

using guideenc::ScheduleEvent;
using objtest::Structure;

constexpr int64_t kS = ZelTime::kNsPerSec;
// 2026-03-01 18:00:00 UTC.
constexpr int64_t kEvening = 1772388000;

// Encodes with the offset ApgUtil currently answers, so that expected times can be written in
// plain Unix seconds.
uint32_t Gps(int64_t unixSeconds) {
  return ApgUtil::TimeToGps(ZelTime(unixSeconds * kS), ApgUtil::GpsUtcOffset());
}

class Schedules : public Structure {
 protected:
  // Builds the schedule of source 0x1234. The result belongs to the fixture and is replaced by the
  // next Run.
  ApgScheduleObject* Run(int64_t start, const std::vector<ScheduleEvent>& events) {
    EXPECT_EQ(Parse(kApgSchedule, 0x5C01, 3, guideenc::ScheduleBody(0x1234, Gps(start), events)), 0);
    return static_cast<ApgScheduleObject*>(object.get());
  }
  DbStationDay* Day() {
    auto days = item->Of<DbStationDay>();
    return days.empty() ? nullptr : days[0];
  }
  // (start seconds from kEvening, duration) of every showing.
  std::vector<std::pair<int64_t, int32_t>> Showings() {
    std::vector<std::pair<int64_t, int32_t>> v;
    for (DbShowing* s : item->Of<DbShowing>()) {
      ZelTime t;
      // A showing stores its date and the seconds within that day; joining the two keeps the
      // offsets from kEvening right even across midnight.
      t.FromDaySeconds(s->GetDate(), s->GetTime());
      v.push_back({t.Value() / kS - kEvening, s->GetDuration()});
    }
    return v;
  }
};

TEST_F(Schedules, StartTimesOffTheMinuteByASecondAreRounded) {
  struct Case {
    int64_t start, want;
  } cases[] = {{kEvening + 59, kEvening + 60}, {kEvening + 1, kEvening}, {kEvening + 30, kEvening + 30},
               {kEvening, kEvening}};
  for (const Case& c : cases) {
    ApgScheduleObject* s = Run(c.start, {});
    EXPECT_EQ(s->Start().Value() / kS, c.want) << c.start - kEvening;
  }
}

TEST_F(Schedules, EventsFollowOneAnotherWithTheirGaps) {
  // The fields are the form, the gap before the event, the length and the program. Forms 0 to 2
  // give the length as a code, form 3 in seconds; the gap is in minutes in form 1 and in seconds
  // in form 2.
  ScheduleEvent a{0, 0, 30, 0x3E01};
  ScheduleEvent b{0, 0, 60, 0x3E02};
  ScheduleEvent gap{1, 5, 10, 0x3E03};           // five minutes' gap, then ten minutes
  ScheduleEvent none{0, 0, 15, 0xFFFFFFFF};      // a quarter of an hour of nothing
  // 246 is a code here, not a number of minutes or seconds.
  ScheduleEvent secs{2, 90, 246, 0x3E04};        // 90 s' gap, then 30 s
  ScheduleEvent exact{3, 0, 7200, 0x3E05};       // two hours in seconds
  ApgScheduleObject* s = Run(kEvening, {a, b, gap, none, secs, exact});
  // Each start is the previous end plus the gap: b ends at 5400, five minutes make 5700, ten more
  // end at 6300, the empty quarter hour leads to 7200, and 90 seconds give 7290. That showing ends
  // at 7320, where the last begins.
  EXPECT_EQ(Showings(), (std::vector<std::pair<int64_t, int32_t>>{
                            {0, 1800}, {1800, 3600}, {5700, 600}, {7290, 30}, {7320, 7200}}));
  DbStationDay* day = Day();
  ASSERT_TRUE(day);
  EXPECT_EQ(day->GetStartTime(), 18 * 3600);
  // The day runs from the first start to the last end with the gaps inside: 13230 seconds shown
  // and 1290 between them make 14520.
  EXPECT_EQ(day->GetDuration(), 7320 + 7200);
  // Six events but five showings, since the one without a program only moves the time on.
  EXPECT_EQ(day->GetShowingCount(), 5);
  EXPECT_EQ(s->StationRef(), (DbObjId{0x1234, 5})) << "the station by its source id";
  auto showings = item->Of<DbShowing>();
  EXPECT_EQ(showings[1]->GetProgram(), (DbObjId{0x3E02, 3}));
  EXPECT_EQ(showings[1]->GetReason(), 1);
  EXPECT_EQ(showings[1]->GetStation(), s->StationRef());
  // parents runs parallel to records, so this index counts every record handed over and not the
  // showings alone.
  EXPECT_EQ(item->parents[1], day);
}

TEST_F(Schedules, CodeLengths) {
  struct Case {
    uint32_t code;
    int64_t seconds;
    // Codes up to 240 are minutes, so 240 is 14400 seconds. From 241 on the values come from a
    // table instead: 247 is 45 seconds and 250 five hours. Only 255 reports that it has no length.
    int32_t has;
  } cases[] = {{0, 0, 1},     {30, 1800, 1}, {240, 14400, 1}, {241, 1, 1},    {247, 45, 1},
               {249, 90, 1},  {250, 18000, 1}, {254, 86400, 1}, {255, 0, 0}};
  for (const Case& c : cases) {
    // Starts at a value that is never expected, so a call that leaves it unwritten fails.
    int32_t has = -1;
    EXPECT_EQ(ApgScheduleCodeLength(c.code, &has).Value() / kS, c.seconds) << c.code;
    EXPECT_EQ(has, c.has) << c.code;
  }
  // Code 255 lasts until a year before the end of time.
  Run(kEvening, {ScheduleEvent{0, 0, 255, 0x3E01}});
  auto v = Showings();
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].second, static_cast<int32_t>(ZelTime::kMaxDaySeconds - kEvening - 365 * 86400));
}

TEST_F(Schedules, PipEventsCarryTheirMessageNumber) {
  ScheduleEvent pip{0, 0, 30, 0x3E01};
  pip.pipIndicator = 2;
  pip.pipMessageNumber = 0xBEEF;
  pip.hasFlags = true;
  ScheduleEvent plain{0, 0, 30, 0x3E02};
  plain.pipIndicator = 1;
  // An event without a program still carries its PIP fields in the stream. They must be read past
  // although nothing is stored, or the event after it would be decoded from the wrong place.
  ScheduleEvent nothing{0, 0, 30, 0xFFFFFFFF};
  nothing.pipIndicator = 2;
  nothing.hasFlags = true;
  Run(kEvening, {pip, plain, nothing, ScheduleEvent{0, 0, 30, 0x3E03}});
  auto events = item->Of<DbApgScheduleEvent>();
  ASSERT_EQ(events.size(), 2u) << "one per shown event with PIP data, the flags adding none";
  EXPECT_EQ(events[0]->GetEventPipIndicator(), 2);
  EXPECT_EQ(events[0]->GetPipMessageNumber(), 0xBEEF);
  EXPECT_EQ(events[1]->GetEventPipIndicator(), 1);
  EXPECT_FALSE(events[1]->HasPipMessageNumber());
  // The three are pip, plain and the last event, which is readable only if the fields before it
  // were consumed exactly.
  EXPECT_EQ(Showings().size(), 3u) << "the stream stayed in step past the gap's fields";
}

}  // namespace
