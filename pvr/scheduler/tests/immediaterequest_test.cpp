// Immediate single-broadcast requests against a real lineup: the channel
// found by its number, a broadcast that already began or is on no channel
// dropped, and the proposal made in universal time with the request's
// title and quality.
#include <gtest/gtest.h>

#include <string>

#include "db/cache/dbglobals.h"
#include "db/query/tests/guideindexfixture.h"
#include "db/schema/dbbroadcasttime.h"
#include "db/schema/dbcapturerequest.h"
#include "platform/clock.h"
#include "pvr/scheduler/capturerequestprocessor.h"
#include "pvr/scheduler/sourceutil.h"
#include "runtime/zelstring.h"

namespace {

using namespace guidetest;

struct Proposal {
  int32_t calls = 0;
  DbObjId station = DbNullObjId;
  ZelTime start;
  int32_t duration = 0, quality = 0;
  std::string title;
};
Proposal gProposal;

ZelStatus Propose(ZelMempool*, const DbObjId& station, const ZelTime& start, int32_t duration, ZelString* title,
                  int32_t quality, const ZelTime&, int32_t* refused) {
  gProposal.calls++;
  gProposal.station = station;
  gProposal.start = start;
  gProposal.duration = duration;
  gProposal.quality = quality;
  gProposal.title = title ? title->Utf8() : "<null>";
  *refused = 0;
  return kZelOk;
}

struct ImmediateRequests : ShowingIndexTest {
  void SetUp() override {
    ShowingIndexTest::SetUp();
    ASSERT_TRUE(KeluClockSetWall(At(4 * kHour).Value()));
    // Local time is an hour ahead of universal time.
    DbSetCachedTimeZoneOffset(3600);
    DbSetCachedDaylightSaving(0);
    gProposal = Proposal{};
  }
  void TearDown() override {
    DbSetCachedTimeZoneOffset(0);
    KeluClockSetOffset(0);
    ShowingIndexTest::TearDown();
  }
  // Records a request for channel at local hour of the fixture's day.
  ZelStatus Record(int32_t channel, int32_t hour) {
    ref<DbCaptureRequest> r;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                if (ZelStatus s = DbCaptureRequest::New(Text("Now"), &r)) return s;
                ref<DbBroadcastTime> time;
                if (ZelStatus s = DbBroadcastTime::New(r.get(), 1800, hour * kHour, &time)) return s;
                time->SetDate(kDay);
                r->SetBroadcastTime(time.get());
                r->SetChannelNumber(channel);
                r->SetDisplayTitle(Text("Live match"));
                r->SetRecordQuality(75);
                return kZelOk;
              }),
              0);
    TvCaptureRequestHooks hooks;
    hooks.recordExplicit = Propose;
    ref<TvCaptureRequestProcessor> p = new (pool) TvCaptureRequestProcessor(nullptr, hooks);
    return p->RecordImmediateRequest(r.get());
  }
};

TEST_F(ImmediateRequests, OnlyAnUpcomingBroadcastOnAGuideChannelIsProposed) {
  EXPECT_EQ(Record(99, 8), 0);  // no such channel
  EXPECT_EQ(Record(11, 4), 0);  // 04:00 local began an hour ago
  EXPECT_EQ(gProposal.calls, 0);
  EXPECT_EQ(Record(11, 8), 0);
  ASSERT_EQ(gProposal.calls, 1);
  EXPECT_TRUE(gProposal.station == stations[1]);
  EXPECT_EQ(gProposal.start, At(7 * kHour));  // 08:00 local
  EXPECT_EQ(gProposal.duration, 1800);
  EXPECT_EQ(gProposal.quality, 75);
  EXPECT_EQ(gProposal.title, "Live match");
}

}  // namespace
