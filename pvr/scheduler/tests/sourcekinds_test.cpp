// What each kind of source decides on its own: the next slot of a repeating
// manual recording, the daily data band, the behaviours a capture request
// maps to, the suggestions' window and cancel rule, and the continuation of
// a recording without a source.
#include <gtest/gtest.h>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/config/dbavalanchestateutil.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/dbavalanchestate.h"
#include "events/evtpipe.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/capturereqpass.h"
#include "pvr/scheduler/dailydatasource.h"
#include "pvr/scheduler/fuzzysource.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "pvr/scheduler/sourceutil.h"
#include "pvr/scheduler/tests/sourcefixture.h"

namespace {

using sourcetest::SourceVolume;

// 2024-01-03 was a Wednesday (weekday 3).
constexpr int64_t kWednesday = 19725;
// A day number counted from 1970 plus a clock time, taken as UTC seconds: At(19725, 20) is 19725 *
// 86400 + 72000 = 1704312000.
ZelTime At(int64_t day, int32_t hour, int32_t minute = 0) {
  return TvSeconds(day * 86400 + hour * 3600 + minute * 60);
}

TEST(RepeatingManual, NextSlotOnItsWeekdays) {
  // Bit n of the mask stands for weekday n, so Wednesday is 8. In the two-day row 1 << 5 adds
  // Friday, which is why that row expects day + 2.
  constexpr uint8_t kWed = 1 << 3;
  constexpr int32_t k2000 = 20 * 3600;
  struct Case {
    const char* what;
    // The search begins at from. An occurrence given in after must be passed over even if it is
    // still ahead; an empty time there excludes nothing.
    ZelTime from, after;
    // Nonzero lets a slot that has begun but not ended count. At 20:10 a 3600-second slot from
    // 20:00 is still on: with the flag the answer is today 20:00, without it the same hour a week
    // later.
    int32_t running;
    uint8_t days;
    int32_t duration;
    // An empty time means that no slot was found, as with an empty weekday mask.
    ZelTime want;
  } cases[] = {
      {"before today's slot", At(kWednesday, 19), ZelTime(), 0, kWed, 3600, At(kWednesday, 20)},
      {"after today's slot", At(kWednesday, 21), ZelTime(), 0, kWed, 3600, At(kWednesday + 7, 20)},
      {"after an occurrence", At(kWednesday, 19), At(kWednesday, 20), 0, kWed, 3600, At(kWednesday + 7, 20)},
      {"running, with the flag", At(kWednesday, 20, 10), ZelTime(), 1, kWed, 3600, At(kWednesday, 20)},
      {"running, without it", At(kWednesday, 20, 10), ZelTime(), 0, kWed, 3600, At(kWednesday + 7, 20)},
      {"no days", At(kWednesday, 19), ZelTime(), 0, 0, 3600, ZelTime()},
      {"two days", At(kWednesday, 21), ZelTime(), 0, kWed | 1 << 5, 3600, At(kWednesday + 2, 20)},
  };
  // The last argument is the look-ahead in days. Fourteen leaves room for the rows whose answer is
  // a week away.
  for (const Case& c : cases)
    EXPECT_EQ(TvRepeatingManual::NextOccurrence(c.from, c.after, c.running, k2000, c.duration, c.days, 14), c.want)
        << c.what;
  // A week later lies beyond a look-ahead of seven days.
  EXPECT_EQ(TvRepeatingManual::NextOccurrence(At(kWednesday, 21), ZelTime(), 0, k2000, 3600, kWed, 7), ZelTime());
}

TEST(CaptureBehaviors, VersionTwoMapping) {
  // The disk behaviour handed in as the fallback. It comes back where the request names no disk
  // behaviour (first row, disk 0) and the keep time is not one of its own.
  constexpr int32_t kDefault = 5;
  struct Case {
    const char* what;
    TvCaptureBehaviorValues v;
    // keep is in seconds. 172800, two days, counts as no keep time of its own, while 259200, three
    // days, does: with the same request values it turns disk behaviour 2 into 4.
    int32_t keep, series;
    // What the request's numbers become. Some pass through unchanged (tuner 6, disk 10), others
    // are translated (disk 8 to 15), and values that are no kind fall back (tuner 3 to 7,
    // presentation 4 to 7). Without a used-by of its own, partition 11 gives 4 and partition 10
    // gives 1.
    int32_t tuner, disk, guide, presentation, usedBy;
  } cases[] = {
      {"tuner 3 is not a kind", {3, 0, 1, 2, 10, 0, 0}, 172800, 0, 7, kDefault, 1, 2, 1},
      {"disk 8", {1, 8, 5, 3, 10, 0, 0}, 172800, 0, 1, 15, 5, 3, 1},
      {"disk 2, presentation 2", {1, 2, 1, 2, 10, 0, 0}, 172800, 0, 1, 3, 1, 2, 1},
      {"disk 2 of a series", {1, 2, 1, 3, 10, 0, 0}, 172800, 1, 1, 3, 1, 3, 1},
      {"disk 2, presentation 1", {1, 2, 1, 1, 10, 0, 0}, 172800, 0, 1, 2, 1, 1, 1},
      {"own keep time, presentation 1", {1, 2, 1, 1, 10, 0, 0}, 259200, 0, 1, 4, 1, 1, 1},
      {"presentation 4 is not a kind", {1, 9, 3, 4, 10, 0, 0}, 259200, 0, 1, 5, 2, 7, 1},
      {"partition 11", {6, 10, 5, 5, 11, 0, 0}, 172800, 0, 6, 10, 5, 5, 4},
      {"its own used-by", {6, 10, 5, 5, 11, 1, 3}, 172800, 0, 6, 10, 5, 5, 3},
  };
  for (const Case& c : cases) {
    // The paddings are the same for the whole table: -30 must be dropped to 0 and 90 must come
    // through as it is.
    TvCaptureBehaviors b = TvMapCaptureBehaviors(c.v, c.keep, c.series, -30, 90, kDefault);
    EXPECT_EQ(b.tuner, c.tuner) << c.what;
    EXPECT_EQ(b.disk, c.disk) << c.what;
    EXPECT_EQ(b.programGuide, c.guide) << c.what;
    EXPECT_EQ(b.presentation, c.presentation) << c.what;
    EXPECT_EQ(b.usedBy, c.usedBy) << c.what;
    EXPECT_EQ(b.startPadding, 0) << c.what;  // only positive paddings count
    EXPECT_EQ(b.endPadding, 90) << c.what;
  }
}

TEST(CaptureBehaviors, VersionOneDefaults) {
  struct Case {
    int32_t content, selection, keep;
    // The paddings are left out of the expected values and are not compared.
    TvCaptureBehaviors want;
  } cases[] = {
      {4, 16, 172800, {6, 5, 5, 5, 11, 4}},
      {4, 16, 259200, {6, 4, 5, 5, 11, 4}},  // KeepTime 3
      {4, 16, 2 * 86400, {6, 5, 5, 5, 11, 4}},  // KeepTime 2 is no keep time of its own
      {1, 6, 172800, {7, 10, 5, 7, 10, 1}},
      {1, 9, 172800, {1, 5, 1, 1, 10, 1}},
  };
  for (const Case& c : cases) {
    // The 5 is again the fallback disk behaviour. Content 4 gets it with two days of keep time,
    // but 4 with three days. Content 1 with selection 6 gets disk 10 whatever the fallback is.
    TvCaptureBehaviors b = TvDefaultCaptureBehaviors(c.content, c.selection, c.keep, 5);
    EXPECT_EQ(b.tuner, c.want.tuner) << c.content << "/" << c.keep;
    EXPECT_EQ(b.disk, c.want.disk) << c.content << "/" << c.keep;
    EXPECT_EQ(b.programGuide, c.want.programGuide);
    EXPECT_EQ(b.presentation, c.want.presentation);
    EXPECT_EQ(b.partition, c.want.partition);
    EXPECT_EQ(b.usedBy, c.want.usedBy);
  }
}

TEST(Suggestions, WindowAndCancel) {
  // The window opens at noon and its horizon is three days later. The horizon itself is outside: a
  // showing that starts exactly there is refused.
  ZelTime window = At(kWednesday, 12), horizon = At(kWednesday + 3, 12);
  struct Case {
    const char* what;
    ZelTime start, end;
    // The flag admits a showing that began before the window opened, provided it ends after that.
    // One that ended at 11:00 stays out even with the flag set.
    int32_t running;
    bool in;
  } cases[] = {
      {"upcoming", At(kWednesday, 13), At(kWednesday, 14), 0, true},
      {"running, without the flag", At(kWednesday, 11), At(kWednesday, 13), 0, false},
      {"running, with it", At(kWednesday, 11), At(kWednesday, 13), 1, true},
      {"ended", At(kWednesday, 10), At(kWednesday, 11), 1, false},
      {"at the horizon", horizon, horizon + TvSeconds(60), 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TvFuzzySource::FInWindow(c.start, c.end, window, horizon, c.running), c.in) << c.what;
  ZelTime now = At(kWednesday, 12);
  // A recording this close to its end is left to finish. The two checks place the limit between 5
  // and 60 seconds without fixing it exactly.
  EXPECT_EQ(TvFuzzyPolicy::FCancelAt(now + TvSeconds(5), now), 0);   // ends in five seconds: kept
  EXPECT_EQ(TvFuzzyPolicy::FCancelAt(now + TvSeconds(60), now), 1);  // ends in a minute: cancelled
}

// The tests above call static or free functions and need no database. Those from here on work with
// stored objects and use the fixture's pool and jobs.
struct SourceKinds : SourceVolume {};

TEST_F(SourceKinds, SuggestionsTurnedOffOfferNothing) {
  ASSERT_EQ(SetFDisableAutoRecord(pool, 1), 0);
  ref<TvProgramSource> fuzzy;
  ASSERT_EQ(GetFuzzySource(pool, &fuzzy), 0);
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<TvProgramSource::Iterator> it;
              ZelTime now;
              now.SetNow();
              // Turning suggestions off is not an error: the iterator is still created, and it is
              // simply empty.
              if (ZelStatus s = fuzzy->CreateIterator(now, 0, &it)) return s;
              // Inside these lambdas the checks are EXPECT, because a failing ASSERT does a bare
              // return, which does not compile in a function that returns ZelStatus.
              EXPECT_FALSE(it->FMore());
              return kZelOk;
            }),
            0);
}

TEST_F(SourceKinds, PendingSuggestionsInTheWindowAreCandidates) {
  ZelTime now;
  now.SetNow();
  int32_t today = 0, second = 0;
  now.ToDaySeconds(&today, &second);
  DbObjId station = NewStation("KSUG"), program = NewProgram(0, -1);
  // Tomorrow is inside the three days whatever the time is now, and five days on is outside. The
  // two scores differ by one, so the check on the sub-priority also shows which recording was
  // offered.
  NewRecording(1, program, station, today + 1, 3600, 1800, 0x100100C0);
  NewRecording(1, program, station, today + 5, 3600, 1800, 0x100100C1);  // past the 3-day horizon
  ref<TvProgramSource> fuzzy;
  ASSERT_EQ(GetFuzzySource(pool, &fuzzy), 0);
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<TvProgramSource::Iterator> it;
              if (ZelStatus s = fuzzy->CreateIterator(now, 0, &it)) return s;
              int32_t n = 0;
              for (; it->FMore(); it->Next(), n++) {
                ref<DbRecordingListItem> item;
                if (ZelStatus s = it->GetCandidate(&item)) return s;
                // The candidate is a new list item with a state of its own, not the pending
                // recording's state 1.
                EXPECT_EQ(item->GetState(), 6);
                EXPECT_EQ(item->GetTunerBehavior(), 7);
                EXPECT_EQ(item->GetDiskBehavior(), 10);
                EXPECT_EQ(item->GetProgramGuideBehavior(), 5);
                EXPECT_EQ(item->GetPresentationBehavior(), 6);
                EXPECT_EQ(item->GetCreatedBy(), 3);
                EXPECT_EQ(item->GetUsedBy(), 1);
                EXPECT_EQ(item->GetSubPriority(), 0x100100C0);  // the pending recording's score
                EXPECT_EQ(item->GetRecordQuality(), 100);       // the audio/video configuration's
                EXPECT_TRUE(item->GetProgramSourceRef() == fuzzy->GetId());
                // Kept for the suggestion keep time, at least to the showing's end.
                EXPECT_EQ(item->GetExpirationTime() - item->GetShowingStartTime(), TvSeconds(86400));
                ref<DbShowing> showing;
                it->GetShowing(&showing);
                EXPECT_TRUE(showing);
              }
              // One of the two recordings came through. Without this count an empty iterator would
              // pass, since the checks in the loop would never run.
              EXPECT_EQ(n, 1);
              // The loop also ends if the iterator fails, so its status is returned to make such a
              // failure fail the test.
              return it->GetStatus();
            }),
            0);
}

TEST_F(SourceKinds, DailyDataBandAndLength) {
  ref<TvDailyDataSource> daily;
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              daily = new (pool) TvDailyDataSource();
              return kZelOk;
            }),
            0);
  EXPECT_EQ(daily->GetKeepTime(), 43200);  // the policy's daily-data keep time
  // The band runs from 2:00 up to but not including 5:00; the four times sit on either side of its
  // two edges.
  EXPECT_TRUE(daily->FHourInBand(At(kWednesday, 2)));
  EXPECT_TRUE(daily->FHourInBand(At(kWednesday, 4, 59)));
  EXPECT_FALSE(daily->FHourInBand(At(kWednesday, 5)));
  EXPECT_FALSE(daily->FHourInBand(At(kWednesday, 1, 59)));

  DbObjId station = NewStation("DATA"), program = NewProgram(0, -1);
  // The showings below are on this same station, so length and hour alone decide whether they are
  // included.
  daily->SetDataStation(station);
  struct Case {
    int32_t duration, hour;
    // An hour is the longest length allowed: 3600 seconds is taken and 3601 refused. The
    // ten-minute showing at 5:00 fails on the hour alone.
    int32_t want;
  } cases[] = {{3600, 3, 1}, {3601, 3, 0}, {600, 5, 0}, {600, 2, 1}};
  for (const Case& c : cases)
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbShowing> showing;
                DbShowing::NewDetached(&showing, pool, static_cast<int32_t>(kWednesday), c.duration,
                                       c.hour * 3600);
                showing->SetProgramRef(program);
                showing->SetStationRef(station);
                // Neither valid answer is -1, so an output that was never written fails the
                // comparison.
                int32_t in = -1;
                ZelStatus s = daily->FIncludesShowing(showing.get(), &in);
                EXPECT_EQ(in, c.want) << c.duration << " at " << c.hour;
                return s;
              }),
              0);
}

TEST_F(SourceKinds, AManualSlotsCandidate) {
  DbObjId station = NewStation("KMAN");
  ZelTime now;
  now.SetNow();
  // The slot is put two hours ahead in local time, wrapping at midnight: at 23:00 local, (82800 +
  // 7200) % 86400 = 3600, which is 1:00 the next day. The mask 0x7F has all seven days, so the
  // wrapped slot still falls on a chosen one.
  int32_t start = static_cast<int32_t>((TvToLocal(now).Value() / ZelTime::kNsPerSec + 7200) % 86400);
  ref<TvRepeatingManual> manual;
  TvRepeatingManual::Create(pool, 60, 12, 0, 0, station, 1800, start, 0x7F, &manual);
  manual->SetStartPadding(120);
  // Saved before the iterator is made, with the padding already set; the candidate must refer back
  // to the saved source's id.
  ASSERT_EQ(TvProgramSource::Save(manual.get()), 0);
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<TvProgramSource::Iterator> it;
              if (ZelStatus s = manual->CreateIterator(now, 0, &it)) return s;
              EXPECT_TRUE(it->FMore());
              ref<DbRecordingListItem> item;
              if (ZelStatus s = it->GetCandidate(&item)) return s;
              ZelTime occurrence = static_cast<TvRepeatingManual::Iterator*>(it.get())->GetOccurrence();
              // The slot starts on a whole second while now carries a fraction, so the distance is
              // not exactly 7200 seconds. The bounds leave room for that.
              EXPECT_GT(occurrence, now + TvSeconds(7000));
              EXPECT_LT(occurrence, now + TvSeconds(7300));
              EXPECT_EQ(item->GetState(), 6);
              EXPECT_EQ(item->GetRecordQuality(), 60);
              EXPECT_EQ(item->GetTunerBehavior(), 2);
              EXPECT_EQ(item->GetDiskBehavior(), 3);  // keep time 0: kept until deleted
              EXPECT_EQ(item->GetProgramGuideBehavior(), 3);
              EXPECT_EQ(item->GetPresentationBehavior(), 2);
              EXPECT_EQ(item->GetCreatedBy(), 1);
              EXPECT_EQ(item->GetUsedBy(), 1);
              // The source's own priority, the 12 given to Create.
              EXPECT_EQ(item->GetSubPriority(), 12);
              EXPECT_EQ(item->GetStartPadding(), 120);
              EXPECT_EQ(item->GetExpirationTime(), TvDbUtil::MaxTime());
              EXPECT_TRUE(item->GetStationRef() == station);
              EXPECT_TRUE(item->GetProgramSourceRef() == manual->GetId());
              EXPECT_EQ(item->GetDuration(), TvSeconds(1800));
              EXPECT_GT(item->GetSize(), 0);
              it->Next();
              EXPECT_EQ(static_cast<TvRepeatingManual::Iterator*>(it.get())->GetOccurrence(),
                        occurrence + TvSeconds(86400));  // every day
              return kZelOk;
            }),
            0);
  // A station outside the lineup asks for no candidates.
  int32_t wants = -1;
  // The iterator above offered a slot for this same station, so the lineup is judged here and not
  // by the iterator. A caller has to ask this first.
  ASSERT_EQ(InJob([&]() { return manual->FWantsCandidates(&wants); }), 0);
  EXPECT_EQ(wants, 0);
}

// Keeps every event it is offered.
struct Seen : EvtPipeElem {
  explicit Seen(EvtPipeControl* control) : EvtPipeElem(control, "seen") { SubscribeAll(); }
  int32_t Classify(EvtEvent event) override {
    events.push_back(event);
    return CONSUMED;
  }
  // Kept in order of arrival, which the test below relies on.
  std::vector<EvtEvent> events;
};

TEST_F(SourceKinds, TheDailyDataPolicyReportsItsRecording) {
  ref<EvtPipeControl> graph = new (pool) EvtPipeControl();
  // A plain element stands in for the recorder; what the policy sends through it reaches seen over
  // the connection.
  ref<EvtPipeElem> recorder = new (pool) EvtPipeElem(graph, "recorder");
  ref<Seen> seen = new (pool) Seen(graph);
  graph->Connect(recorder, seen);
  ref<TvProgramSourcePolicy> policy = new (pool) TvDailyDataPolicy();
  // Fetches the state anew on each call, so it sees what the policy stored. -1 matches none of the
  // expected statuses.
  auto status = [&]() {
    ref<DbAvalancheState> state;
    EXPECT_EQ(GetAvalancheState(pool, &state), 0);
    return state ? state->GetLastStatus() : -1;
  };
  DbRecordingListItem::Values v{};
  v.tunerBehavior = 9;
  ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
  item->SetRecordingRef(DbObjId{4242, -1});

  // The three callbacks are called one after another on the same item, and each must overwrite the
  // last status: 1 when started, 3 when aborted, 2 when finished.
  ASSERT_EQ(policy->OnRecordingStarted(item.get(), recorder.get()), 0);
  EXPECT_EQ(status(), 1);
  ASSERT_EQ(policy->OnRecordingAborted(item.get(), recorder.get()), 0);
  EXPECT_EQ(status(), 3);
  ASSERT_EQ(policy->OnRecordingFinished(item.get(), recorder.get()), 0);
  EXPECT_EQ(status(), 2);
  std::vector<uint32_t> words;
  for (const EvtEvent& e : seen->events) words.push_back(e.Word(0));
  // Three callbacks give five events, compared by their first word in the order they arrived.
  EXPECT_EQ(words, (std::vector<uint32_t>{0x1004d, 0x1004c, 0x2004d, 0x4c, 0x2004d}));
  // Must be an ASSERT: the comparison above does not stop the test, and the lines below index up
  // to the fourth event.
  ASSERT_EQ(seen->events.size(), 5u);
  EXPECT_EQ(seen->events[1].Word(1), 1u);  // tuner behaviour 9
  EXPECT_EQ(seen->events[1].Word(2), 4242u);
  EXPECT_EQ(seen->events[3].Word(2), 4242u);
  graph->Shutdown();
}

// The continuation recorder is a plain function that can carry no state, so it leaves its
// arguments and a call count in globals for the test to read.
DbObjId gContinuationStation = DbNullObjId;
ZelTime gContinuationStart;
int32_t gContinuations = 0;
ZelStatus Continue(ZelMempool*, const ZelTime& start, int32_t, const DbObjId& station) {
  gContinuations++;
  gContinuationStart = start;
  gContinuationStation = station;
  return kZelOk;
}

TEST_F(SourceKinds, ARecordingWithoutASourceContinuesOnlyForTunerEleven) {
  TvSetContinuationRecorder(Continue);
  ref<TvProgramSourcePolicy> policy = new (pool) TvSingleExplicitPolicy();
  // Tuner 1 is the counterexample and 11 the case that continues. Everything else about the two
  // items is equal, so the call count is what tells them apart.
  for (int32_t tuner : {1, 11}) {
    DbRecordingListItem::Values v{};
    v.tunerBehavior = tuner;
    v.showingStart = At(kWednesday, 20);
    v.showingEnd = At(kWednesday, 21);
    v.endPadding = 120;
    v.station = DbObjId{77, -1};
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    int32_t allowed = -1, reason = -1, cancel = -1;
    EXPECT_EQ(policy->FAllowedToRecord(item.get(), nullptr, &allowed, &reason), 0);
    EXPECT_EQ(allowed, 1);
    // This is the call that may start the continuation; neither tuner value makes the policy
    // cancel the recording afterwards.
    EXPECT_EQ(policy->OnStopPending(item.get(), nullptr), 0);
    EXPECT_EQ(policy->FCancelRecording(item.get(), nullptr, &cancel, &reason), 0);
    EXPECT_EQ(cancel, 0);
  }
  // The hook outlives the test, so it is taken out again. The loop uses EXPECT throughout, so a
  // failed check cannot return early and leave it installed.
  TvSetContinuationRecorder(nullptr);
  EXPECT_EQ(gContinuations, 1);
  EXPECT_EQ(gContinuationStart, At(kWednesday, 21, 2));  // the padded end
  EXPECT_TRUE(gContinuationStation == (DbObjId{77, -1}));
}

}  // namespace
