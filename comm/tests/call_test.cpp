#include "comm/call.h"

#include <string>

#include "comm/callstatusreporter.h"
#include "comm/commglobals.h"
#include "comm/tests/commdbtest.h"
#include "db/schema/tests/schemadb.h"

namespace {

// A request that overrides none of the post-call operations.
class PlainRqst : public XferRqst {
 public:
  explicit PlainRqst(ZelMempool* pool) : XferRqst(pool, 1, "h", "1", "Plain", "d", CommGlobals::GetLogger()) {}
  int32_t TraceWrites() override { return 0; }
  int32_t TraceReads() override { return 0; }
  int32_t GetReadBuffer(char**) override { return 0; }
  ZelStatus close() override { return 0; }
  int32_t ReadUpload(char**) override { return 0; }
  ZelStatus open() override { return 0; }
  int32_t WriteOutput(int32_t) override { return 0; }
};

using CallTest = commtest::CommDb<true>;

TEST_F(CallTest, KindsBySubtype) {
  for (int32_t subtype = 0; subtype <= 14; ++subtype) {
    ref<Call> call;
    MakeCall(&call, pool, subtype);
    bool kind = subtype <= 3 || subtype == 6 || subtype == 12 || subtype == 13;
    EXPECT_EQ(static_cast<bool>(call), kind) << subtype;
  }
}

TEST_F(CallTest, PostCallSequence) {
  ref<Call> call;
  MakeCall(&call, pool, 3);
  // Nothing waits for post-processing: no sub-phase, no new-software check.
  EXPECT_EQ(call->Postprocess(), 0);
  EXPECT_FALSE(logs->Has("Post Subphase started"));
  EXPECT_FALSE(logs->Has("checking for new software"));
  logs->Clear();
  ref<PlainRqst> request = new (pool) PlainRqst(pool);
  CommGlobals::GetPostProcQ()->Add(request);
  EXPECT_EQ(call->Postprocess(), 0);
  for (const char* line : {"Ran Plain in begin, got 0x0", "Ran Plain in after runme, got 0x0",
                           "Ran Plain in after DB Load, got 0x0", "Finished Plain in after Success, got 0x0",
                           "checking for new software", "No items to load...skipping"})
    EXPECT_TRUE(logs->Has(line)) << line;
  EXPECT_TRUE(CommGlobals::GetPostProcQ()->FIsEmpty());
}

TEST_F(CallTest, StatusTextsOncePerSubphase) {
  EXPECT_EQ(reporter->UpdateSubphaseStatus(kCallSucceeded), 0xffff);
  EXPECT_TRUE(logs->Has("CallStatusReporter: No current Subphase!"));
  EXPECT_EQ(reporter->UpdateSubphase("Dial"), 0);
  EXPECT_EQ(reporter->UpdateSubphase("Dial"), 0);
  int sent = 0;
  for (const std::string& t : logs->Texts()) sent += t == "CallStatusReporter: sending message \"CL|30\"";
  EXPECT_EQ(sent, 1);
  EXPECT_TRUE(logs->Has("repeated phase info...skip update"));
  // A pending failure code is used once; the failed phase is always EX.
  reporter->SetFailureCode(46);
  EXPECT_EQ(reporter->UpdateSubphaseStatus(kCallFailed), 0);
  EXPECT_TRUE(logs->Has("sending message \"EX|46\""));
  ref<ZelString> text;
  reporter->GetLastFailureMessage(&text);
  EXPECT_STREQ(text->Utf8(), "EX|46");
  logs->Clear();
  EXPECT_EQ(reporter->UpdateSubphaseStatus(kCallFailed), 0);
  EXPECT_TRUE(logs->Has("sending message \"EX|24\""));
  EXPECT_EQ(reporter->UpdateSubphaseStatus(kCallPendingRestart), 0);
  EXPECT_TRUE(logs->Has("sending message \"EX|2\""));
  reporter->ClearFailure();
  reporter->GetLastFailureMessage(&text);
  EXPECT_FALSE(text);
}

}  // namespace

#include "broadcast/avalanchemanager.h"
#include "comm/tests/recordingfixture.h"
#include "db/schema/dbavalancheicebox.h"
#include "mfs/nmpath.h"
#include "mfs/nmscan.h"

namespace {

struct DailyCleanupTest : commtest::CommDb<true> {
  static DbObjId Capture() {
    commtest::RecordingShape shape;
    shape.start = 20000LL * 86400;
    shape.duration = 1800;
    shape.state = 4;
    DbObjId id = commtest::MakeActiveRecording("capture", shape);
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbRecording> r;
                if (ZelStatus s = DbRecording::Fetch(id, &r)) return s;
                r->SetUsedBy(3);
                return kZelOk;
              }),
              0);
    return id;
  }
  static DbObjId Icebox(int32_t active, const DbObjId* recording) {
    DbObjId id{};
    EXPECT_EQ(Commit([&]() -> ZelStatus {
                ref<DbAvalancheIcebox> h;
                if (ZelStatus s = DbAvalancheIcebox::New(&h)) return s;
                h->SetActive(active);
                if (recording) {
                  ref<DbRecording> r;
                  if (ZelStatus s = DbRecording::Fetch(*recording, &r)) return s;
                  h->SetRecording(r.get());
                }
                id = h->GetObjectId();
                return kZelOk;
              }),
              0);
    return id;
  }
  static int32_t State(const DbObjId& id) { return Ints(id, DbRecordingData::kAttrState).at(0); }
  static std::vector<uint32_t> Boxes() {
    ZelCoreArray list(pool, kOwnerAvalCore);
    EXPECT_EQ(LoadDirectoriesFromDisk(&list, pool), 0);
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < list.Count(); ++i) out.push_back(static_cast<AvalancheDirectory*>(list.Get(i).get())->icebox.idFile);
    return out;
  }
  ZelStatus Cleanup() {
    ref<Call> call;
    MakeCall(&call, pool, 6);
    return call->Cleanup();
  }
};

TEST_F(DailyCleanupTest, OrphansGoThenInactiveDirectories) {
  DbObjId orphan = Capture(), heldByActive = Capture(), heldByInactive = Capture();
  DbObjId active = Icebox(1, &heldByActive);
  Icebox(0, &heldByInactive);
  ref<AvalancheDirectory> stale = new (pool) AvalancheDirectory();
  CommGlobals::GetDirectoryList()->Append(stale.get());
  EXPECT_EQ(Cleanup(), 0);
  // The call's list is what was saved when the clean-up began.
  EXPECT_EQ(CommGlobals::GetDirectoryList()->Count(), 2);
  EXPECT_FALSE(CommGlobals::GetDirectoryList()->Contains(stale.get()));
  EXPECT_EQ(State(orphan), 2);
  EXPECT_EQ(State(heldByActive), 4);
  // Its directory went after the orphans were counted: it goes next time.
  EXPECT_EQ(State(heldByInactive), 4);
  EXPECT_EQ(Boxes(), std::vector<uint32_t>{active.idFile});
  EXPECT_TRUE(logs->Has("NukeOrphanedRecordings: removed 1 orphaned recordings"));
  EXPECT_EQ(Cleanup(), 0);
  EXPECT_EQ(State(heldByInactive), 2);
  EXPECT_EQ(State(heldByActive), 4);
  EXPECT_EQ(Boxes(), std::vector<uint32_t>{active.idFile});
}

TEST_F(DailyCleanupTest, UnreadableDirectoriesSkipTheCleanup) {
  DbObjId orphan = Capture();
  Icebox(0, nullptr);
  // A name in the icebox folder that is no icebox.
  ASSERT_EQ(Tx([&]() -> ZelStatus { return NmPath::Link(pool, "/Avalanche/Icebox/Xstray", orphan.idFile); }), 0);
  ref<AvalancheDirectory> stale = new (pool) AvalancheDirectory();
  CommGlobals::GetDirectoryList()->Append(stale.get());
  EXPECT_EQ(Cleanup(), 0);
  EXPECT_EQ(CommGlobals::GetDirectoryList()->Count(), 0) << "nothing half-read is kept";
  EXPECT_TRUE(logs->Has("Cleanup: GetAddDiskBasedDirectories returned <30008> \"0x30008\"...skipping cleanup"));
  EXPECT_EQ(State(orphan), 4);
  int32_t left = 0;
  NmScanNoTrans scan(pool, "/Avalanche/Icebox", nullptr, nullptr);
  for (; scan.FValid(); scan.Next()) ++left;
  EXPECT_EQ(left, 2) << "no directory removed";
}

}  // namespace
