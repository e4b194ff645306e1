// The program-source framework on a mounted database: what a source writes
// and reads back, removal, renumbering, the factory by Type, the policy a
// recording gets and the first-run filter.
#include "pvr/scheduler/programsource.h"

#include <gtest/gtest.h>

#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbcapturerequest.h"
#include "pvr/scheduler/dailydatasource.h"
#include "pvr/scheduler/fuzzysource.h"
#include "pvr/scheduler/repeatingmanual.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "pvr/scheduler/tests/sourcefixture.h"
#include "runtime/zelstring.h"

namespace {

using sourcetest::SourceVolume;

// Manual only builds a source in the pool, so a test has to save it before the source has an id.
// Reopened then opens a second object from that id, which lets the expectations check what was
// stored rather than what the first object still holds in memory.
struct ProgramSources : SourceVolume {
  ref<TvRepeatingManual> Manual(int32_t priority, uint8_t days = 0) {
    ref<TvRepeatingManual> source;
    // The 50 comes back as the record quality. 72000 is the start as a second of the day, which is
    // 20:00.
    TvRepeatingManual::Create(pool, 50, priority, 0, 0, DbNullObjId, 3600, 72000, days, &source);
    return source;
  }
  ref<TvProgramSource> Reopened(const DbObjId& id) {
    ref<TvProgramSource> source;
    // EXPECT rather than ASSERT, because a gtest ASSERT returns void and cannot be used in a
    // function that returns a value. After a failed open the caller may get an empty ref.
    EXPECT_EQ(TvProgramSource::OpenRetried(id, pool, &source), 0);
    return source;
  }
};

// Negative paddings are stopped on two paths: -60 given to the setter is never stored as such, and
// -5 placed directly in the object is read as 0.
TEST_F(ProgramSources, NegativePaddingsAreSavedAndReadAsZero) {
  ref<TvRepeatingManual> source = Manual(7, 0x09);  // days 0 and 3
  source->SetStartPadding(-60);
  source->SetEndPadding(120);
  source->SetKeepTime(3600);
  source->SetMaxRecordings(4);
  source->SetShowStatus(1);
  ASSERT_EQ(TvProgramSource::Save(source.get()), 0);
  DbObjId id = source->GetId();
  ASSERT_FALSE(id == DbNullObjId);
  std::vector<int32_t> pad = Stored(id, DbEpisodiaBaseData::kAttrStartTimePadding);
  EXPECT_TRUE(pad.empty() || pad == std::vector<int32_t>{0});  // 0 is the default
  EXPECT_EQ(Stored(id, DbEpisodiaBaseData::kAttrEndTimePadding), std::vector<int32_t>{120});
  // The day mask is stored as one value per set bit: 0x09 is 1 + 8, bits 0 and 3, so the list is
  // {0, 3}.
  EXPECT_EQ(Stored(id, DbEpisodiaBaseData::kAttrDayOfWeekLocal), (std::vector<int32_t>{0, 3}));

  // A padding written negative by someone else still reads as 0.
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbEpisodia> object;
              if (ZelStatus s = DbEpisodia::Fetch(id, &object)) return s;
              // Writing to the DbEpisodia goes round SetEndPadding. It replaces the stored 120, so
              // the 0 read below can only come from the reading side.
              object->SetEndTimePadding(-5);
              return kZelOk;
            }),
            0);
  ref<TvProgramSource> back = Reopened(id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetSourceType(), kSourceRepeatingManual);
  EXPECT_EQ(back->GetStartPadding(), 0);
  EXPECT_EQ(back->GetEndPadding(), 0);
  EXPECT_EQ(back->GetPriority(), 7);
  EXPECT_EQ(back->GetRecordQuality(), 50);
  EXPECT_EQ(back->GetKeepTime(), 3600);
  EXPECT_EQ(back->GetMaxRecordings(), 4);
  EXPECT_EQ(back->GetShowStatus(), 1);
  // The stored days 0 and 3 are folded back into 1 + 8 = 0x09. The static_cast is valid only for a
  // source opened as a repeating manual, the type expected above.
  EXPECT_EQ(static_cast<TvRepeatingManual*>(back.get())->GetDays(), 0x09);
}

TEST_F(ProgramSources, RemoveMarksTheObjectAndWithdrawsItsRequest) {
  ref<TvRepeatingManual> unsaved = Manual(1);
  EXPECT_EQ(unsaved->Remove(), 0);  // nothing to do

  ref<DbCaptureRequest> request;
  ASSERT_EQ(Commit([&]() { return DbCaptureRequest::New(Text("Req/1").get(), &request); }), 0);
  char key[64];
  // The key is the request's name with the slash turned into an underscore, then its file id as
  // eight hex digits: id 0x1a2b gives "Req_1:00001a2b". Remove can find the request only if the
  // text matches this form.
  snprintf(key, sizeof key, "Req_1:%08x", request->GetObjectRef().idFile);
  ref<TvRepeatingManual> source = Manual(2);
  ASSERT_EQ(TvProgramSource::Save(source.get()), 0);
  // The id is copied before Remove, which resets the source's own id to null. The later checks on
  // the stored object need it.
  DbObjId id = source->GetId();
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbEpisodia> object;
              if (ZelStatus s = DbEpisodia::Fetch(id, &object)) return s;
              // Gives the stored object a request name, so that Remove has a request to withdraw.
              object->SetCaptureRequestName(Text(key).get());
              return kZelOk;
            }),
            0);

  ASSERT_EQ(source->Remove(), 0);
  EXPECT_TRUE(source->GetId() == DbNullObjId);
  EXPECT_EQ(Count(id, DbEpisodiaBaseData::kAttrCaptureRequestName), 0);
  EXPECT_EQ(Ints(request->GetObjectRef(), DbCaptureRequestBaseData::kAttrProcessed), std::vector<int32_t>{2});
  // The object can still be fetched after the removal. It is flagged as deleted, not erased.
  ASSERT_EQ(InJob([&]() -> ZelStatus {
              ref<DbEpisodia> object;
              if (ZelStatus s = DbEpisodia::Fetch(id, &object)) return s;
              EXPECT_TRUE(object->FBitsFlag0());
              return kZelOk;
            }),
            0);
}

// The last argument puts the given source first (1) or last (0). The others keep their relative
// order, and priorities are renumbered from 0 without gaps.
TEST_F(ProgramSources, SetPriorityOrderMovesOneFirstOrLast) {
  ref<TvRepeatingManual> a = Manual(7), b = Manual(3), c = Manual(9);
  for (auto* s : {a.get(), b.get(), c.get()}) ASSERT_EQ(TvProgramSource::Save(s), 0);

  // From a=7, b=3, c=9, moving c to the front gives c=0, b=1, a=2.
  ASSERT_EQ(TvProgramSource::SetPriorityOrder(pool, c.get(), 1), 0);
  EXPECT_EQ(Reopened(c->GetId())->GetPriority(), 0);
  EXPECT_EQ(Reopened(b->GetId())->GetPriority(), 1);  // list order: 3 before 7
  EXPECT_EQ(Reopened(a->GetId())->GetPriority(), 2);

  // This starts from the renumbered c=0, b=1, a=2. Moving c to the end closes the gap it leaves:
  // b=0, a=1, c=2.
  ASSERT_EQ(TvProgramSource::SetPriorityOrder(pool, c.get(), 0), 0);
  EXPECT_EQ(Reopened(b->GetId())->GetPriority(), 0);
  EXPECT_EQ(Reopened(a->GetId())->GetPriority(), 1);
  EXPECT_EQ(Reopened(c->GetId())->GetPriority(), 2);

  ZelArray ids(pool, kOwnerScheduler);
  ASSERT_EQ(GetProgramSourceIds(pool, &ids), 0);
  ASSERT_EQ(ids.Count(), 3);
  // The ids are listed by ascending priority, and the array holds just the file id of each source.
  EXPECT_EQ(ids.Get(0), b->GetId().idFile);
  EXPECT_EQ(ids.Get(2), c->GetId().idFile);
}

TEST_F(ProgramSources, OnlyKnownTypesOpen) {
  DbObjId id = DbNullObjId;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbEpisodia> object;
              if (ZelStatus s = DbEpisodia::New(&object)) return s;
              // The object itself is valid and committed, so the open below fails on the type
              // alone and not on a missing object.
              object->SetType(7);
              id = object->GetObjectRef();
              return kZelOk;
            }),
            0);
  ref<TvProgramSource> source;
  EXPECT_EQ(TvProgramSource::OpenRetried(id, pool, &source), errTvUnknownSourceType);
  EXPECT_FALSE(source);
}

TEST_F(ProgramSources, APolicyForEveryRecording) {
  ref<TvRepeatingManual> manual = Manual(5);
  manual->SetMaxRecordings(3);
  ASSERT_EQ(TvProgramSource::Save(manual.get()), 0);
  // With no source, usedBy chooses the policy: 1 gives the explicit one, 2 and 3 the daily one.
  // The last case repeats usedBy 2 with a source and gets the manual policy instead.
  struct Case {
    DbObjId source;
    int32_t usedBy;
    const char* want;
  } cases[] = {
      {DbNullObjId, 1, "explicit"},
      {DbNullObjId, 2, "daily"},
      {DbNullObjId, 3, "daily"},
      {manual->GetId(), 2, "manual"},  // a source's own policy wins over used-by
  };
  for (const Case& c : cases) {
    DbRecordingListItem::Values v{};
    v.usedBy = c.usedBy;
    v.programSource = c.source;
    ref<DbRecordingListItem> item = DbRecordingListItem::Create(pool, v);
    ref<TvProgramSourcePolicy> policy;
    ASSERT_EQ(TvProgramSource::GetPolicyForRecording(&policy, item.get(), pool), 0);
    // The policy's class is turned into a word so that a mismatch prints readably. A class outside
    // the three becomes "?", which matches no case.
    std::string got = dynamic_cast<TvSingleExplicitPolicy*>(policy.get())  ? "explicit"
                      : dynamic_cast<TvDailyDataPolicy*>(policy.get())     ? "daily"
                      : dynamic_cast<TvRepeatingManualPolicy*>(policy.get()) ? "manual"
                                                                           : "?";
    EXPECT_EQ(got, c.want) << c.usedBy;
    // A policy with a limit must carry the values of the saved source: its maximum of 3 and its
    // id.
    if (auto* limit = dynamic_cast<TvMaxRecordingsPolicy*>(policy.get())) {
      EXPECT_EQ(limit->GetMaxRecordings(), 3);
      EXPECT_TRUE(limit->GetSourceId() == manual->GetId());
    }
  }
}

// The second call for the fuzzy source must return the id of the first, which shows that it looks
// for a stored source before making one. The daily source has an id of its own.
TEST_F(ProgramSources, TheSingleSourcesAreMadeOnceAndFoundAgain) {
  ref<TvProgramSource> fuzzy, again, daily;
  ASSERT_EQ(GetFuzzySource(pool, &fuzzy), 0);
  ASSERT_EQ(GetFuzzySource(pool, &again), 0);
  EXPECT_TRUE(fuzzy->GetId() == again->GetId());
  EXPECT_EQ(again->GetSourceType(), kSourceFuzzy);
  EXPECT_EQ(again->GetKeepTime(), 86400);  // the policy's suggestion keep time
  ASSERT_EQ(GetDailyDataSource(pool, &daily), 0);
  EXPECT_FALSE(daily->GetId() == fuzzy->GetId());
  EXPECT_EQ(daily->GetSourceType(), kSourceDailyData);
  // Neither is a user source.
  ZelArray ids(pool, kOwnerScheduler);
  ASSERT_EQ(GetProgramSourceIds(pool, &ids), 0);
  EXPECT_EQ(ids.Count(), 0);
}

// A source whose iterator is only used as the filter's status holder.
struct FirstRun : ProgramSources {};

TEST_F(FirstRun, WithinTwentyEightDaysOfTheFirstAiring) {
  // The showing's day number, from which the age is counted: a first airing on 11972 is 28 days
  // back and is taken, one on 11971 is 29 days back and is skipped.
  constexpr int32_t kDay = 12000;
  struct Case {
    int32_t showStatus, isEpisode, airDate;
    bool skip;
  } cases[] = {
      {1, 1, kDay - 28, false},  // exactly 28 days: first run
      {1, 1, kDay - 29, true},
      {1, 1, -1, true},        // an episode without a first airing
      {1, 0, kDay - 400, false},  // not an episode: taken
      {0, 1, kDay - 400, false},  // every showing wanted
  };
  ref<TvRepeatingManual> source = Manual(1);
  ref<TvRepeatingManual::Iterator> it = new (pool) TvRepeatingManual::Iterator(source.get(), ZelTime(), 0);
  for (const Case& c : cases) {
    // The status is changed on the object without a save, and the filter uses the new value at
    // once.
    source->SetShowStatus(c.showStatus);
    DbObjId program = NewProgram(c.isEpisode, c.airDate);
    ASSERT_EQ(InJob([&]() -> ZelStatus {
                ref<DbShowing> showing;
                DbShowing::NewDetached(&showing, pool, kDay, 1800, 3600);
                showing->SetProgramRef(program);
                EXPECT_EQ(source->FSkipAsRepeat(it.get(), showing.get()), c.skip) << c.airDate;
                return kZelOk;
              }),
              0);
    // Skipping is an ordinary answer, not a failure: the status stays 0 even for the episode
    // without a first airing.
    EXPECT_EQ(it->GetStatus(), 0);
  }
  // Without a showing there is nothing to judge, and the answer is to skip.
  EXPECT_TRUE(source->FSkipAsRepeat(it.get(), nullptr));
}

}  // namespace
