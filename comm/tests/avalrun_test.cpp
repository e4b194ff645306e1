// The broadcast post-processing run of a recording-status event: which
// events go out, what "aval_pp" says, the stored status and callActive.
#include <string>
#include <vector>

#include "broadcast/avalanchestatus.h"
#include "comm/phonehome.h"
#include "comm/tests/commtest.h"
#include "db/config/dbavalanchestateutil.h"
#include "db/config/dbsetupgeneralconfig.h"
#include "db/schema/tests/schemadb.h"
#include "events/evtpipe.h"

namespace {

using kelutest::ReadFile;
using kelutest::Root;

// Stands for the switcher: keeps what the daemon sends it.
class Recorder : public EvtPipeElem {
 public:
  explicit Recorder(EvtPipeControl* control) : EvtPipeElem(control, "recorder") {}
  int32_t Classify(EvtEvent event) override {
    seen.push_back(event);
    return CONSUMED;
  }
  std::vector<EvtEvent> seen;
};

struct AvalRunTest : schematest::SchemaDb {
  void SetUp() override {
    SchemaDb::SetUp();
    logs = std::make_unique<commtest::LogCollector>();
    control = new (pool) EvtPipeControl();
    home = new (pool) PhoneHome(control, "vrph-test", 0);
    sink = new (pool) Recorder(control);
    sink->Subscribe(77);
    control->Connect(home, sink);
  }
  void TearDown() override {
    control->Shutdown();
    home = nullptr;
    sink = nullptr;
    control = nullptr;
    logs.reset();
    SchemaDb::TearDown();
  }
  static EvtEvent RecordingStatus(uint16_t subCode, uint32_t fileType, uint32_t id, uint32_t subobject) {
    EvtEvent e = EvtEvent::Make(76, subCode);
    e.SetWord(1, fileType);
    e.SetWord(2, id);
    e.SetWord(3, subobject);
    return e;
  }
  int32_t LastStatus() {
    ref<DbAvalancheState> state;
    EXPECT_EQ(0, GetAvalancheState(pool, &state));
    return state ? state->GetLastStatus() : -1;
  }

  std::unique_ptr<commtest::LogCollector> logs;
  ref<EvtPipeControl> control;
  ref<PhoneHome> home;
  ref<Recorder> sink;
};

TEST_F(AvalRunTest, RunsRefusalsAndIgnoredTypes) {
  struct Case {
    const char* name;
    uint16_t subCode;
    uint32_t fileType;
    int32_t callActive;
    int32_t setupDone;
    std::vector<uint32_t> events;  // word 0 of each type-77 event
    const char* avalPp;            // "" when none is written
    const char* line;
  } cases[] = {
      {"a complete capture: no reassembly here", 0, 0, 0, 1, {5u << 16 | 77, 7u << 16 | 77},
       "STATUS=FAIL_001E000D SRC=plany", "AddRecording err=<1e000d>"},
      {"sub-code 2 is invalid", 2, 1, 0, 1, {7u << 16 | 77}, "STATUS=FAIL_0000FFFF SRC=radizure",
       "DOH! Event subtype was something else: 2<2>"},
      {"during a call", 3, 5, 1, 1, {7u << 16 | 77}, "STATUS=FAIL_0000FFFF SRC=radizure",
       "DOH! Didn't start post processing, call conflict"},
      {"set-up not complete", 1, 0, 0, 0, {7u << 16 | 77}, "STATUS=FAIL_0000FFFF SRC=plany",
       "DOH! Didn't start post processing, call conflict"},
      {"file type 3 is not a capture", 0, 3, 0, 1, {}, "", "DOH rse.fileType is not a PLANY_CAPTURE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(0, SetComplete(pool, 4, c.setupDone));
    ASSERT_EQ(0, SetAvalancheStatus(kAvalStatusUnset, pool));
    unlink((Root() + "/var/log/svclog").c_str());
    sink->seen.clear();
    logs->Clear();
    home->SetCallActive(c.callActive);
    EXPECT_EQ(CONSUMED, home->Handle(RecordingStatus(c.subCode, c.fileType, 4242, 0)));
    std::vector<uint32_t> sent;
    for (const EvtEvent& e : sink->seen) {
      if (e.Type() != 77) continue;
      sent.push_back(e.Word(0));
      for (int32_t i = 4; i < 32; ++i) EXPECT_EQ(0, e.Byte(i)) << "an empty text";
    }
    EXPECT_EQ(c.events, sent);
    std::string svclog = ReadFile(Root() + "/var/log/svclog");
    if (*c.avalPp) {
      EXPECT_NE(std::string::npos, svclog.find("aval_pp")) << svclog;
      EXPECT_NE(std::string::npos, svclog.find(c.avalPp)) << svclog;
      EXPECT_EQ(kAvalStatusFailed, LastStatus());
    } else {
      EXPECT_EQ(std::string::npos, svclog.find("aval_pp"));
      EXPECT_EQ(kAvalStatusUnset, LastStatus());
    }
    EXPECT_TRUE(logs->Has(c.line));
    EXPECT_EQ(c.callActive, home->GetCallActive()) << "a refused run leaves the call's flag";
    EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
  }
}

}  // namespace

namespace {

TEST_F(AvalRunTest, StartUpForgetsARunThatNeverFinished) {
  setenv("COMM_SYSLOG_SETTLE_SECONDS", "0", 1);
  const struct {
    int32_t before, after;
  } cases[] = {{kAvalStatusInProgress, kAvalStatusUnset}, {kAvalStatusSucceeded, kAvalStatusSucceeded},
               {kAvalStatusFailed, kAvalStatusFailed}, {3, kAvalStatusUnset}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    ASSERT_EQ(0, SetAvalancheStatus(c.before, pool));
    ref<PhoneHome> fresh = new (pool) PhoneHome(control, "vrph-start", 0);
    fresh->Start(1);
    EXPECT_EQ(c.after, LastStatus());
    EXPECT_EQ(c.before != c.after, logs->Has("changing to unknown"));
    logs->Clear();
  }
  unsetenv("COMM_SYSLOG_SETTLE_SECONDS");
}

}  // namespace

#include "comm/tests/recordingfixture.h"
#include "db/schema/dbloopset.h"

namespace {

// A started run ends by clearing expired bundles and the broadcast
// recordings no saved directory holds; all of it in the comm pool.
TEST_F(AvalRunTest, AStartedRunClearsExpiredBundlesAndOrphanedRecordings) {
  ZelTime now;
  now.SetNow();
  int32_t today = 0, seconds = 0;
  now.ToDaySeconds(&today, &seconds);
  uint32_t bundle = Make(DbLoopSet::kTypeCode, [&](DbObject* o) {
    o->SetStringUtf8(DbLoopSetData::kAttrName, "Old");
    o->SetInt(kDbAttrExpiration, today - 1);
  });
  commtest::RecordingShape shape;
  shape.start = 20000LL * 86400;
  shape.duration = 1800;
  shape.state = 4;
  DbObjId capture = commtest::MakeActiveRecording("capture", shape);
  ASSERT_EQ(0, Commit([&]() -> ZelStatus {
              ref<DbRecording> r;
              if (ZelStatus s = DbRecording::Fetch(capture, &r)) return s;
              r->SetUsedBy(3);
              return kZelOk;
            }));
  ASSERT_EQ(0, SetComplete(pool, 4, 1));
  // Refused: nothing is cleared.
  home->SetCallActive(1);
  home->Handle(RecordingStatus(0, 0, capture.idFile, 0));
  EXPECT_EQ(bundle, Named("/Resource/LoopSet/Old"));
  EXPECT_EQ(std::vector<int32_t>{4}, Ints(capture, DbRecordingData::kAttrState));
  home->SetCallActive(0);
  EXPECT_EQ(CONSUMED, home->Handle(RecordingStatus(0, 0, capture.idFile, 0)));
  EXPECT_EQ(0u, Named("/Resource/LoopSet/Old"));
  EXPECT_EQ(std::vector<int32_t>{2}, Ints(capture, DbRecordingData::kAttrState));
  EXPECT_TRUE(logs->Has("NukeOrphanedRecordings: removed 1 orphaned recordings"));
  EXPECT_FALSE(logs->Has("CleanUpRb(avalanche mempool) failed"));
  EXPECT_FALSE(logs->Has("pCommMempool MemoryLeak"));
}

}  // namespace
