// Capture-request passes on a mounted database: what a pass reads from its
// request, the expired and the missing request, the policy it hands out and
// the lists of the two priority classes.
#include "pvr/scheduler/capturereqpass.h"

#include <gtest/gtest.h>

#include <climits>

#include "db/core/dbstatus.h"
#include "db/schema/dbcapturerequest.h"
#include "db/schema/dbepisodia.h"
#include "pvr/scheduler/capturerequestprocessor.h"
#include "pvr/scheduler/dailydatasource.h"
#include "pvr/scheduler/sourcepolicies.h"
#include "pvr/scheduler/tests/sourcefixture.h"

namespace {

using sourcetest::SourceVolume;

struct CapturePasses : SourceVolume {
  // A version-1 request and the Type-5 pass naming it; returns the pass.
  DbObjId Pass(const char* name, int32_t keepDays, int32_t expirationDay, int32_t priority, int32_t processed) {
    DbObjId pass = DbNullObjId;
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbCaptureRequest> r;
                if (ZelStatus s = DbCaptureRequest::New(Text(name).get(), &r)) return s;
                r->SetTmsId(Text("EP0123450001").get());
                if (keepDays >= 0) r->SetKeepTime(keepDays);
                if (expirationDay >= 0) r->SetExpiration(expirationDay);
                r->SetServiceRecordingPriority(priority);
                r->SetRecordingPriority(40);
                r->SetProcessed(processed);
                ref<DbEpisodia> e;
                if (ZelStatus s = DbEpisodia::New(&e)) return s;
                e->SetType(kSourceCaptureRequest);
                e->SetCaptureRequestName(Text(TvCaptureRequestKey(name, r->GetObjectRef().idFile).c_str()).get());
                pass = e->GetObjectRef();
                return kZelOk;
              }),
              0);
    return pass;
  }
  static int32_t Today() {
    ZelTime now;
    now.SetNow();
    int32_t day = 0, second = 0;
    now.ToDaySeconds(&day, &second);
    return day;
  }
  ref<TvCaptureReqPass> Open(const DbObjId& id) {
    ref<TvProgramSource> source;
    EXPECT_EQ(TvProgramSource::OpenRetried(id, pool, &source), 0);
    return static_cast<TvCaptureReqPass*>(source.get());
  }
  // Whether the pass offers anything from now on.
  bool Offers(TvCaptureReqPass* pass) {
    bool more = true;
    EXPECT_EQ(InJob([&]() -> ZelStatus {
                ref<TvProgramSource::Iterator> it;
                ZelTime now;
                now.SetNow();
                ZelStatus s = pass->CreateIterator(now, 0, &it);
                more = it && it->FMore();
                return s;
              }),
              0);
    return more;
  }
};

TEST_F(CapturePasses, ARequestsKeepTimeAndDefaults) {
  ref<TvCaptureReqPass> pass = Open(Pass("Keep3", 3, -1, 2, 1));
  ASSERT_TRUE(pass);
  EXPECT_FALSE(pass->FLoaded());  // read when first needed
  ASSERT_EQ(InJob([&]() { return pass->LoadRequest(); }), 0);
  EXPECT_TRUE(pass->FLoaded());
  EXPECT_EQ(pass->GetKeepTime(), 259200);
  EXPECT_EQ(pass->GetPriority(), 40);
  EXPECT_EQ(pass->GetDiskBehavior(), 4);  // a keep time of its own with content type 4
  EXPECT_EQ(pass->GetDiskPartitionId(), 11);
  EXPECT_EQ(pass->GetUsedBy(), 4);
  EXPECT_EQ(pass->GetTunerBehavior(), 6);
  ref<TvProgramSourcePolicy> policy;
  ASSERT_EQ(InJob([&]() { return pass->GetPolicyNoRetry(&policy); }), 0);
  EXPECT_TRUE(dynamic_cast<TvCaptureRequestPolicy*>(policy.get()));

  ref<TvCaptureReqPass> plain = Open(Pass("Plain", -1, -1, 2, 1));
  ASSERT_EQ(InJob([&]() { return plain->LoadRequest(); }), 0);
  EXPECT_EQ(plain->GetKeepTime(), 172800);
  EXPECT_EQ(plain->GetDiskBehavior(), 5);  // the recording policy's default
}

TEST_F(CapturePasses, DaysFromTheServiceNeitherWrapNorOverflow) {
  ref<TvCaptureReqPass> pass = Open(Pass("Long", 30000, -1, 2, 1));  // 30000 days of seconds pass 2^31
  ASSERT_EQ(InJob([&]() { return pass->LoadRequest(); }), 0);
  EXPECT_EQ(pass->GetKeepTime(), INT32_MAX);
  ZelTime now;
  now.SetNow();
  struct Case {
    int32_t day;
    bool expired;
  } cases[] = {{INT32_MAX, false}, {106752, false},  // past 2^63 ns
               {Today() + 1, false}, {Today() - 1, true}, {-5, true}, {INT32_MIN, true}};
  for (const Case& c : cases)
    ASSERT_EQ(Commit([&]() -> ZelStatus {
                ref<DbCaptureRequest> r;
                if (ZelStatus s = DbCaptureRequest::New(Text("E").get(), &r)) return s;
                r->SetExpiration(c.day);
                EXPECT_EQ(TvFCaptureRequestExpired(r.get(), now), c.expired) << c.day;
                return kZelOk;
              }),
              0);
}

TEST_F(CapturePasses, ExpiredOrMissingRequestsOfferNothing) {
  ref<TvCaptureReqPass> expired = Open(Pass("Gone", -1, Today() - 1, 2, 1));
  EXPECT_FALSE(Offers(expired.get()));
  EXPECT_EQ(expired->GetExpiration(), Today() - 1);

  DbObjId orphan = DbNullObjId;
  ASSERT_EQ(Commit([&]() -> ZelStatus {
              ref<DbEpisodia> e;
              if (ZelStatus s = DbEpisodia::New(&e)) return s;
              e->SetType(kSourceCaptureRequest);
              e->SetCaptureRequestName(Text("Nobody:00000001").get());
              orphan = e->GetObjectRef();
              return kZelOk;
            }),
            0);
  ref<TvCaptureReqPass> missing = Open(orphan);
  EXPECT_FALSE(Offers(missing.get()));  // no request: no candidates, no failure
}

TEST_F(CapturePasses, ListsByPriorityClass) {
  DbObjId normal = Pass("Normal", -1, -1, 2, 1), high = Pass("High", -1, -1, 3, 1);
  Pass("Unprocessed", -1, -1, 2, 0);
  auto walk = [&](int32_t cls) {
    std::vector<uint32_t> ids;
    ref<CaptureSourceList::Iterator> it;
    EXPECT_EQ(OpenCaptureSourceList(&it, pool, cls), 0);
    for (; it->FMore(); it->Next()) {
      ref<TvProgramSource> source;
      it->GetSource(&source);
      ids.push_back(source->GetId().idFile);
    }
    EXPECT_EQ(it->GetError(), 0);
    return ids;
  };
  EXPECT_EQ(walk(kCaptureClassNormal), std::vector<uint32_t>{normal.idFile});
  EXPECT_EQ(walk(kCaptureClassHigh), std::vector<uint32_t>{high.idFile});
  EXPECT_EQ(walk(kCaptureClassNormal | kCaptureClassHigh).size(), 2u);
}

}  // namespace
