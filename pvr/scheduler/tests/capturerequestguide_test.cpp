// Capture requests over a real guide: a series request's series and the
// station of its first showing on the request's affiliation become a series
// pass at the top of the order, a series the guide does not know yet waits,
// a request sent again updates its pass; a program request's pass offers the
// program's showings with the request's behaviours, never pay-per-view.
#include <gtest/gtest.h>

#include <cstdlib>

#include <string>

#include "db/cache/dbglobals.h"
#include "db/cache/lists/dbrecordinglist.h"
#include "db/core/dbdatabase.h"
#include "db/core/dbobject.h"
#include "db/core/dbtmskey.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbcapturerequestbehavior.h"
#include "db/schema/dbepisodia.h"
#include "platform/clock.h"
#include "pvr/scheduler/capturerequestprocessor.h"
#include "pvr/scheduler/seriespass.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zelstring.h"

namespace {

using namespace guidetest;

struct SeriesRequests : ShowingIndexTest {
  // The series at hour 1 on station 0 and hour 2 on station 1, which alone
  // carries the affiliation "ABC".
  void SetUp() override {
    ShowingIndexTest::SetUp();
    manager = nullptr;
    DbCacheManager::Destroy();
    DbCacheManager::Create(pool, kDbCacheIndexReaders | kDbCacheChannelList | kDbCacheEpisodiaList, 0, 0, &manager);
    ref<DbSeries> s;
    ASSERT_EQ(Commit([&]() { return DbSeries::New(Text("Soap"), &s); }), 0);
    series = s->GetObjectRef();
    DbObjId episode = NewProgram(series), other = NewProgram(DbNullObjId);
    MakeDay(0, {other, episode});
    MakeDay(1, {other, other, episode});
    Build("Program", 8, DbCompareKey8, {ProgramEntry(series, kHour, 0), ProgramEntry(series, 2 * kHour, 1)});
    DbTmsKey key;
    key.Parse("SH000123", series.idFile, 1);
    Build("Tms", 16, DbCompareKey16, {std::vector<uint8_t>(key.Bytes(), key.Bytes() + 16)});
    manager->Flush();
    ASSERT_EQ(Change<DbStation>(stations[1], [&](DbStation* st) { st->SetAffiliation(Text("ABC")); }), 0);
    ASSERT_TRUE(KeluClockSetWall(At(0).Value() - 600 * ZelTime::kNsPerSec));
  }
  void TearDown() override {
    KeluClockSetOffset(0);
    ShowingIndexTest::TearDown();
  }
  DbObjId Request(const char* name, const char* tms) {
    ref<DbCaptureRequest> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbCaptureRequest::New(Text(name), &r)) return s;
                r->SetTmsId(Text(tms));
                r->SetAffiliation(Text("ABC"));
                r->SetContentType(1);
                r->SetSelectionType(9);
                r->SetRecordingPriority(0);
                r->SetKeepTime(3);
                r->SetRecordQuality(300);  // more than the field holds
                return kZelOk;
              }),
              0);
    return r->GetObjectRef();
  }
  int32_t Processed(const DbObjId& id) {
    std::vector<int32_t> v = Ints(id, DbCaptureRequestBaseData::kAttrProcessed);
    return v.empty() ? 0 : v[0];
  }
  DbObjId series;
};

TEST_F(SeriesRequests, ASeriesRequestBecomesASeriesPassOnItsAffiliation) {
  // An existing pass that the new one goes before.
  ref<TvEpisodia> earlier;
  TvEpisodia::Create(pool, 50, 0, 0, 0, series, stations[0], &earlier);
  ASSERT_EQ(TvProgramSource::Save(earlier.get()), 0);

  DbObjId known = Request("Soap", "SH000123"), unknown = Request("Later", "SH000999");
  ref<TvCaptureRequestProcessor> p = new (pool) TvCaptureRequestProcessor(nullptr, TvCaptureRequestHooks{});
  uint32_t flags = 0x100;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  EXPECT_EQ(Processed(known), 1);
  EXPECT_EQ(Processed(unknown), 0);  // waits for the guide

  ZelArray ids(pool, kOwnerScheduler);
  ASSERT_EQ(GetProgramSourceIds(pool, &ids), 0);
  ASSERT_EQ(ids.Count(), 2);
  ref<TvProgramSource> first, second;
  ASSERT_EQ(TvProgramSource::OpenRetried(DbObjId{ids.Get(0), -1}, pool, &first), 0);
  ASSERT_EQ(TvProgramSource::OpenRetried(DbObjId{ids.Get(1), -1}, pool, &second), 0);
  auto* pass = static_cast<TvEpisodia*>(first.get());
  ASSERT_NE(pass->GetId().idFile, earlier->GetId().idFile);  // the new pass comes first
  EXPECT_EQ(pass->GetPriority(), 0);
  EXPECT_EQ(second->GetPriority(), 1);
  EXPECT_TRUE(pass->GetSeries() == series);
  EXPECT_TRUE(pass->GetStation() == stations[1]);
  EXPECT_EQ(pass->GetKeepTime(), 3 * 86400);
  EXPECT_EQ(pass->GetRecordQuality(), 255);
  ASSERT_TRUE(pass->GetCaptureRequestName());
  EXPECT_EQ(std::string(pass->GetCaptureRequestName()->Utf8()), TvCaptureRequestKey("Soap", known.idFile));
}

TEST_F(SeriesRequests, AVersionTwoRequestsOptionsReachItsPass) {
  setenv("KELU_SIMULATED_DISK_SIZE", "100000000", 1);
  DbObjId id = Request("V2", "SH000123");
  // The behaviour is the service's: written through the object store.
  ASSERT_EQ(Tx([&]() -> ZelStatus {
              ref<DbObject> r, b;
              if (ZelStatus s = DbDatabase::OpenObjectByObjId(pool, id, &r)) return s;
              constexpr uint16_t kBehavior = DbCaptureRequestBehaviorBaseData::kTypeCode;
              if (ZelStatus s = DbDatabase::CreateSubobject(pool, kBehavior, r.get(), &b)) return s;
              b->SetInt(DbCaptureRequestBehaviorBaseData::kAttrTunerBehavior, 1);
              b->SetInt(DbCaptureRequestBehaviorBaseData::kAttrDiskBehavior, 2);
              b->SetInt(DbCaptureRequestBehaviorBaseData::kAttrProgramGuideBehavior, 1);
              b->SetInt(DbCaptureRequestBehaviorBaseData::kAttrPresentationBehavior, 9);
              b->SetInt(DbCaptureRequestBehaviorBaseData::kAttrDiskPartitionId, 10);
              r->SetObject(DbCaptureRequestBaseData::kAttrCaptureRequestBehavior, b.get());
              return kZelOk;
            }),
            0);
  ASSERT_EQ(Change<DbCaptureRequest>(id, [&](DbCaptureRequest* r) {
              r->SetFormatVersion(2);
              r->SetFirstRun(1);
              r->SetCapturePrePadSeconds(60);
              r->SetCapturePostPadSeconds(-30);  // negative: not taken
              r->SetMaxRecordings(300);          // more than the field holds
            }),
            0);
  ref<TvCaptureRequestProcessor> p = new (pool) TvCaptureRequestProcessor(nullptr, TvCaptureRequestHooks{});
  uint32_t flags = 0x100;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  ASSERT_EQ(Processed(id), 1);
  ZelArray ids(pool, kOwnerScheduler);
  ASSERT_EQ(GetProgramSourceIds(pool, &ids), 0);
  ASSERT_EQ(ids.Count(), 1);
  ref<TvProgramSource> source;
  ASSERT_EQ(TvProgramSource::OpenRetried(DbObjId{ids.Get(0), -1}, pool, &source), 0);
  auto* pass = static_cast<TvEpisodia*>(source.get());
  EXPECT_EQ(pass->GetKeepTime(), 0);  // disk behaviour 2: kept until deleted
  EXPECT_EQ(pass->GetShowStatus(), 1);
  EXPECT_EQ(pass->GetStartPadding(), 60);
  EXPECT_EQ(pass->GetEndPadding(), 0);
  EXPECT_EQ(pass->GetMaxRecordings(), 255);
  EXPECT_EQ(pass->GetPresentationBehavior(), 9);
  ASSERT_EQ(Job([&]() -> ZelStatus {
              ref<TvProgramSource::Iterator> it;
              if (ZelStatus s = pass->CreateIterator(At(0) - TvSeconds(60), 0, &it)) return s;
              EXPECT_TRUE(it->FMore());
              ref<DbRecordingListItem> item;
              if (ZelStatus s = it->GetCandidate(&item)) return s;
              EXPECT_EQ(item->GetPresentationBehavior(), 9);
              EXPECT_EQ(item->GetDiskBehavior(), 3);
              EXPECT_EQ(item->GetStartPadding(), 60);
              return kZelOk;
            }),
            0);
  unsetenv("KELU_SIMULATED_DISK_SIZE");
}

TEST_F(SeriesRequests, ARequestSentAgainUpdatesItsPass) {
  ref<TvEpisodia> earlier;
  TvEpisodia::Create(pool, 50, 0, 0, 0, series, stations[0], &earlier);
  ASSERT_EQ(TvProgramSource::Save(earlier.get()), 0);
  DbObjId id = Request("Soap", "SH000123");
  ref<TvCaptureRequestProcessor> p = new (pool) TvCaptureRequestProcessor(nullptr, TvCaptureRequestHooks{});
  uint32_t flags = 0x100;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  ASSERT_EQ(Processed(id), 1);

  // The service sends it again: no keep time of its own, a priority.
  ASSERT_EQ(Change<DbCaptureRequest>(id, [](DbCaptureRequest* r) {
              r->ClearKeepTime();
              r->SetRecordingPriority(5);
              r->SetProcessed(0);
            }),
            0);
  flags = 0x100;
  ASSERT_EQ(p->DataChanged(&flags), 0);
  EXPECT_EQ(Processed(id), 1);
  ZelArray ids(pool, kOwnerScheduler);
  ASSERT_EQ(GetProgramSourceIds(pool, &ids), 0);
  ASSERT_EQ(ids.Count(), 2);  // updated, not made again
  ref<TvProgramSource> last;
  ASSERT_EQ(TvProgramSource::OpenRetried(DbObjId{ids.Get(1), -1}, pool, &last), 0);
  ASSERT_NE(last->GetId().idFile, earlier->GetId().idFile);  // moved to the bottom
  EXPECT_EQ(last->GetKeepTime(), 172800);
  EXPECT_EQ(last->GetPriority(), 1);
}

TEST_F(SeriesRequests, AProgramRequestsPassOffersItsShowingsButNotPayPerView) {
  setenv("KELU_SIMULATED_DISK_SIZE", "100000000", 1);  // sizes from one bit rate
  DbObjId pass = DbNullObjId;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbCaptureRequest> r;
              if (ZelStatus s = DbCaptureRequest::New(Text("Prog"), &r)) return s;
              r->SetTmsId(Text("SH000123"));
              r->SetRecordingPriority(33);
              r->SetProcessed(1);
              ref<DbEpisodia> e;
              if (ZelStatus s = DbEpisodia::New(&e)) return s;
              e->SetType(kSourceCaptureRequest);
              e->SetCaptureRequestName(Text(TvCaptureRequestKey("Prog", r->GetObjectRef().idFile).c_str()));
              pass = e->GetObjectRef();
              return kZelOk;
            }),
            0);
  auto candidates = [&]() {
    std::vector<uint32_t> stationsSeen;
    EXPECT_EQ(Job([&]() -> ZelStatus {
                ref<TvProgramSource> source;
                if (ZelStatus s = TvProgramSource::Open(pass, pool, &source)) return s;
                ref<TvProgramSource::Iterator> it;
                if (ZelStatus s = source->CreateIterator(At(0) - TvSeconds(60), 0, &it)) return s;
                for (; it->FMore(); it->Next()) {
                  ref<DbRecordingListItem> item;
                  if (ZelStatus s = it->GetCandidate(&item)) return s;
                  stationsSeen.push_back(item->GetStationRef().idFile);
                  EXPECT_EQ(item->GetTunerBehavior(), 6);  // content type 4
                  EXPECT_EQ(item->GetDiskBehavior(), 5);
                  EXPECT_EQ(item->GetProgramGuideBehavior(), 5);
                  EXPECT_EQ(item->GetPresentationBehavior(), 5);
                  EXPECT_EQ(item->GetDiskPartitionId(), 11);
                  EXPECT_EQ(item->GetUsedBy(), 4);
                  EXPECT_EQ(item->GetCreatedBy(), 2);
                  EXPECT_EQ(item->GetSubPriority(), 33);
                  EXPECT_EQ(item->GetExpirationTime() - item->GetShowingStartTime(), TvSeconds(172800));
                }
                return it->GetStatus();
              }),
              0);
    return stationsSeen;
  };
  EXPECT_EQ(candidates(), (std::vector<uint32_t>{stations[0].idFile, stations[1].idFile}));
  ASSERT_EQ(Change<DbStation>(stations[0], [](DbStation* st) { st->SetPayPerView(1); }), 0);
  EXPECT_EQ(candidates(), (std::vector<uint32_t>{stations[1].idFile}));
  unsetenv("KELU_SIMULATED_DISK_SIZE");
}

}  // namespace
