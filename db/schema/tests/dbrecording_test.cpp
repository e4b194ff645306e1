// Recordings through real jobs on an image: what a new recording stores,
// defaults that stay absent, shared dirty bits, the state check before a
// save, the time views, and the types that hang off a recording.
#include <gtest/gtest.h>

#include <string>

#include "db/cache/dbwatchtable.h"
#include "db/core/dbstatus.h"
#include "db/schema/dbanchor.h"
#include "db/schema/dboutage.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbrecordingbehavior.h"
#include "db/schema/dbrecordingpart.h"
#include "db/schema/dbshowing.h"
#include "db/schema/tests/guidefixture.h"
#include "mfs/fslock.h"
#include "runtime/tests/logcapture.h"
#include "runtime/zellog.h"
#include "runtime/zelstring.h"

namespace schematest {
namespace {

using Rec = DbRecordingBaseData;

// NewRecording, Change and Load each run a job of their own. A failed setup in NewRecording or
// Load is recorded without stopping the test, so one cause can show up as several failures.
struct RecordingTest : GuideVolume {
  // A stored recording: New (bit rate 5000, expires day 20 at 60 s, score
  // 7, selection 2, the state) with its showing (day 3 at 3600 s, 1800 s).
  DbObjId NewRecording(int32_t state, ref<DbRecording>* out = nullptr) {
    ref<DbRecording> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbRecordingBase::New(5000, 20, 60, 7, 2, state, &r)) return s;
                ref<DbShowing> showing;
                // The showing is made in the recording, so r must exist first. Creating it does
                // not link it; that takes SetShowing.
                if (ZelStatus s = NewShowingIn(r, 3, 1800, 3600, &showing)) return s;
                r->SetShowing(showing.get());
                return kZelOk;
              }),
              0);
    if (out) *out = r;
    return r ? r->GetObjectRef() : DbNullObjId;
  }
  // Fetches the recording, lets change alter it, saves: the job's status.
  template <class Body>
  ZelStatus Change(DbObjId id, Body change) {
    // The commit's status includes a refusal at save, which the state check test depends on. An
    // ASSERT in change leaves just the lambda: the job goes on, returns kZelOk and tries to save
    // what was changed so far.
    return Commit([&]() -> ZelStatus {
      ref<DbRecording> r;
      if (ZelStatus s = DbRecordingBase::Fetch(id, &r)) return s;
      change(r.get());
      return kZelOk;
    });
  }
  ref<DbRecording> Load(DbObjId id) {
    ref<DbRecording> r;
    EXPECT_EQ(Job([&] { return DbRecordingBase::Fetch(id, &r); }), 0);
    return r;
  }
};

// The recorder saves a new recording before its showing exists, then sets
// the showing; the first save must not write the Showing it was never given
// (it shares its dirty bit with CancelDate, which SetDefaults marks).
TEST_F(RecordingTest, NewStoresItsArgumentsAndNoDefaultNorAnUnsetShowing) {
  ref<DbRecording> r;
  DbObjId showing = DbNullObjId;
  std::map<DbAttrId, std::vector<int64_t>> first;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbRecordingBase::New(5000, 20, 60, 7, 2, 1, &r)) return s;
              // This explicit save is the one under test. StoredNow then looks at the object in
              // the same job, before the showing is set and the commit saves again.
              if (ZelStatus s = DbJobSaveObject(r)) return s;
              if (ZelStatus s = StoredNow(r->GetObjectRef(), &first)) return s;
              ref<DbShowing> s;
              if (ZelStatus e = NewShowingIn(r, 3, 1800, 3600, &s)) return e;
              r->SetShowing(s.get());
              showing = s->GetObjectRef();
              return kZelOk;
            }),
            0);
  std::map<DbAttrId, std::vector<int64_t>> want = {
      {Rec::kAttrBitRate, {5000}}, {Rec::kAttrExpirationDate, {20}}, {Rec::kAttrExpirationTime, {60}},
      {Rec::kAttrScore, {7}},      {Rec::kAttrSelectionType, {2}},   {Rec::kAttrState, {1}},
  };
  // Whole maps are compared, so an attribute too many, such as a default written out, fails just
  // like a missing one.
  EXPECT_EQ(Own(first, Rec::kTypeCode), want);
  want[Rec::kAttrShowing] = {Ref(showing)};
  EXPECT_EQ(StoredOwn(r->GetObjectRef(), Rec::kTypeCode), want);

  // Read after the commit, the attributes that were not stored come back as their defaults: 100,
  // 19 and 10 here, 1 or 0 below.
  r = Load(r->GetObjectRef());
  EXPECT_EQ(r->GetShowing(), showing);
  EXPECT_EQ(r->GetRecordQuality(), 100);
  EXPECT_EQ(r->GetCancelReason(), 19);
  EXPECT_EQ(r->GetDiskPartitionId(), 10);
  for (int32_t one : {r->GetContentType(), r->GetCreatedBy(), r->GetSaveToTapeStatus(),
                      r->GetServiceRecordingPriority()})
    EXPECT_EQ(one, 1);
  // DbRecording's GetStartTime returns a ZelTime and hides the base getter for the seconds, hence
  // the qualified calls.
  for (int32_t zero : {r->GetCancelDate(), r->GetCancelTime(), r->GetDeletionDate(), r->GetDeletionTime(),
                       r->GetEndPadding(), r->GetExpirationExtended(), r->GetNSecondsWakched(), r->GetNVisit(),
                       r->GetStartDate(), r->GetStartPadding(), r->DbRecordingBase::GetStartTime(),
                       r->GetStopDate(), r->DbRecordingBase::GetStopTime(), r->GetStreamFileSize(),
                       r->GetSubPriority()})
    EXPECT_EQ(zero, 0);
  EXPECT_FALSE(r->HasErrorString());
  ref<ZelString> error;
  r->GetErrorString(&error);
  EXPECT_FALSE(error);
}

TEST_F(RecordingTest, DefaultedValuesAreStoredOnlyWhileTheyDiffer) {
  DbObjId id = NewRecording(0);
  // 7 differs from the default 19 and is written. Setting 19 again removes the attribute instead
  // of writing 19, so the stored object holds no copy of the default.
  ASSERT_EQ(Change(id, [](DbRecording* r) { r->SetCancelReason(7); }), 0);
  EXPECT_EQ(StoredOwn(id, Rec::kTypeCode)[Rec::kAttrCancelReason], std::vector<int64_t>{7});
  ASSERT_EQ(Change(id, [](DbRecording* r) { r->SetCancelReason(19); }), 0);
  EXPECT_EQ(StoredOwn(id, Rec::kTypeCode).count(Rec::kAttrCancelReason), 0u);
  EXPECT_EQ(Load(id)->GetCancelReason(), 19);
}

TEST_F(RecordingTest, ASharedDirtyBitRewritesOnlyWhatItMustAndKeepsTheRest) {
  DbObjId id = NewRecording(0);
  DbObjId otherId = NewRecording(0);
  ASSERT_EQ(Change(id,
                   [&](DbRecording* r) {
                     ref<DbRecording> other;
                     ASSERT_EQ(DbRecordingBase::Fetch(otherId, &other), 0);
                     r->AddConflictsWithRecording(other.get());
                   }),
            0);
  auto before = StoredOwn(id, Rec::kTypeCode);
  // The list must hold a value first, or its survival below would show nothing.
  ASSERT_EQ(before[Rec::kAttrConflictsWithRecording], std::vector<int64_t>{Ref(otherId)});
  // State shares bit 14 with ConflictsWithRecording: both are written, the
  // list with its unchanged value.
  ASSERT_EQ(Change(id, [](DbRecording* r) { r->SetState(8); }), 0);
  auto after = StoredOwn(id, Rec::kTypeCode);
  // Just the state may change. A list lost or appended a second time during the rewrite would make
  // the maps differ. State 8 is free of the part rule, so the save passes without a part.
  before[Rec::kAttrState] = {8};
  EXPECT_EQ(after, before);
}

TEST_F(RecordingTest, ClearingTheBehaviourKeepsTheFieldAndRemovesTheAttribute) {
  DbObjId id = NewRecording(0);
  ASSERT_EQ(Change(id,
                   [](DbRecording* r) {
                     ref<DbRecordingBehavior> b;
                     ASSERT_EQ(DbRecordingBehaviorBase::NewIn(r, 1, 2, 3, 4, &b), 0);
                     r->SetRecordingBehavior(b.get());
                   }),
            0);
  ref<DbRecording> r = Load(id);
  ASSERT_TRUE(r->HasRecordingBehavior());
  DbObjId behaviour = r->GetRecordingBehavior();
  ref<DbRecordingBehavior> b;
  ASSERT_EQ(Job([&] { return r->GetRecordingBehaviorObject(&b); }), 0);
  EXPECT_EQ(b->GetTunerBehavior(), 4);
  EXPECT_EQ(b->GetDiskBehavior(), 1);

  ASSERT_EQ(Change(id,
                   [&](DbRecording* h) {
                     h->ClearRecordingBehavior();
                     EXPECT_FALSE(h->HasRecordingBehavior());
                     // Clearing drops the presence mark while the old id stays readable, so a
                     // caller has to ask HasRecordingBehavior before relying on the getter.
                     EXPECT_EQ(h->GetRecordingBehavior(), behaviour);
                   }),
            0);
  EXPECT_EQ(StoredOwn(id, Rec::kTypeCode).count(Rec::kAttrRecordingBehavior), 0u);
  EXPECT_FALSE(Load(id)->HasRecordingBehavior());
}

TEST_F(RecordingTest, AReferenceToAGoneObjectIsReportedAndStillAppended) {
  DbObjId id = NewRecording(0);
  uint32_t anchorFile = MakeAvalanche(1).idFile;  // any object file stands for the anchor
  // The mark is what makes the file count as gone, so it has to be set before the reference is
  // added.
  ASSERT_EQ(DbWatchTable()->Mark(anchorFile), 0);
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  ref<DbRecording> r = Load(id);
  ASSERT_EQ(Job([&]() -> ZelStatus {
              // The id form takes no handle to the target. The gone check logs the reference and
              // lets it through, so the job still succeeds.
              r->AddAnchorsRef(DbObjId{anchorFile, -1});
              return kZelOk;
            }),
            0);
  EXPECT_EQ(r->GetAnchorsCount(), 1);
  EXPECT_TRUE(r->Data()->flagsM & kDbCachedResolve);
  std::string all;
  for (const std::string& record : sink.Drain(200)) all += logtest::Body(record) + "\n";
  char want[160];
  // Attribute 0xe0035 carries the type in its upper 16 bits: 0xe is 14. The -1 after each file id
  // is the half of the id that marks a primary object.
  snprintf(want, sizeof want, "Object %d/-1 of type 14 tried to point at GONE object %d/-1 in attribute 0xe0035",
           static_cast<int32_t>(id.idFile), static_cast<int32_t>(anchorFile));
  EXPECT_NE(all.find(want), std::string::npos) << all;
  // The table is reached through a global function, so a mark left set could still be there for
  // later code.
  DbWatchTable()->ClearMarks();
}

// States 1, 2, 6 want no part, 3, 4, 5, 7 at least one; others are free.
TEST_F(RecordingTest, TheStateCheckRefusesASaveThatContradictsTheParts) {
  struct Case {
    int32_t state;
    bool withPart;
    bool saves;
  };
  // The rows pair a state with the presence of a part: {3, false, false} sets state 3 without a
  // part and expects a refusal, {3, true, true} the same state with one and expects a save. State
  // 0 lies outside the rule and is tried both ways.
  const Case cases[] = {{1, false, true}, {1, true, false}, {2, true, false}, {6, true, false},
                        {3, false, false}, {4, false, false}, {5, false, false}, {7, false, false},
                        {3, true, true},  {7, true, true},   {0, false, true},  {0, true, true},
                        {8, true, true},  {-1, false, true}};
  logtest::BoundSocket sink("/dev/log");
  ZelLogToStdout(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << (c.withPart ? " with a part" : ""));
    // Each row starts from a new recording in state 0, so a refused change cannot affect the next
    // row, and 0 is what must remain stored.
    DbObjId id = NewRecording(0);
    ZelStatus status = Change(id, [&](DbRecording* r) {
      // State and part change in one job, so the check judges them together at the save and not at
      // the setter.
      r->SetState(c.state);
      if (!c.withPart) return;
      ref<DbRecordingPart> part;
      ASSERT_EQ(DbRecordingPartBase::NewIn(r, 0, &part), 0);
      r->AddPart(part.get());
    });
    EXPECT_EQ(status, c.saves ? ZelStatus{kZelOk} : ZelStatus{errDbSchemaViolation});
    auto stored = StoredOwn(id, Rec::kTypeCode);
    // A refusal drops the whole change: for {1, true} the stored state stays 0 and no part is
    // listed.
    EXPECT_EQ(stored[Rec::kAttrState], std::vector<int64_t>{c.saves ? c.state : 0});
    EXPECT_EQ(stored.count(Rec::kAttrPart), c.saves && c.withPart ? 1u : 0u);
  }
  std::string all;
  for (const std::string& record : sink.Drain(200)) all += logtest::Body(record) + "\n";
  EXPECT_NE(all.find("in state 3 with 0 parts not saved"), std::string::npos) << all;
}

TEST_F(RecordingTest, TimesCombineTheDayAndSecondPairs) {
  DbObjId id = NewRecording(0);
  ZelTime start;
  // The setter splits the time: day 12345 and second 3600 go to two separate attributes.
  start.FromDaySeconds(12345, 3600);
  ASSERT_EQ(Change(id, [&](DbRecording* r) { r->SetStartTime(start); }), 0);
  auto stored = StoredOwn(id, Rec::kTypeCode);
  EXPECT_EQ(stored[Rec::kAttrStartDate], std::vector<int64_t>{12345});
  EXPECT_EQ(stored[Rec::kAttrStartTime], std::vector<int64_t>{3600});
  ref<DbRecording> r = Load(id);
  EXPECT_EQ(r->GetStartTime().Value(), start.Value());
  ZelTime expires;
  expires.FromDaySeconds(20, 60);
  EXPECT_EQ(r->GetExpirationTime().Value(), expires.Value());

  struct Case {
    int32_t startDay, startSecond, stopDay, stopSecond, seconds;
  };
  // The first row crosses midnight: 400 seconds remain of day 10 after second 86000, and 400 more
  // on day 11 give 800. A start or stop of day 0, second 0 counts as unset and yields 0. A stop
  // before the start gives a negative result, -800, without clamping.
  const Case cases[] = {{10, 86000, 11, 400, 800},  {0, 0, 11, 400, 0},     {10, 5, 0, 0, 0},
                        {11, 400, 10, 86000, -800}, {10, 100, 10, 100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    ZelTime a, b;
    a.FromDaySeconds(c.startDay, c.startSecond);
    b.FromDaySeconds(c.stopDay, c.stopSecond);
    ASSERT_EQ(Job([&]() -> ZelStatus {
                r->SetStartTime(a);
                r->SetStopTime(b);
                return kZelOk;
              }),
              0);
    EXPECT_EQ(r->GetDurationSeconds(), c.seconds);
  }
}

TEST_F(RecordingTest, StartedAndProgramSourceQuestions) {
  ref<DbRecording> r;
  DbObjId id = NewRecording(0, &r);
  struct Case {
    int32_t state;
    int32_t day, second;
    bool started;
  };
  // A recording counts as started in states 3, 4 and 5 if its start is set, and one nonzero half
  // is enough: {4, 0, 1} and {5, 1, 0} are started, {4, 0, 0} is not. In states 6, 2 and 0 a start
  // time does not help.
  const Case cases[] = {{3, 10, 5, true}, {4, 0, 1, true}, {5, 1, 0, true}, {4, 0, 0, false},
                        {6, 10, 5, false}, {2, 10, 5, false}, {0, 10, 5, false}};
  ASSERT_EQ(Job([&]() -> ZelStatus {
              for (const Case& c : cases) {
                r->SetState(c.state);
                r->SetStartDate(c.day);
                // Qualified to reach the setter for the seconds; DbRecording's own SetStartTime
                // takes a ZelTime.
                r->DbRecordingBase::SetStartTime(c.second);
                EXPECT_EQ(r->FIsStarted(), c.started) << "state " << c.state;
              }
              EXPECT_FALSE(r->FHasProgramSource(DbObjId{5, -1}));
              r->AddProgramSourceRef(DbObjId{5, -1});
              r->AddProgramSourceRef(DbObjId{6, 2});
              EXPECT_TRUE(r->FHasProgramSource(DbObjId{6, 2}));
              // Both halves of the id are compared, so file 6 with -1 does not match file 6 with
              // 2.
              EXPECT_FALSE(r->FHasProgramSource(DbObjId{6, -1}));
              return kZelOk;
            }),
            0);
  EXPECT_NE(id.idFile, 0u);
}

TEST_F(RecordingTest, PartsOutagesAndTheirStoredForms) {
  DbObjId id = NewRecording(0);
  DbObjId partId = DbNullObjId, outageId = DbNullObjId;
  ASSERT_EQ(Change(id,
                   [&](DbRecording* r) {
                     ref<DbRecordingPart> part;
                     ASSERT_EQ(DbRecordingPartBase::NewIn(r, 0, &part), 0);
                     r->AddPart(part.get());
                     partId = part->GetObjectRef();
                     ref<DbOutage> outage;
                     ASSERT_EQ(DbOutageBase::NewIn(r, 5000, 1, 0, &outage), 0);
                     r->AddOutage(outage.get());
                     outageId = outage->GetObjectRef();
                   }),
            0);
  // The file is stored even though it is 0, unlike a defaulted value, which is left out. The
  // outage's start time of 0 below is kept in the same way.
  std::map<DbAttrId, std::vector<int64_t>> justFile = {{DbRecordingPartBaseData::kAttrFile, {0}}};
  EXPECT_EQ(StoredOwn(partId, DbRecordingPartBaseData::kTypeCode), justFile);
  std::map<DbAttrId, std::vector<int64_t>> outage = {{DbOutageBaseData::kAttrDurationMs, {5000}},
                                                     {DbOutageBaseData::kAttrReason, {1}},
                                                     {DbOutageBaseData::kAttrStartTimeMs, {0}}};
  EXPECT_EQ(StoredOwn(outageId, DbOutageBaseData::kTypeCode), outage);

  // Begin 0 is a value; the skip offsets are bytes packed four to an int.
  ref<DbRecordingPart> part;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              if (ZelStatus s = DbRecordingPartBase::Fetch(partId, &part)) return s;
              EXPECT_FALSE(part->HasBegin());
              part->SetBegin(0);
              ref<ZelByteString> bytes = new (pool) ZelByteString();
              bytes->SetSize(5);
              for (int32_t i = 0; i < 5; i++) bytes->SetByte(i, static_cast<uint8_t>(0x11 * (i + 1)));
              part->SetCommercialSkipOffsetBytes(bytes.get());
              return kZelOk;
            }),
            0);
  auto stored = StoredOwn(partId, DbRecordingPartBaseData::kTypeCode);
  EXPECT_EQ(stored[DbRecordingPartBaseData::kAttrBegin], std::vector<int64_t>{0});
  // The list starts with the byte count, 5. The first four bytes follow with the earliest in the
  // low end, 0x44332211, and the fifth, 0x55, stands alone in the last int.
  EXPECT_EQ(stored[DbRecordingPartBaseData::kAttrCommercialSkipOffset],
            (std::vector<int64_t>{5, 0x44332211, 0x55}));
  ASSERT_EQ(Job([&] { return DbRecordingPartBase::Fetch(partId, &part); }), 0);
  EXPECT_TRUE(part->HasBegin());
  ref<ZelByteString> back;
  part->GetCommercialSkipOffsetBytes(&back);
  ASSERT_EQ(back->Size(), 5);
  EXPECT_EQ(back->GetByte(4), 0x55);
}

}  // namespace
}  // namespace schematest
