// The scheduler's utilities on a mounted database: what a simulated
// recording becomes when stored, what a source's removal leaves, the moved
// end and expiration, and which cancelled recordings a candidate takes over.
#include "pvr/scheduler/schedulerutil.h"

#include <gtest/gtest.h>

#include "db/cache/dbjob.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "pvr/recorder/tvdbutil.h"
#include "pvr/scheduler/recordingkinds.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/scheduler.h"
#include "pvr/scheduler/simrecords.h"
#include "pvr/scheduler/tests/sourcefixture.h"

namespace {

using sourcetest::SourceVolume;

// A day in 2028: after the clock, before the open end of time.
constexpr int32_t kDay = 21500;

// Describes one showing in a few numbers, from which the fixture makes either a simulated
// candidate in memory or a recording stored in the database. Equal shapes give both the same time
// and station, which is what the matching tests rely on. A test stores what it needs, calls
// TvSchedulerUtil inside a job and then fetches the recording anew to see what was saved.
// Candidates start without a stored reference, so a test that wants the two tied together sets it
// itself.
struct Shape {
  int32_t second = 36000;
  int32_t duration = 1800;
  int32_t tuner = 2, guide = 1;
  int32_t state = kRecStateScheduled;
  int32_t cancelReason = 19;
  int32_t subPriority = 0;
};

// The station is shared state: Source, Candidate and Store all read it at the time of the call. A
// test that replaces it must do so before making the recordings that should be on the new one.
struct SchedulerUtil : SourceVolume {
  DbObjId station = DbNullObjId;

  void SetUp() override {
    SourceVolume::SetUp();
    station = NewStation("KAAA");
  }
  // Seconds are added to the start of kDay as a 64-bit count of nanoseconds, so they may run past
  // midnight: At(86400 * 5) is the start of the fifth day after kDay.
  static ZelTime At(int32_t second) {
    ZelTime t;
    t.FromDaySeconds(kDay, 0);
    return ZelTime(t.Value() + int64_t{second} * ZelTime::kNsPerSec);
  }
  // A repeating manual source whose 1800 and 36000 match the defaults of Shape. The priority is
  // what tests tell sources apart by, and what a recording's sub-priority is compared with.
  ref<TvProgramSource> Source(int32_t priority) {
    ref<TvRepeatingManual> source;
    EXPECT_EQ(TvRepeatingManual::CreateAndSave(pool, 50, priority, 0, 0, station, 1800, 36000, 0x7f, &source), 0);
    return source;
  }
  // Builds a list entry that exists only in memory and wraps it. An onStation of 0 means the
  // fixture's own station, so 0 cannot be used to ask for a missing one. The expiration is two
  // days after the showing's start.
  ref<SimRecordingInfo> Candidate(const Shape& s, uint32_t onStation = 0) {
    DbRecordingListItem::Values v{};
    v.state = s.state;
    v.tunerBehavior = s.tuner;
    v.diskBehavior = 1;
    v.programGuideBehavior = s.guide;
    v.presentationBehavior = 1;
    v.recordQuality = 40;
    v.diskPartitionId = 10;
    v.usedBy = 1;
    v.subPriority = s.subPriority;
    v.showingStart = At(s.second);
    v.showingEnd = At(s.second + s.duration);
    v.expiration = At(s.second + 2 * 86400);
    v.station = onStation ? DbObjId{onStation, -1} : station;
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    return new (pool) SimRecordingInfo(item.get());
  }
  // Builds the recording with its program, showing and behaviour in one transaction and returns
  // its reference. Each failing step ends the transaction with its status, and the expectation
  // around the job reports it. Without sources the recording belongs to none.
  DbObjId Store(const Shape& s, const std::vector<DbObjId>& sources = {}) {
    ref<DbRecording> r;
    // A retried job: saving the sources broke the cached lists' watches.
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                DbTxnGuard guard;
                ZelStatus st = DbRecordingBase::New(5000, kDay + 2, 0, 7, 3, s.state, &r);
                if (st) return guard.End(st);
                ref<DbProgram> program;
                ref<DbStation> where;
                if ((st = DbProgramBase::New(Text("News"), &program))) return guard.End(st);
                if ((st = DbStationBase::Fetch(station, &where))) return guard.End(st);
                ref<DbShowing> showing;
                // Made inside the recording, then linked by SetShowing: both steps are needed, and
                // the behaviour below follows the same pattern.
                if ((st = DbShowingBase::NewIn(r.get(), kDay, s.duration, program, where, s.second, &showing)))
                  return guard.End(st);
                r->SetShowing(showing.get());
                ref<DbRecordingBehavior> b;
                if ((st = DbRecordingBehaviorBase::NewIn(r.get(), 1, 1, s.guide, s.tuner, &b))) return guard.End(st);
                r->SetRecordingBehavior(b.get());
                r->SetSubPriority(s.subPriority);
                // A reason is stored only with the cancelled state, so cancelReason in a Shape has
                // no effect in other states.
                if (s.state == kRecStateCancelled) r->SetCancelReason(s.cancelReason);
                // A finished recording also needs a part and its real times; here they equal the
                // showing's, without padding.
                if (s.state == kRecStateCompleted) {
                  ref<DbRecordingPart> part;
                  if ((st = DbRecordingPartBase::NewIn(r.get(), 0, &part))) return guard.End(st);
                  r->AddPart(part.get());
                  r->SetStartTime(At(s.second));
                  r->SetStopTime(At(s.second + s.duration));
                }
                // Sources are given by id and fetched again here, so that they are objects of this
                // job's transaction.
                for (const DbObjId& id : sources) {
                  ref<DbEpisodia> object;
                  if ((st = DbEpisodia::Fetch(id, &object))) return guard.End(st);
                  r->AddProgramSource(object.get());
                }
                return guard.End(DbJob::SaveAll());
              }),
              0);
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  // Reads the recording in a job of its own, after the tested call's job has ended, so it shows
  // what was stored.
  ref<DbRecording> Fetch(const DbObjId& id) {
    ref<DbRecording> r;
    EXPECT_EQ(InJob([&]() { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
};

TEST_F(SchedulerUtil, CreatingForAStoredEntryRefusesAndAFreshOneIsMadeUp) {
  ref<TvProgramSource> source = Source(3);
  DbObjId stored = Store({});
  ref<SimRecordingInfo> already = Candidate({});
  // With a stored reference the entry already has its recording; making another is refused and the
  // output stays empty.
  already->GetItem()->SetRecordingRef(stored);
  ref<DbRecording> made;
  EXPECT_EQ(InJob([&]() {
              return TvSchedulerUtil::CreateDbRecordingNoRetry(pool, kRecStateScheduled, 0, source->GetId(),
                                                               already.get(), &made);
            }),
            errTvSchedMissing);
  EXPECT_FALSE(made);

  // No guide showing at the time: a showing of its own, Reason 4.
  ref<SimRecordingInfo> fresh = Candidate({.second = 50000});
  ASSERT_EQ(InJob([&]() { return TvSchedulerUtil::SaveSimulatedRecording(pool, fresh.get(), source.get()); }), 0);
  // Saving writes the new recording's id back into the candidate, which is how the test finds it.
  const DbObjId id = fresh->GetStoredRecordingRef();
  ASSERT_NE(id.idFile, 0u);
  ref<DbRecording> back = Fetch(id);
  EXPECT_EQ(back->GetState(), kRecStateScheduled);
  EXPECT_EQ(back->GetSelectionType(), 3);
  ASSERT_EQ(back->GetProgramSourceCount(), 1);
  EXPECT_EQ(back->GetProgramSource(0).idFile, source->GetId().idFile);
  ref<DbShowing> showing;
  // The showing is a separate object that has to be loaded, hence another job.
  ASSERT_EQ(InJob([&]() { return back->GetShowingObject(&showing); }), 0);
  EXPECT_EQ(showing->GetReason(), 4);
  EXPECT_EQ(showing->GetTime(), 50000);
  EXPECT_EQ(showing->GetDuration(), 1800);
  EXPECT_EQ(showing->GetStation().idFile, station.idFile);
}

TEST_F(SchedulerUtil, RemovingTheLastSourceCancelsOnlyWhatTheTunerBehaviourAllows) {
  ref<TvProgramSource> source = Source(3);
  struct Case {
    int32_t tuner;
    int32_t state;
  };
  // Tuner behaviours 1, 3, 4 and 14 keep the recording; others go.
  for (Case c : {Case{1, kRecStateScheduled}, Case{3, kRecStateScheduled}, Case{4, kRecStateScheduled},
                 Case{14, kRecStateScheduled}, Case{2, kRecStateCancelled}, Case{7, kRecStateCancelled}}) {
    // Each pass stores a new recording, while the one source serves them all.
    SCOPED_TRACE(c.tuner);
    DbObjId id = Store({.tuner = c.tuner}, {source->GetId()});
    ASSERT_EQ(InJob([&]() {
                return TvSchedulerUtil::RemoveSource(pool, id, source.get(), kCancelProgramSourceModified, "gone");
              }),
              0);
    ref<DbRecording> back = Fetch(id);
    // The link to the source goes in every case; the tuner behaviour decides only whether the
    // state changes with it.
    EXPECT_EQ(back->GetProgramSourceCount(), 0);
    EXPECT_EQ(back->GetState(), c.state);
    if (c.state == kRecStateCancelled) {
      EXPECT_EQ(back->GetCancelReason(), kCancelProgramSourceModified);
    }
  }
  // An id that Store did not return, given with no source at all: the answer is a status, not a
  // crash.
  EXPECT_EQ(InJob([&]() { return TvSchedulerUtil::RemoveSource(pool, DbObjId{1, -1}, nullptr, 25, "x"); }),
            errTvSchedMissing);
}

// The sub-priority is dropped only where it equals the leaving source's priority. Source 3 leaves
// both recordings: the one at 3 falls to the lowest, the one at 8 keeps the other source's value.
// Both have tuner behaviour 2, which would be cancelled without a source, so the remaining source
// is what keeps the shared one scheduled.
TEST_F(SchedulerUtil, ASourceLeavingASharedRecordingDropsItsSubPriority) {
  ref<TvProgramSource> mine = Source(3), other = Source(8);
  DbObjId shared = Store({.subPriority = 3}, {mine->GetId(), other->GetId()});
  DbObjId notMine = Store({.second = 40000, .subPriority = 8}, {mine->GetId(), other->GetId()});
  for (DbObjId id : {shared, notMine})
    ASSERT_EQ(InJob([&]() { return TvSchedulerUtil::RemoveSource(pool, id, mine.get(), 25, "x"); }), 0);
  EXPECT_EQ(Fetch(shared)->GetSubPriority(), kSchedLowestSubPriority);
  EXPECT_EQ(Fetch(shared)->GetState(), kRecStateScheduled);
  EXPECT_EQ(Fetch(notMine)->GetSubPriority(), 8);
}

TEST_F(SchedulerUtil, ExpirationOnlyShortensAndTheStopTimeBecomesEndPadding) {
  DbObjId id = Store({});
  ref<SimRecordingInfo> info = Candidate({});
  // Ties the candidate to the stored recording; the calls below find what to change through this
  // id.
  info->SetStoredRecordingId(id);
  const ZelTime kept = Fetch(id)->GetExpirationTime();
  // Five days on is later than the stored expiration, so nothing changes; 40000 on the first day
  // is earlier and is taken.
  ASSERT_EQ(InJob([&]() { return TvSchedulerUtil::ShortenExpiration(pool, info.get(), At(86400 * 5)); }), 0);
  EXPECT_EQ(Fetch(id)->GetExpirationTime().Value(), kept.Value());
  ASSERT_EQ(InJob([&]() { return TvSchedulerUtil::ShortenExpiration(pool, info.get(), At(40000)); }), 0);
  EXPECT_EQ(Fetch(id)->GetExpirationTime().Value(), At(40000).Value());

  // The showing ends at 36000 + 1800 = 37800, so a stop at 37920 is stored as 120 seconds of end
  // padding.
  ASSERT_EQ(InJob([&]() { return TvSchedulerUtil::SetStopTime(pool, info.get(), At(36000 + 1800 + 120)); }), 0);
  EXPECT_EQ(Fetch(id)->GetEndPadding(), 120);
}

// A finished recording past the deletion time its source's limit gave it
// is deleted as the recorder's limit deletes: kept among the deleted ones
// (State 5, reason 33) until the disk needs its room, not destroyed.
TEST_F(SchedulerUtil, AFinishedRecordingOverItsSourcesLimitIsKeptAmongTheDeleted) {
  DbObjId id = Store({.state = kRecStateCompleted});
  ref<SimRecordingInfo> info = Candidate({.state = kRecStateCompleted});
  info->SetStoredRecordingId(id);
  ZelTime past;
  // The recording's own day lies ahead of the clock, so the deletion time needs a day that is
  // certainly over.
  past.FromDaySeconds(1000, 0);
  info->SetDeletionTime(past);
  ASSERT_EQ(InJob([&]() { return TvSchedulerUtil::UpdateDbRecordingNoRetry(pool, info.get(), nullptr); }), 0);
  ref<DbRecording> r = Fetch(id);
  EXPECT_EQ(r->GetState(), 5);
  EXPECT_EQ(r->GetCancelReason(), kCancelDeletedMaxRecordings);
}

TEST_F(SchedulerUtil, AViewerDeletedCancelledRecordingIsRevivedOnlyWhenAsked) {
  // Its id must have a shorter beginning for the last case.
  for (int32_t i = 0; i < 20 && station.idFile < 10; i++) station = NewStation("KBBB");
  // Stored after the loop above, so that it and the candidates below are on the final station.
  DbObjId deleted = Store({.state = kRecStateCancelled, .cancelReason = kCancelExplicitlyDeleted});
  // The stored recording is found and its id noted in both passes. With 0 the candidate is then
  // taken out of the list, so nothing revives the recording; with 1 it stays in.
  for (int32_t keepDeleted : {0, 1}) {
    SCOPED_TRACE(keepDeleted);
    ZelCoreArray infos(pool, kOwnerZel);
    ref<SimRecordingInfo> info = Candidate({});
    infos.Append(info.get());
    ASSERT_EQ(InJob([&]() { return TvSchedulerUtil::MatchStoredRecordings(pool, keepDeleted, 0, &infos); }), 0);
    EXPECT_EQ(info->GetStoredRecordingRef().idFile, deleted.idFile);
    EXPECT_EQ(infos.Count(), keepDeleted);
  }
  // A station whose id is the beginning of ours finds nothing of ours.
  ASSERT_GE(station.idFile, 10u);
  ZelCoreArray infos(pool, kOwnerZel);
  // Dropping the last digit gives a true beginning of the id, as 12 gives 1. Below 10 the result
  // would be 0, which Candidate reads as the fixture's own station; the assertion above rules that
  // out.
  ref<SimRecordingInfo> elsewhere = Candidate({}, station.idFile / 10);
  infos.Append(elsewhere.get());
  ASSERT_EQ(InJob([&]() { return TvSchedulerUtil::MatchStoredRecordings(pool, 0, 0, &infos); }), 0);
  // The value 0 is passed again, so a false match would have removed this candidate.
  EXPECT_EQ(infos.Count(), 1);
  EXPECT_EQ(elsewhere->GetStoredRecordingRef().idFile, 0u);
}

// The stored showings run from 36000 to 37800 and from 37800 to 39600. Touching ends do not count
// as overlap on either side: the candidate at 36000 must skip the second, and the one at 39600
// must not take it either.
TEST_F(SchedulerUtil, AStoredRecordingOfTheSameShowingIsTakenOverButNotTheNextShowing) {
  const DbObjId same = Store({.second = 36000});
  Store({.second = 37800});  // starts as the candidate ends
  manager->Flush();
  struct Case {
    int32_t second, guide;
    uint32_t adopted;
  };
  // A showing-based candidate takes the showing-based one it overlaps (not
  // the one starting as it ends, which the walk meets first); a time-bound
  // one takes none; a candidate starting as the later one ends takes none.
  for (Case c : {Case{36000, 1, same.idFile}, Case{36000, 3, 0}, Case{39600, 1, 0}}) {
    SCOPED_TRACE(c.second);
    ref<SimRecordingInfo> info = Candidate({.second = c.second, .guide = c.guide});
    ref<DbRecordingListItem> found;
    ZelStatus s = InJob([&]() { return TvSchedulerUtil::FindListDuplicate(pool, info->GetItem(), &found); });
    // An adopted id of 0 stands for no match, which the call reports by a status of its own.
    if (c.adopted) {
      ASSERT_EQ(s, 0);
      EXPECT_EQ(found->GetRecordingRef().idFile, c.adopted);
    } else {
      EXPECT_EQ(s, 0x30001);
    }
  }
}

}  // namespace
