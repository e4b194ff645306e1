// Programs, showings and stations through real jobs: defaults that stay
// absent, the program's own Bits and its rating check, the showing's derived
// SeriesId and its times, the shared bit of ServerId.
#include <gtest/gtest.h>

#include "db/core/dbstatus.h"
#include "db/core/dbthreadstate.h"
#include "db/schema/dbprogram.h"
#include "db/schema/dbrecording.h"
#include "db/schema/dbshowing.h"
#include "db/schema/dbstation.h"
#include "db/schema/tests/guidefixture.h"

namespace schematest {
namespace {

using Prog = DbProgramBaseData;
using Show = DbShowingBaseData;
using Sta = DbStationBaseData;

// Adds a way to store a showing the way a recording holds one, on top of the volume's ready-made
// program and station.
struct GuideTest : GuideVolume {
  // A showing stored as a recording's (day 3 at 3600 s for 1800 s).
  DbObjId NewShowing() {
    // Stays null if the commit fails, since EXPECT_EQ records the failure and still lets the
    // function return.
    DbObjId id = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecordingBase::New(0, 0, 0, 0, 0, 0, &r)) return s;
                ref<DbShowing> showing;
                // The order is day, duration, start time: 1800 comes before 3600.
                if (ZelStatus s = NewShowingIn(r, 3, 1800, 3600, &showing)) return s;
                // The recording must refer to the showing in the same transaction that creates it.
                r->SetShowing(showing);
                id = showing->GetObjectRef();
                return kZelOk;
              }),
              0);
    return id;
  }
};

// The whole map of stored attributes is compared, so one default written by mistake fails the test
// just as a missing value does.
TEST_F(GuideTest, AShowingKeepsItsDefaultsOutOfTheObject) {
  DbObjId id = NewShowing();
  std::map<DbAttrId, std::vector<int64_t>> want = {{Show::kAttrDate, {3}},
                                                   {Show::kAttrDuration, {1800}},
                                                   {Show::kAttrProgram, {Ref(programM)}},
                                                   {Show::kAttrStation, {Ref(stationM)}},
                                                   {Show::kAttrTime, {3600}}};
  EXPECT_EQ(StoredOwn(id, Show::kTypeCode), want);
  ref<DbShowing> s;
  ASSERT_EQ(Job([&] { return DbShowingBase::Fetch(id, &s); }), 0);
  // None of these four is in the stored map above; the values come from the record's defaults.
  EXPECT_EQ(s->GetDontIndex(), 0);
  EXPECT_EQ(s->GetPartCount(), 1);
  EXPECT_EQ(s->GetPartIndex(), 0);
  EXPECT_EQ(s->GetReason(), 1);
  ZelTime start, end;
  s->GetStartTime(&start);
  s->GetEndTime(&end);
  // Day 3 at 3600 s is 3 * 86400 + 3600 = 262800 seconds, and the end lies 1800 s later, at
  // 264600.
  EXPECT_EQ(start.Value(), (3LL * 86400 + 3600) * ZelTime::kNsPerSec);
  EXPECT_EQ(end.Value() - start.Value(), 1800 * ZelTime::kNsPerSec);

  // 2 differs from the default of 1 and is stored; setting 1 again removes the attribute, which
  // brings back exactly the first map.
  ASSERT_EQ(Change<DbShowing>(id, [](DbShowing* h) { h->SetPartCount(2); }), 0);
  EXPECT_EQ(StoredOwn(id, Show::kTypeCode)[Show::kAttrPartCount], std::vector<int64_t>{2});
  ASSERT_EQ(Change<DbShowing>(id, [](DbShowing* h) { h->SetPartCount(1); }), 0);
  EXPECT_EQ(StoredOwn(id, Show::kTypeCode), want);
}

// Plants a derived value as the indexer would, then changes another field through the handle to
// see that the save leaves the derived one alone.
TEST_F(GuideTest, TheDerivedSeriesIdIsReadAndNeverWritten) {
  DbObjId id = NewShowing();
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> o;
              if (ZelStatus s = DbActive::OpenObject(pool, id.idFile, id.idSubobject, &o)) return s;
              // Derived values are the indexer's to write.
              DbSetIndexedObject(o.get());
              o->SetInt(Show::kAttrSeriesId, 4711);
              // The permission is taken back before the transaction ends, so it covers this one
              // write only.
              DbSetIndexedObject(nullptr);
              return kZelOk;
            }),
            0);
  // Makes the next fetch load the record from the store, where it finds the 4711 written beneath
  // the cache.
  manager->Flush();
  ASSERT_EQ(Change<DbShowing>(id,
                              [](DbShowing* h) {
                                EXPECT_TRUE(h->HasSeriesId());
                                EXPECT_EQ(h->GetSeriesId(), 4711);
                                // A saved field has to change, or there would be no write in which
                                // SeriesId could wrongly come along.
                                h->SetPremiere(1);
                              }),
            0);
  // The store drops index-made values of a changed object until it is
  // indexed again; the record's 4711 must not come back through the save.
  auto stored = StoredOwn(id, Show::kTypeCode);
  EXPECT_EQ(stored.count(Show::kAttrSeriesId), 0u);
  EXPECT_EQ(stored[Show::kAttrPremiere], std::vector<int64_t>{1});
}

// Without a stored object the two references are null ids, while the given time and the default
// Reason of 1 are already readable.
TEST_F(GuideTest, ADetachedShowingHasNoProgramOrStation) {
  ref<DbShowing> s;
  DbShowingBase::NewDetached(&s, pool, 3, 1800, 3600);
  EXPECT_EQ(s->GetProgram(), DbNullObjId);
  EXPECT_EQ(s->GetStation(), DbNullObjId);
  EXPECT_EQ(s->GetTime(), 3600);
  EXPECT_EQ(s->GetReason(), 1);
}

TEST_F(GuideTest, TheProgramsOwnBitsAndItsDefault) {
  ASSERT_EQ(Change<DbProgram>(programM,
                              [](DbProgram* p) {
                                // 0 is the default of IsEpisode, so setting it must leave nothing
                                // in the store, whereas the Bits value must appear.
                                p->SetBits(0x80000);
                                p->SetIsEpisode(0);
                              }),
            0);
  auto all = Values(programM);
  // The program's own Bits attribute, not the object's common one.
  EXPECT_EQ(all[Prog::kAttrBits], std::vector<int64_t>{0x80000});
  EXPECT_EQ(all.count(kDbAttrBits), 0u);
  EXPECT_EQ(all.count(Prog::kAttrIsEpisode), 0u);
  ASSERT_EQ(Change<DbProgram>(programM, [](DbProgram* p) { p->SetIsEpisode(1); }), 0);
  EXPECT_EQ(Values(programM)[Prog::kAttrIsEpisode], std::vector<int64_t>{1});
}

// ServerId and OriginalAirDate share bit 5: writing the date rewrites the
// identity from the record, and a cleared one is removed.
TEST_F(GuideTest, TheProgramsSharedBitRewritesServerIdFromTheRecord) {
  // Two separate commits: the second sets only the date. Dirty bits repeat after 27 saved fields,
  // so the shared bit makes that save write ServerId as well.
  ASSERT_EQ(Change<DbProgram>(programM, [&](DbProgram* p) { p->SetServerId(Text("SH0001")); }), 0);
  ASSERT_EQ(Change<DbProgram>(programM, [](DbProgram* p) { p->SetOriginalAirDate(9000); }), 0);
  auto all = Values(programM);
  // One value, not two: the rewrite replaces the stored identity instead of adding to it.
  EXPECT_EQ(all[kDbAttrServerId].size(), 1u);
  EXPECT_EQ(all[Prog::kAttrOriginalAirDate], std::vector<int64_t>{9000});
  ref<DbProgram> p;
  ASSERT_EQ(Job([&] { return DbProgramBase::Fetch(programM, &p); }), 0);
  ref<ZelString> id;
  p->GetServerId(&id);
  EXPECT_STREQ(ZelString::Utf8(id), "SH0001");
}

// Drives FTvRatingBitsValid through combinations of rating and bits on one detached program, so no
// job or transaction is needed.
TEST_F(GuideTest, TheRatingBitsMustFitTheRating) {
  struct Case {
    int32_t rating;  // 0: unset
    int32_t bits;    // -1: unset
    bool valid;
  };
  // A rating without bits is valid only within range: 8 and -1 fail on their own. Bits without a
  // rating fail too, and {3, 0} shows that bits set to 0 are not the same as bits left unset.
  const Case cases[] = {{0, -1, true},       {0, 0x100000, false}, {1, -1, true},      {1, 0x100000, true},
                        {1, 0x80000, false}, {2, -1, true},        {3, 0, false},      {4, 0x80000, true},
                        {7, 0x1, true},      {6, -1, true},        {6, 0x100000, true}, {6, 0x80000, false},
                        {8, -1, false},      {-1, -1, false}};
  ref<DbProgram> p;
  DbProgramBase::NewDetached(&p, pool, Text("Film"));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rating << " " << c.bits);
    if (c.rating) {
      p->SetTvRating(c.rating);
    } else {
      // The program is reused from case to case, so an unset value has to be cleared or the
      // previous case's value would remain.
      p->ClearTvRating();
    }
    // 0 is a real value here; only -1 means unset.
    if (c.bits >= 0) {
      p->SetBits(c.bits);
    } else {
      p->ClearBits();
    }
    EXPECT_EQ(p->FTvRatingBitsValid(), c.valid);
  }
  EXPECT_FALSE(p->FTitleEmpty());
  p->SetTitle(Text(""));
  EXPECT_TRUE(p->FTitleEmpty());
}

// PayPerView has no has-value bit to consult, so its presence in the store is the only sign that
// it differs from the default of 0.
TEST_F(GuideTest, AStationStoresPayPerViewOnlyWhenSet) {
  EXPECT_EQ(StoredOwn(stationM, Sta::kTypeCode).count(Sta::kAttrPayPerView), 0u);
  ASSERT_EQ(Change<DbStation>(stationM, [](DbStation* s) { s->SetPayPerView(1); }), 0);
  EXPECT_EQ(StoredOwn(stationM, Sta::kTypeCode)[Sta::kAttrPayPerView], std::vector<int64_t>{1});
  ASSERT_EQ(Change<DbStation>(stationM, [](DbStation* s) { s->SetPayPerView(0); }), 0);
  EXPECT_EQ(StoredOwn(stationM, Sta::kTypeCode).count(Sta::kAttrPayPerView), 0u);
  ref<DbStation> s;
  DbStationBase::NewDetached(&s, pool, Text("KABC"), Text("Seven"));
  EXPECT_EQ(s->GetPayPerView(), 0);
  // A detached station has the field marked as changed even though it still holds its default.
  EXPECT_TRUE(s->Data()->flagsM & DbDirtyBit(18));  // PayPerView, field 18
}

}  // namespace
}  // namespace schematest
